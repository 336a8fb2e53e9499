// What a window manager decides about the overlay and the dialogs: decoration,
// stacking, focus and workspaces. The first test needs openbox (the suite's
// "Openbox." run); the dialogs are tried with and without one; the cat on top
// under each window manager the program is tried with, started before the cat
// or after it.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "E2eFixture.h"
#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class WindowManager : public E2e {
protected:
    // Whether a's frame is stacked above b's.
    bool Above(x11h::WindowId a, x11h::WindowId b)
    {
        const auto order = dpy_->TopLevels();
        const auto ia = std::find(order.begin(), order.end(), dpy_->FrameOf(a));
        const auto ib = std::find(order.begin(), order.end(), dpy_->FrameOf(b));
        return ia != order.end() && ib != order.end() && ia > ib;
    }
    std::vector<unsigned long> Active() { return dpy_->Numbers(dpy_->Root(), "_NET_ACTIVE_WINDOW"); }
    x11h::Rect CatBounds(x11h::WindowId overlay)
    {
        return dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}).Bounds();
    }
    void Wmctrl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "wmctrl");
        Process p(args, {{"DISPLAY", xvfb_->Name()}});
        ASSERT_EQ(p.Wait(10s), 0) << p.Stderr();
    }
};

TEST_F(WindowManager, TheCatIsUnframedNeverFocusedAboveNormalWindowsAndOnEveryWorkspace)
{
    if (!underWm_) GTEST_SKIP() << "needs a window manager (the Openbox. run)";
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));

    // The window manager leaves it alone: no frame around it, and it stays
    // exactly where the program puts it.
    EXPECT_EQ(dpy_->FrameOf(overlay), overlay) << "no decoration";
    EXPECT_TRUE(dpy_->IsOverrideRedirect(overlay));

    // A normal window opens and takes the focus; the cat runs across it and
    // leaves both the focus and the top of the stack as they are.
    const auto other = dpy_->CreateWindow({300, 200, 400, 300}, 0x00FF00, "other");
    ASSERT_TRUE(WaitFor([&] { return Active() == std::vector<unsigned long>{other}; }, 5s))
        << "the new window is focused";
    EXPECT_TRUE(WaitFor([&] { return Above(overlay, other); }, 5s)) << "a newly raised window stays below the cat";
    dpy_->MovePointer(650, 450);
    bool focusKept = true;
    EXPECT_TRUE(WaitFor(
        [&] {
            focusKept = focusKept && Active() == std::vector<unsigned long>{other};
            const auto b = CatBounds(overlay);
            return b.w > 0 && b.Right() > 640;
        },
        15s, 20ms))
        << "the cat runs to the pointer";
    EXPECT_TRUE(focusKept) << "the overlay took the focus";
    EXPECT_EQ(Active(), std::vector<unsigned long>{other});

    // Another workspace: the cat is there too.
    EXPECT_TRUE(RepeatUntil([&] { Wmctrl({"-s", "2"}); },
                            [&] {
                                return dpy_->Numbers(dpy_->Root(), "_NET_CURRENT_DESKTOP") ==
                                    std::vector<unsigned long>{2};
                            },
                            10s))
        << "the window manager did not switch to workspace 2";
    EXPECT_TRUE(WaitFor([&] { return !dpy_->Viewable(other); }, 5s)) << "the other window stayed on its workspace";
    EXPECT_TRUE(dpy_->Viewable(overlay));
    const auto b = CatBounds(overlay);
    ASSERT_GT(b.w, 0);
    const auto image = dpy_->Grab(b);
    EXPECT_TRUE(std::count(image.pixels.begin(), image.pixels.end(), 0x000000u) > 0) << "the cat shows";
}

