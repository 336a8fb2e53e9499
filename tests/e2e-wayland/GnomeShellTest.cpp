// The program on GNOME's Wayland session, through Xwayland: with its shell
// extension on, the cat chases a pointer that is over a native window, which
// Xwayland never sees, and the window keeps its motions and clicks; the
// extension tells the program alone, and is silent while the pointer rests
// or no program runs; the program believes the shell alone. With the
// extension off the program says how to turn it on, once, and the cat runs
// all the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "GnomeSession.h"
#include "WevLog.h"
#include "platform/forms.h"
#include "platform/qt/PointerWays.h"
#include "tests/e2e-x11/WaylandEnv.h"
#include "tests/e2e-x11/WaylandScene.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

constexpr int Reach = 12;  // how near a seated cat's window is to the pointer it caught
constexpr int Step = 20;   // the step past the screen's centre that finds the native client's window

using e2e::Has;
using e2e::Point;
using e2e::Str;

// Whether a seated cat's window is at p: the pointer it ran to lies at its
// square's foot.
bool Near(const x11h::Rect& cat, Point p)
{
    return x11h::Rect{cat.x - Reach, cat.y - Reach, cat.w + 2 * Reach, cat.h + 2 * Reach}.Contains(p.x, p.y);
}

gnome::Setup ExtensionOff()
{
    gnome::Setup setup;
    setup.extensionOn = false;
    return setup;
}

class Gnome : public ::testing::Test {
protected:
    void TearDown() override
    {
        program_.reset();
        monitor_.reset();
        pointer_.reset();
        client_.reset();
        xw_.reset();
        session_.reset();
        ::unsetenv("XAUTHORITY");
    }

    // The session, with the X display open here: Xwayland takes only the
    // clients that show the shell's cookie.
    void Start(const gnome::Setup& setup)
    {
        session_ = std::make_unique<gnome::Session>(temp_.path(), setup);
        ::setenv("XAUTHORITY", session_->XAuthority().c_str(), 1);
        xw_ = std::make_unique<x11h::Display>(session_->XDisplay());
    }

    void StartProgram()
    {
        Process::Env env = e2e::ProgramInWayland(session_->XDisplay(), session_->WaylandDisplay(), session_->Runtime(),
                                                 temp_ / "home");
        env["DBUS_SESSION_BUS_ADDRESS"] = session_->BusAddress();
        env["XAUTHORITY"] = session_->XAuthority();
        // The user's data, where the extension is installed, are the shell's.
        env["XDG_DATA_HOME"] = (temp_ / "home" / "data").string();
        program_ = std::make_unique<Process>(
            unprivileged::As({unprivileged::Runnable(MIAULET_EXE, temp_.path()).string()}), env);
    }

