// Two monitors on one X screen (RandR 1.5 monitors), and a full-screen window
// in front of the cat under a real window manager: what Screens=All and
// HideOverFullScreen=1 do to the real program.
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Requests.h"

namespace e2e {
namespace {

// On one screen of 1824 x 800: the primary monitor on the right, and a
// smaller one lower down to its left. Above the left one no monitor shows anything.
constexpr x11h::Rect Left{0, 200, 800, 600};
constexpr x11h::Rect Right{800, 0, 1024, 768};

bool Active(x11h::Display& dpy, x11h::WindowId w)
{
    return dpy.Numbers(dpy.Root(), "_NET_ACTIVE_WINDOW") == std::vector<unsigned long>{w};
}

// Asks the window manager to change a window's state, as a user's tool does.
void Wmctrl(const std::string& display, x11h::WindowId w, const std::string& change)
{
    Process p({"wmctrl", "-i", "-r", std::to_string(w), "-b", change}, {{"DISPLAY", display}});
    ASSERT_EQ(p.Wait(10s), 0) << p.Stderr();
}

// No pixel of the cat shows within area.
bool NoCat(x11h::Display& dpy, x11h::WindowId overlay, x11h::Rect area)
{
    return dpy.ScreenShape(overlay, x11h::ShapeKind::Bounding, area).Count() == 0;
}

class Monitors : public E2e {
protected:
    void SetUp() override
    {
        screenW_ = 1824;
        screenH_ = 800;
        E2e::SetUp();
        if (HasFatalFailure()) return;
        // Kept by the server while a client (the test's) is connected.
        Xrandr({"--setmonitor", "LEFT", "800/200x600/150+0+200", "none"});
        Xrandr({"--setmonitor", "*RIGHT", "1024/260x768/195+800+0", "screen"});
        Process list({"xrandr", "--listmonitors"}, {{"DISPLAY", xvfb_->Name()}});
        ASSERT_EQ(list.Wait(10s), 0);
        ASSERT_NE(list.Stdout().find("Monitors: 2"), std::string::npos) << list.Stdout();
    }

    void Xrandr(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xrandr");
        Process p(args, {{"DISPLAY", xvfb_->Name()}});
        ASSERT_EQ(p.Wait(10s), 0) << p.Stderr();
    }

    x11h::Rect CatBounds(x11h::WindowId overlay)
    {
        return dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, screenW_, screenH_}).Bounds();
    }

    static constexpr int Slack = 6;
    // Moves the pointer and waits until the cat's pixels lie within the
    // 64-pixel square with its top-left at (sx, sy); every look on the way
    // finds them wholly on one monitor or across the two.
    ::testing::AssertionResult ChaseTo(x11h::WindowId overlay, int px, int py, int sx, int sy)
    {
        dpy_->MovePointer(px, py);
        std::string off;
        const bool arrived = WaitFor(
            [&] {
                const auto shape = dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, screenW_, screenH_});
                for (int y = shape.area.y; y < shape.area.Bottom() && off.empty(); ++y)
                    for (int x = shape.area.x; x < shape.area.Right(); ++x)
                        if (shape.At(x, y) && !Left.Contains(x, y) && !Right.Contains(x, y)) {
                            off = "a pixel of the cat at " + std::to_string(x) + "," + std::to_string(y);
                            break;
                        }
                const auto b = shape.Bounds();
                // Along an edge the last few pixels may stay, as on one screen.
                return b.w > 0 && b.x >= sx - Slack && b.y >= sy - Slack && b.Right() <= sx + 64 + Slack &&
                    b.Bottom() <= sy + 64 + Slack;
            },
            20s, 20ms);
        if (!off.empty()) return ::testing::AssertionFailure() << off << " is on no monitor";
        if (arrived) return ::testing::AssertionSuccess();
        const auto b = CatBounds(overlay);
        return ::testing::AssertionFailure()
            << "the cat is at " << b.w << "x" << b.h << "+" << b.x << "+" << b.y << ", not within the square at " << sx
            << "," << sy << "; " << program_->Stderr();
    }
};