TEST_F(WindowManager, DialogsStayAboveTheCatAndTheirClicksReachThem)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    Process second({MIAULET_EXE}, ProgramEnv());  // the way to Settings without a tray
    ASSERT_EQ(second.Wait(20s), 0) << second.Stderr();  // a start under load can take several seconds
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 10s);
    ASSERT_NE(dialog, 0u) << "the windows:\n" << dpy_->Describe() << program_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return dpy_->Viewable(dialog); }, 5s));
    const auto g = dpy_->Geometry(dialog);
    ASSERT_TRUE(g);

    // The cat comes to sit right under the dialog's middle, and a window of
    // another program is raised meanwhile: the dialog stays on top of both.
    dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
    const auto other = dpy_->CreateWindow({0, 0, 200, 150}, 0x00FF00, "other");
    dpy_->Raise(other);
    const x11h::Rect square{g->x + g->w / 2 - 32, g->y + g->h / 2 - 64, 64, 64};
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = CatBounds(overlay);
            return b.w > 0 && b.x >= square.x - 8 && b.Right() <= square.Right() + 8 &&
                b.Bottom() <= square.Bottom() + 8;
        },
        15s))
        << "the cat did not come under the dialog";
    std::this_thread::sleep_for(300ms);  // a restack, if one were to come
    EXPECT_TRUE(Above(dialog, overlay)) << "the cat covers the dialog";
    EXPECT_TRUE(Above(overlay, other)) << "the cat stays above other programs' windows";
    dpy_->MovePointer(square.x + 32, square.y + 40);
    EXPECT_EQ(dpy_->TopLevelUnderPointer(), dpy_->FrameOf(dialog)) << "a click there would reach the cat";
}

// One window manager: the programs that make it run, in the order started
// (what it needs first, then itself); empty where it is not installed.
struct ManagerCase {
    const char* name;
    bool startedFirst;  // before the cat, or after it
};

void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name << (c.startedFirst ? "First" : "Later"); }

class EveryWindowManager : public WindowManager, public ::testing::WithParamInterface<ManagerCase> {
protected:
    void TearDown() override
    {
        program_.reset();
        // The window manager before what it needs.
        while (!helpers_.empty())
            helpers_.pop_back();
        WindowManager::TearDown();
    }