    // Starts the native client and finds where its window lies on the screen,
    // which the pointer then is over, at the screen's centre and one step on;
    // and how far the remote pointer's unit goes in the shell's logical ones
    // (mutter moves it by device pixels on a fractionally scaled screen).
    void FindClient(Point& origin)
    {
        client_ = std::make_unique<Process>(unprivileged::As({"stdbuf", "-oL", "wev"}), session_->ClientEnv());
        if (!pointer_) pointer_ = std::make_unique<gnome::RemotePointer>(*session_, temp_.path());
        // The shell starts in its overview, over every window: Escape closes it.
        // The client's window lies where it was put, over the screen's centre.
        const Point centre{gnome::ScreenW / 2, gnome::ScreenH / 2};
        ASSERT_TRUE(RepeatUntil(
            [&] {
                pointer_->Escape();
                PointerTo(centre);
            },
            [&] { return !Client().motions.empty(); }, 60s))
            << "the client never had the pointer; " << Saw();
        // Its place on the screen: one short step, the only one of its length,
        // told in both coordinates.
        const std::size_t before = Client().motions.size();
        ASSERT_TRUE(pointer_->By(Step, Step));
        origin = {-1, -1};
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto m = Client().motions;
                for (std::size_t i = std::max<std::size_t>(before, 1); i < m.size(); ++i) {
                    const int dx = m[i].x - m[i - 1].x;
                    if (dx < Step || dx != m[i].y - m[i - 1].y) continue;
                    const double unit = double(dx) / Step;
                    const Point at{static_cast<int>(std::lround(sent_.x * unit)) + dx,
                                   static_cast<int>(std::lround(sent_.y * unit)) + dx};
                    unit_ = unit;
                    origin = {at.x - m[i].x, at.y - m[i].y};
                }
                return origin.x >= 0;
            },
            20s))
            << Saw();
    }

    // The pointer to p of the screen in the shell's logical units, as near as
    // the remote pointer's unit goes; returns where it went.
    Point PointerTo(Point p)
    {
        sent_ = {static_cast<int>(std::lround(p.x / unit_)), static_cast<int>(std::lround(p.y / unit_))};
        pointer_->To(sent_.x, sent_.y);
        return {static_cast<int>(std::lround(sent_.x * unit_)), static_cast<int>(std::lround(sent_.y * unit_))};
    }

    // The cat's window, once it is shown.
    x11h::WindowId WaitForCat()
    {
        const auto w = xw_->WaitForWindow("Miaulet", 30s);
        EXPECT_NE(w, 0u) << "Xwayland's windows:\n" << xw_->Describe() << Saw();
        return w;
    }

    // Where the cat rests: its window within one square and margin for 2 s.
    std::optional<x11h::Rect> WaitForRest(x11h::WindowId cat)
    {
        const e2e::Rest rest = e2e::WaitForRest(*xw_, cat, 30s);
        if (!rest.rested) return std::nullopt;
        return rest.box;
    }

    e2e::WevLog Client() const { return e2e::WevLog(client_->Stdout()); }

    std::string Saw() const
    {
        std::string s;
        if (client_) {
            const std::string out = client_->Stdout();
            s += "wev's output (its end):\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        }
        if (program_) s += "the program's stderr:\n" + program_->Stderr();
        if (pointer_) s += pointer_->Output();
        if (monitor_) s += monitor_->Output();
        if (session_) s += session_->Log();
        return s;
    }

    TestDir temp_{"miaulet-gnome"};
    std::unique_ptr<gnome::Session> session_;
    std::unique_ptr<x11h::Display> xw_;
    std::unique_ptr<gnome::RemotePointer> pointer_;
    std::unique_ptr<gnome::BusMonitor> monitor_;
    std::unique_ptr<Process> client_, program_;
    double unit_ = 1;  // the remote pointer's unit in logical ones
    Point sent_;       // where the pointer was last sent, in its units
};