TEST_F(Monitors, WithScreensAllTheCatReachesThePointerOnEitherMonitorAndIsNeverDrawnOffThem)
{
    WriteSettings("[Settings]\nScreens=All\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    // It starts in the middle of the primary monitor.
    ASSERT_TRUE(WaitFor([&] { return CatBounds(overlay).x >= 800 + 512; }, 10s)) << program_->Stderr();

    EXPECT_TRUE(ChaseTo(overlay, 400, 700, 368, 636)) << "on the left monitor";
    EXPECT_TRUE(ChaseTo(overlay, 60, 40, 28, 200)) << "below a pointer where no monitor is";
    EXPECT_TRUE(ChaseTo(overlay, 1800, 760, 1760, 696)) << "back on the primary one";
}

TEST_F(Monitors, WithoutTheKeyTheCatStaysOnThePrimaryMonitor)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    dpy_->MovePointer(400, 700);
    int leftmost = screenW_;
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto b = CatBounds(overlay);
            if (b.w > 0) leftmost = std::min(leftmost, b.x);
            return b.w > 0 && b.x < 800 + 16;
        },
        20s, 20ms))
        << "the cat did not come to the primary monitor's left edge: it is at " << CatBounds(overlay).x;
    // It stays there, whatever it does: sits, claws at the edge, falls asleep.
    WaitFor(
        [&] {
            const auto b = CatBounds(overlay);
            if (b.w > 0) leftmost = std::min(leftmost, b.x);
            return false;
        },
        2s, 20ms);
    EXPECT_GE(leftmost, 800);
}

// A window full-screen on the primary monitor: the cat on the left one goes
// on; once it runs onto the primary one, it steps aside there. Needs the
// window manager (the suite's "Openbox." run).
TEST_F(Monitors, AFullScreenWindowHidesTheCatOnlyOnItsOwnMonitor)
{
    if (!underWm_) GTEST_SKIP() << "needs a window manager (the Openbox. run)";
    WriteSettings("[Settings]\nHideOverFullScreen=1\nScreens=All\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(ChaseTo(overlay, 400, 700, 368, 636)) << "on the left monitor";

    // Openbox puts a new window on the primary monitor, and makes it as large as that one.
    const auto video = dpy_->CreateWindow({900, 100, 320, 240}, 0x00FF00, "video");
    ASSERT_TRUE(WaitFor([&] { return Active(*dpy_, video); }, 5s));
    Wmctrl(xvfb_->Name(), video, "add,fullscreen");
    ASSERT_TRUE(WaitFor([&] { return dpy_->Geometry(video) == std::optional<x11h::Rect>(Right); }, 10s))
        << "the window manager did not make the window as large as the primary monitor";

    EXPECT_TRUE(ChaseTo(overlay, 60, 790, 28, 726)) << "the cat on the left monitor still shows";
    dpy_->MovePointer(1300, 400);
    EXPECT_TRUE(WaitFor(
        [&] {
            return NoCat(*dpy_, overlay, {0, 0, screenW_, screenH_});
        },
        20s))
        << "the cat still shows on the monitor of the full-screen window; " << program_->Stderr();
}

// A window made full-screen through the window manager, and back; another
// window in front of it. Needs the window manager (the suite's "Openbox." run).
using FullScreen = E2e;
constexpr int GetGeometry = 14, GetProperty = 20, TranslateCoordinates = 40;  // core request opcodes

TEST_F(FullScreen, OverAFullScreenWindowTheCatStepsAsideAndComesBackWhereItWas)
{
    if (!underWm_) GTEST_SKIP() << "needs a window manager (the Openbox. run)";
    WriteSettings("[Settings]\nHideOverFullScreen=1\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));

    const auto video = dpy_->CreateWindow({100, 100, 320, 240}, 0x00FF00, "video");
    const auto hidden = [&] { return NoCat(*dpy_, overlay, {0, 0, ScreenW, ScreenH}); };
    const auto wmctrl = [&](const std::string& change) { Wmctrl(xvfb_->Name(), video, change); };
    ASSERT_TRUE(WaitFor([&] { return Active(*dpy_, video); }, 5s));
    wmctrl("add,fullscreen");
    EXPECT_TRUE(WaitFor(hidden, 10s)) << "the cat still shows over the full-screen window; " << program_->Stderr();
    // While nothing changes, nobody reads a window's properties or place.
    std::this_thread::sleep_for(300ms);
    for (const int opcode : {GetProperty, GetGeometry, TranslateCoordinates}) {
        x11h::RequestRecorder asks(xvfb_->Name(), opcode);
        std::this_thread::sleep_for(1s);
        asks.Stop();
        EXPECT_EQ(asks.Total(), 0) << "request " << opcode << " while nothing changed: " << asks.Describe();
    }
    wmctrl("remove,fullscreen");
    EXPECT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1})) << "back where it was";

    // Full-screen again, and then another window comes in front of it.
    wmctrl("add,fullscreen");
    EXPECT_TRUE(WaitFor(hidden, 10s));
    const auto other = dpy_->CreateWindow({600, 100, 200, 150}, 0xFF0000, "other");
    ASSERT_TRUE(WaitFor([&] { return Active(*dpy_, other); }, 5s));
    EXPECT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1})) << "shown again over a window in front";
}

}  // namespace
}  // namespace e2e