    // Starts the window manager and waits until it runs; false when it is not installed here.
    bool StartManager()
    {
        const std::string name = GetParam().name;
        const std::filesystem::path home = temp_ / "wm-home";
        std::filesystem::create_directories(home);
        Process::Env env{{"DISPLAY", xvfb_->Name()},
                         {"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp_ / "no-bus").string()}};
        std::vector<std::string> argv;
        if (name == "Icewm") {
            argv = {MIAULET_ICEWM};
        } else if (name == "Openbox") {
            argv = {MIAULET_OPENBOX_WM};
        } else if (name == "Twm") {
            // Windows placed at once, not by the user's hand.
            WriteBytes(home / "twmrc", "RandomPlacement\nUsePPosition \"on\"\n");
            argv = {MIAULET_TWM, "-f", (home / "twmrc").string()};
        } else if (name == "Xfwm4" || name == "Xfwm4Composited") {
            // Its settings come from xfconfd on a session bus of its own, both
            // started here so that both end with the test.
            if (std::string(MIAULET_XFCONFD).empty() || std::string(MIAULET_WM_DBUS_DAEMON).empty()) return false;
            const std::string bus = "unix:path=" + (temp_ / "wm-bus").string();
            helpers_.push_back(std::make_unique<Process>(
                std::vector<std::string>{MIAULET_WM_DBUS_DAEMON, "--session", "--nofork", "--address=" + bus}, env));
            if (!WaitFor([&] { return std::filesystem::exists(temp_ / "wm-bus"); }, 10s)) {
                ADD_FAILURE() << "no session bus: " << helpers_.back()->Stderr();
                return false;
            }
            env["DBUS_SESSION_BUS_ADDRESS"] = bus;
            env["NO_AT_BRIDGE"] = "1";  // no accessibility bus to start
            helpers_.push_back(std::make_unique<Process>(std::vector<std::string>{MIAULET_XFCONFD}, env));
            // With its compositor, as Xfce starts it, and without. On a screen
            // without GLX or Present (Xvfb) the compositor draws nothing unless
            // it is told not to wait for the vertical blank.
            argv = {MIAULET_XFWM4, "--compositor=off"};
            if (name == "Xfwm4Composited") argv = {MIAULET_XFWM4, "--compositor=on", "--vblank=off"};
        }
        if (argv.empty() || argv.front().empty()) return false;
        helpers_.push_back(std::make_unique<Process>(argv, env));
        if (!WaitFor([&] { return dpy_->WindowManagerRuns(); }, 15s)) {
            ADD_FAILURE() << name << " did not start: " << helpers_.back()->Stderr();
            return false;
        }
        return true;
    }

    // The cat shows on top at its place: each of its pixels black, and around
    // it the window that covers its place.
    bool CatOnTop(x11h::WindowId overlay, std::string& seen)
    {
        const Snapshot s = Take(overlay);
        const x11h::Rect b = s.bounding.Bounds();
        if (b.w == 0) {
            seen = "no cat";
            return false;
        }
        int shown = 0, hidden = 0, covered = 0, around = 0;
        for (int y = b.y; y < b.Bottom(); ++y)
            for (int x = b.x; x < b.Right(); ++x) {
                if (s.bounding.At(x, y)) {
                    ++(s.pixels.At(x, y) == 0x000000u ? shown : hidden);
                } else {
                    ++around;
                    covered += s.pixels.At(x, y) == Cover;
                }
            }
        seen = std::to_string(shown) + " of the cat's pixels show, " + std::to_string(hidden) + " do not; " +
            std::to_string(covered) + " of the " + std::to_string(around) + " around it show the window over its place";
        return shown > 0 && hidden == 0 && covered == around;
    }

    static constexpr std::uint32_t Cover = 0x00FF00;
    std::vector<std::unique_ptr<Process>> helpers_;
};

TEST_P(EveryWindowManager, KeepsTheCatAboveANormalWindowRaisedOverIt)
{
    if (underWm_) GTEST_SKIP() << "tries window managers of its own";
    if (GetParam().startedFirst && !StartManager()) GTEST_SKIP() << GetParam().name << " is not installed here";
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    if (!GetParam().startedFirst && !StartManager()) GTEST_SKIP() << GetParam().name << " is not installed here";

    // A window of another program over the whole screen, taken in by the
    // window manager (a map request it read while starting may wait for
    // another event), then raised.
    const auto other = dpy_->CreateWindow({0, 0, ScreenW, ScreenH}, Cover, "other");
    ASSERT_TRUE(WaitFor(
        [&] {
            if (dpy_->FrameOf(other) != other && dpy_->Viewable(other)) return true;
            dpy_->TouchRoot();
            return false;
        },
        10s, 50ms))
        << "the window manager did not frame the window; the windows:\n"
        << dpy_->Describe();
    dpy_->Raise(other);

    // The overlay looked for each time: a compositing manager that starts
    // gets a window made anew.
    std::string seen;
    const auto onTop = [&] { return CatOnTop(dpy_->WaitForWindow("Miaulet", 1s), seen); };
    EXPECT_TRUE(WaitFor(onTop, 10s)) << seen << "; the windows:\n" << dpy_->Describe();
    // And it stays so: no window manager raises the frame above it again.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(onTop()) << seen;
}

INSTANTIATE_TEST_SUITE_P(E2e, EveryWindowManager,
                         ::testing::Values(ManagerCase{"Icewm", true}, ManagerCase{"Icewm", false},
                                           ManagerCase{"Openbox", true}, ManagerCase{"Openbox", false},
                                           ManagerCase{"Xfwm4", true}, ManagerCase{"Xfwm4", false},
                                           ManagerCase{"Xfwm4Composited", true},
                                           ManagerCase{"Xfwm4Composited", false},
                                           ManagerCase{"Twm", true}, ManagerCase{"Twm", false}),
                         [](const auto& info) {
                             return std::string(info.param.name) + (info.param.startedFirst ? "First" : "Later");
                         });

}  // namespace
}  // namespace e2e