TEST_F(Gnome, TheCatChasesThePointerOverANativeWindowWhichKeepsItsInput)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("example.miaulet.Pointer"); }, 30s))
        << "the extension never took its name; " << Saw();
    monitor_ = std::make_unique<gnome::BusMonitor>(*session_, "example.miaulet.Pointer");

    const Point centre{gnome::ScreenW / 2, gnome::ScreenH / 2};
    Point origin;
    ASSERT_NO_FATAL_FAILURE(FindClient(origin));
    const auto onScreen = [&](Point local) { return Point{origin.x + local.x, origin.y + local.y}; };
    // No program runs: the extension said nothing of all those moves, and
    // tells no one else who asks.
    EXPECT_EQ(monitor_->Count("Moved"), 0) << monitor_->Output();
    EXPECT_EQ(pointer_->Watch(), "org.freedesktop.DBus.Error.AccessDenied") << Saw();

    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    // The cat first runs to where the extension says the pointer is.
    const Point start{centre.x + Step, centre.y + Step};
    auto rest = WaitForRest(cat);
    ASSERT_TRUE(rest) << "the cat never rested; " << Saw();
    EXPECT_TRUE(Near(*rest, start)) << "the cat rests at " << Str(*rest) << ", not at the pointer at " << Str(start);

    // Over the client, far from the cat: the client has the pointer, and the
    // cat comes. Then again after the extension was off and on, as when the
    // shell restarts: the program watches it again.
    const struct {
        const char* when;
        Point local;
        bool toggle;
    } runs[] = {{"first", {40, 40}, false},
                {"after the extension was off and on", {centre.x + Step - origin.x, centre.y + Step - origin.y}, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.when);
        if (run.toggle) {
            ASSERT_TRUE(session_->DisableExtension()) << Saw();
            ASSERT_TRUE(WaitFor([&] { return !session_->NameOwned("example.miaulet.Pointer"); }, 20s)) << Saw();
            ASSERT_TRUE(session_->EnableExtension()) << Saw();
            ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("example.miaulet.Pointer"); }, 20s)) << Saw();
        }
        const Point target = onScreen(run.local);
        ASSERT_FALSE(Near(*rest, target)) << "the cat already rests at " << Str(target);
        const std::size_t mark = Client().motions.size();
        ASSERT_TRUE(RepeatUntil([&] { pointer_->To(target.x, target.y); },
                                [&] { return Has(Client().motions, mark, run.local); }, 30s))
            << "the client had no motion at " << Str(run.local) << "; " << Saw();
        x11h::Rect seen;
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto g = xw_->Geometry(cat);
                if (g) seen = *g;
                return g && Near(*g, target);
            },
            30s, 50ms))
            << "the cat did not reach the pointer at " << Str(target) << ": last at " << Str(seen) << "; " << Saw();
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto told = monitor_->Signals();
                return std::any_of(told.begin(), told.end(), [&](const gnome::BusMonitor::Signal& s) {
                    return s.member == "Moved" && s.a == target.x && s.b == target.y;
                });
            },
            10s))
            << monitor_->Output();

        // With the cat at the pointer, a click is the client's still.
        rest = WaitForRest(cat);
        ASSERT_TRUE(rest) << "the cat never rested; " << Saw();
        const std::size_t presses = Client().presses.size();
        EXPECT_TRUE(RepeatUntil([&] { pointer_->Click(); }, [&] { return Has(Client().presses, presses, run.local); },
                                20s))
            << "the client had no press at " << Str(run.local) << " with the cat at " << Str(*rest) << "; " << Saw();

        // The pointer rests: nothing on the bus.
        const int moved = monitor_->Count("Moved");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(monitor_->Count("Moved"), moved) << "Moved while the pointer rested; " << monitor_->Output();
    }

    // Every place went to the program alone; another client that asks is
    // told nothing.
    const std::string program = session_->OwnerOf("example.miaulet.Miaulet");
    EXPECT_FALSE(program.empty()) << Saw();
    for (const auto& told : monitor_->Signals())
        EXPECT_EQ(told.destination, program) << told.member << " " << told.a << "," << told.b;
    EXPECT_EQ(pointer_->Watch(), "org.freedesktop.DBus.Error.AccessDenied") << Saw();
    EXPECT_EQ(pointer_->MovedCount(), 0) << Saw();

    // Once the program is gone the pointer's moves are told to no one.
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
    const int told = monitor_->Count("Moved");
    ASSERT_TRUE(pointer_->To(300, 200));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(monitor_->Count("Moved"), told) << monitor_->Output();
}

TEST_F(Gnome, AMovedThatTheShellDidNotSendIsNotBelieved)
{
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("example.miaulet.Pointer"); }, 30s))
        << "the extension never took its name; " << Saw();
    pointer_ = std::make_unique<gnome::RemotePointer>(*session_, temp_.path());
    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    const Point at{900, 500}, forged{200, 150};
    x11h::Rect seen;
    ASSERT_TRUE(RepeatUntil(
        [&] {
            pointer_->Escape();
            pointer_->To(at.x, at.y);
        },
        [&] {
            const auto g = xw_->Geometry(cat);
            if (g) seen = *g;
            return g && Near(*g, at);
        },
        60s, 5s))
        << "the cat did not reach the pointer at " << Str(at) << ": last at " << Str(seen) << "; " << Saw();

    // Another client tells a place as the extension's, to all and to the
    // program: while the extension is on, and then under the extension's
    // own name, which it took while the extension was off.
    const struct {
        const char* when;
        bool extensionOff;
    } forgers[] = {{"beside the extension", false}, {"under the extension's name", true}};
    for (const auto& forger : forgers) {
        SCOPED_TRACE(forger.when);
        if (forger.extensionOff) {
            ASSERT_TRUE(session_->DisableExtension()) << Saw();
            ASSERT_TRUE(WaitFor([&] { return !session_->NameOwned("example.miaulet.Pointer"); }, 20s)) << Saw();
            ASSERT_TRUE(pointer_->Own("example.miaulet.Pointer")) << Saw();
        }
        const auto start = std::chrono::steady_clock::now();
        bool fooled = false;
        while (!fooled && std::chrono::steady_clock::now() - start < 3s) {
            ASSERT_TRUE(pointer_->Forge(forged.x, forged.y)) << Saw();
            std::this_thread::sleep_for(200ms);
            const auto g = xw_->Geometry(cat);
            if (g) seen = *g;
            fooled = g && Near(*g, forged);
        }
        EXPECT_FALSE(fooled) << "the cat ran to the forged place " << Str(forged) << "; " << Saw();
        EXPECT_TRUE(Near(seen, at)) << "the cat left the pointer at " << Str(at) << " for " << Str(seen) << "; " << Saw();
    }

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

// GNOME on a scaled screen, in each of its ways to give X programs their
// root. Without scale-monitor-framebuffer the shell lays the desktop out in
// device pixels, at whole scales only, and X programs scale themselves; with
// it, in logical units, and the root is one of logical units, whose windows
// the shell scales up; with xwayland-native-scaling too (GNOME 47 and later),
// the root is one of device pixels again (of the next whole scale), in which
// X programs scale themselves.
enum class Mode { DevicePixels, ShellScalesX, XwaylandNative };

struct Scaled {
    double scale;
    Mode mode;
};

void PrintTo(const Scaled& s, std::ostream* out) { *out << "scale " << s.scale << ", mode " << int(s.mode); }

// The shell's major version, as it tells it; 0 when it does not.
int ShellVersion()
{
    Process ask({"gnome-shell", "--version"});
    std::smatch v;
    const std::string out = ask.Wait(20s) == 0 ? ask.Stdout() : "";
    return std::regex_search(out, v, std::regex("GNOME Shell ([0-9]+)")) ? std::stoi(v[1]) : 0;
}

std::string ScaledName(const ::testing::TestParamInfo<Scaled>& info)
{
    static const char* const modes[] = {"DevicePixels", "GnomeScalesXPrograms", "XwaylandNativeScaling"};
    const double scale = info.param.scale;
    return std::string(scale == 1 ? "Scale1" : scale == 2 ? "Scale2" : "Scale1_5") + modes[int(info.param.mode)];
}

// The session's monitor at the screen's scale, in its mode of scaling.
gnome::Setup ScaledSetup(const Scaled& screen)
{
    gnome::Setup setup;
    setup.width = static_cast<int>(std::lround(gnome::ScreenW * screen.scale));
    setup.height = static_cast<int>(std::lround(gnome::ScreenH * screen.scale));
    setup.scale = screen.scale;
    if (screen.mode != Mode::DevicePixels) setup.mutterFeatures = {"scale-monitor-framebuffer"};
    if (screen.mode == Mode::XwaylandNative) setup.mutterFeatures.push_back("xwayland-native-scaling");
    return setup;
}

class GnomeScaled : public Gnome, public ::testing::WithParamInterface<Scaled> {};

TEST_P(GnomeScaled, TheCatComesToRestBesideThePointerOverANativeWindow)
{
    const Scaled screen = GetParam();
    if (screen.mode == Mode::XwaylandNative && ShellVersion() < 47)
        GTEST_SKIP() << "this GNOME Shell has no xwayland-native-scaling";
    const gnome::Setup setup = ScaledSetup(screen);
    ASSERT_NO_FATAL_FAILURE(Start(setup));
    // The mode was taken: X's root is ScreenW by ScreenH where the shell
    // scales X programs, the device pixels where they scale themselves (with
    // xwayland-native-scaling at the next whole scale, which the shell
    // shrinks to the screen's).
    const auto root = xw_->Geometry(xw_->Root());
    ASSERT_TRUE(root.has_value());
    const double ratio = screen.mode == Mode::ShellScalesX ? 1
                       : screen.mode == Mode::XwaylandNative ? std::ceil(screen.scale)
                                                             : screen.scale;
    ASSERT_EQ(root->w, std::lround(gnome::ScreenW * ratio)) << "the root is " << Str(*root) << "; " << Saw();
    ASSERT_EQ(root->h, std::lround(gnome::ScreenH * ratio)) << "the root is " << Str(*root);
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("example.miaulet.Pointer"); }, 30s))
        << "the extension never took its name; " << Saw();
    Point origin;
    ASSERT_NO_FATAL_FAILURE(FindClient(origin));

    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    constexpr double Beside = 40;
    for (const Point local : {Point{40, 40}, Point{gnome::ScreenW / 2 + 60 - origin.x, gnome::ScreenH / 2 + 50 - origin.y}}) {
        Point p{origin.x + local.x, origin.y + local.y};
        SCOPED_TRACE("the pointer at " + Str(p) + " in logical units");
        const std::size_t mark = Client().motions.size();
        ASSERT_TRUE(RepeatUntil([&] { p = PointerTo(p); },
                                [&] { return Has(Client().motions, mark, {p.x - origin.x, p.y - origin.y}); }, 30s))
            << "the client had no motion at " << Str(p) << "; " << Saw();
        const Point onRoot{static_cast<int>(std::lround(p.x * ratio)), static_cast<int>(std::lround(p.y * ratio))};
        // The cat may stop a moment before it runs: a rest away from the
        // pointer counts only once no other follows.
        e2e::Rest rest;
        const auto until = std::chrono::steady_clock::now() + 40s;
        do
            rest = e2e::WaitForRest(*xw_, cat, 30s);
        while (rest.rested && e2e::Distance(rest.box, onRoot) > Beside && std::chrono::steady_clock::now() < until);
        ASSERT_TRUE(rest.rested) << "the cat did not rest; its window at last " << Str(rest.box) << "; " << Saw();
        std::cout << "scale " << screen.scale << ", mode " << int(screen.mode) << ", root "
                  << Str(*root) << ": the cat rests " << e2e::Distance(rest.box, onRoot) << " px from the pointer at "
                  << Str(onRoot) << " (its window " << Str(rest.box) << ")\n";
        EXPECT_LE(e2e::Distance(rest.box, onRoot), Beside)
            << "the pointer at " << Str(onRoot) << " on the root, the cat's window at " << Str(rest.box) << "; " << Saw();
    }
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

INSTANTIATE_TEST_SUITE_P(Screens, GnomeScaled,
                         ::testing::Values(Scaled{2, Mode::DevicePixels}, Scaled{2, Mode::ShellScalesX},
                                           Scaled{1.5, Mode::ShellScalesX}, Scaled{2, Mode::XwaylandNative},
                                           Scaled{1.5, Mode::XwaylandNative}),
                         ScaledName);

// With HideOverFullScreen=1 the cat steps aside while the focus window, a
// native one, is full-screen, and is back once it is not: the extension tells
// the program alone, and nothing while nothing changes. With
// xwayland-native-scaling at 2, where X's root is of device pixels, the
// window's place in the shell's logical units covers the monitor only once
// mapped through their ratio.
class GnomeFullScreen : public Gnome, public ::testing::WithParamInterface<Scaled> {};

TEST_P(GnomeFullScreen, OverANativeWindowInFullScreenTheCatStepsAside)
{
    const Scaled screen = GetParam();
    if (screen.mode == Mode::XwaylandNative && ShellVersion() < 47)
        GTEST_SKIP() << "this GNOME Shell has no xwayland-native-scaling";
    const gnome::Setup setup = ScaledSetup(screen);
    const auto folder = temp_ / "home" / "config" / "miaulet";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "miaulet.ini") << "[Settings]\nHideOverFullScreen=1\n";
    ASSERT_NO_FATAL_FAILURE(Start(setup));
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("example.miaulet.Pointer"); }, 30s))
        << "the extension never took its name; " << Saw();
    monitor_ = std::make_unique<gnome::BusMonitor>(*session_, "example.miaulet.Pointer");
    Point origin;
    ASSERT_NO_FATAL_FAILURE(FindClient(origin));

    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    const auto shown = [&] { return xw_->Viewable(cat) && !xw_->ShapeRects(cat, x11h::ShapeKind::Bounding).empty(); };
    ASSERT_TRUE(WaitFor(shown, 10s)) << "the cat is not drawn; " << Saw();

    // F11 turns the client's full-screen on, then off; pressed again only
    // when the client heard of no change.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "full-screen" : "full-screen no more");
        const std::size_t mark = Client().fullScreen.size();
        ASSERT_TRUE(RepeatUntil([&] { pointer_->F11(); },
                                [&] {
                                    const auto told = Client().fullScreen;
                                    return told.size() > mark && told.back() == on;
                                },
                                30s, 5s))
            << "the client's window did not change; " << Saw();
        EXPECT_TRUE(WaitFor([&] { return shown() != on; }, 10s))
            << (on ? "the cat still shows over the full-screen window; " : "the cat did not come back; ") << Saw();
        // Nothing changes: nothing is told.
        const int told = monitor_->Count("FrontChanged");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(monitor_->Count("FrontChanged"), told) << monitor_->Output();
    }
    EXPECT_GE(monitor_->Count("FrontChanged"), 2) << monitor_->Output();
    const std::string program = session_->OwnerOf("example.miaulet.Miaulet");
    for (const auto& told : monitor_->Signals())
        EXPECT_EQ(told.destination, program) << told.member << " " << told.a << "," << told.b;
    EXPECT_EQ(program_->Stderr().find(TApplication::NoFrontWindowNote), std::string::npos) << Saw();
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

INSTANTIATE_TEST_SUITE_P(Screens, GnomeFullScreen,
                         ::testing::Values(Scaled{1, Mode::DevicePixels}, Scaled{2, Mode::XwaylandNative}),
                         ScaledName);

// How many notifications the program asked for, as the monitor of the
// notification service's interface saw them.
int NotificationsAsked(const gnome::BusMonitor& monitor)
{
    const std::string out = monitor.Output();
    int n = 0;
    for (std::size_t at = out.find("destination=org.freedesktop.Notifications "); at != std::string::npos;
         at = out.find("destination=org.freedesktop.Notifications ", at + 1))
        n += out.compare(out.find("member=", at), 13, "member=Notify") == 0;
    return n;
}

TEST_F(Gnome, WithTheExtensionOffTheProgramOffersToTurnItOnInANotificationThatDoesSo)
{
    ASSERT_NO_FATAL_FAILURE(Start(ExtensionOff()));
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("org.freedesktop.Notifications"); }, 30s))
        << "the shell's notification service never came; " << Saw();
    monitor_ = std::make_unique<gnome::BusMonitor>(*session_, "org.freedesktop.Notifications");
    pointer_ = std::make_unique<gnome::RemotePointer>(*session_, temp_.path());
    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return monitor_->Output().find(qtshell::GnomeExtensionOffNotice) != std::string::npos; }, 20s))
        << "no notification; " << Saw();

    // The user clicks it, in its banner at the top of the screen: the
    // extension is on, and the cat comes to a pointer over no X window (the
    // shell's own background).
    ASSERT_TRUE(RepeatUntil(
        [&] {
            pointer_->To(gnome::ScreenW / 2, 60);
            pointer_->Click();
        },
        [&] { return session_->NameOwned("example.miaulet.Pointer"); }, 30s, 3s))
        << "the notification's click did not turn the extension on; " << Saw();
    const Point target{200, 150};
    x11h::Rect seen;
    EXPECT_TRUE(RepeatUntil([&] { pointer_->To(target.x, target.y); },
                            [&] {
                                const auto g = xw_->Geometry(cat);
                                if (g) seen = *g;
                                return g && Near(*g, target);
                            },
                            30s, 5s))
        << "the cat did not reach the pointer at " << Str(target) << ": last at " << Str(seen) << "; " << Saw();
    // Offered once, and nothing on stderr.
    EXPECT_EQ(NotificationsAsked(*monitor_), 1) << Saw();
    EXPECT_EQ(program_->Stderr().find(qtshell::GnomeExtensionNote), std::string::npos) << Saw();

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

TEST_F(Gnome, AnExtensionInstalledAfterLogInIsOfferedWithTheLogInItNeeds)
{
    gnome::Setup later = ExtensionOff();
    later.extensionInstalled = false;
    ASSERT_NO_FATAL_FAILURE(Start(later));
    session_->InstallExtension();
    ASSERT_TRUE(WaitFor([&] { return session_->NameOwned("org.freedesktop.Notifications"); }, 30s))
        << "the shell's notification service never came; " << Saw();
    monitor_ = std::make_unique<gnome::BusMonitor>(*session_, "org.freedesktop.Notifications");
    StartProgram();
    ASSERT_NE(WaitForCat(), 0u);
    EXPECT_TRUE(
        WaitFor([&] { return monitor_->Output().find(qtshell::GnomeExtensionUnseenNotice) != std::string::npos; }, 20s))
        << "no notification; " << Saw();
    EXPECT_EQ(monitor_->Output().find(qtshell::GnomeExtensionOnAction), std::string::npos) << "nothing to turn on; " << Saw();
    std::this_thread::sleep_for(std::chrono::milliseconds(TMouse::HelperRetryMs + 1000));
    EXPECT_EQ(NotificationsAsked(*monitor_), 1) << Saw();
    EXPECT_EQ(program_->Stderr().find(qtshell::GnomeExtensionNote), std::string::npos) << Saw();

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

TEST_F(Gnome, WithoutNotificationsTheProgramSaysHowToTurnTheExtensionOnOnceAndTakesItOnceItIsOn)
{
    gnome::Setup quiet = ExtensionOff();
    quiet.notifications = false;
    ASSERT_NO_FATAL_FAILURE(Start(quiet));
    StartProgram();
    const auto cat = WaitForCat();
    ASSERT_NE(cat, 0u);
    const std::string note = qtshell::GnomeExtensionNote;
    ASSERT_TRUE(WaitFor([&] { return program_->Stderr().find(note) != std::string::npos; }, 20s)) << Saw();
    // The cat settles and is still shown, and the note came once.
    EXPECT_TRUE(WaitForRest(cat)) << Saw();
    EXPECT_TRUE(program_->Running()) << Saw();
    EXPECT_TRUE(xw_->Viewable(cat)) << Saw();
    const std::string err = program_->Stderr();
    EXPECT_EQ(err.find(note), err.rfind(note)) << Saw();

    // Turned on now, the extension is taken within seconds: the cat comes to
    // a pointer over no X window (the shell's own background).
    ASSERT_TRUE(session_->EnableExtension()) << Saw();
    pointer_ = std::make_unique<gnome::RemotePointer>(*session_, temp_.path());
    const Point target{200, 150};
    x11h::Rect seen;
    EXPECT_TRUE(RepeatUntil(
        [&] {
            pointer_->Escape();
            pointer_->To(target.x, target.y);
        },
        [&] {
            const auto g = xw_->Geometry(cat);
            if (g) seen = *g;
            return g && Near(*g, target);
        },
        60s, 5s))
        << "the cat did not reach the pointer at " << Str(target) << ": last at " << Str(seen) << "; " << Saw();
    EXPECT_EQ(program_->Stderr().rfind(note), err.rfind(note)) << "the note came again; " << Saw();

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << Saw();
}

}  // namespace
