// KDE Plasma's Wayland session: KWin on its virtual backend with Xwayland, in
// a session bus of its own, as an unprivileged user. A native client (wev)
// lies in the middle of the screen and logs what its pointer does; a client of
// the tests' own moves the pointer through KDE's fake input. Xwayland never
// sees the pointer over the native window, so a cat that reaches it there
// learned its place from KWin: the program's script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WevLog.h"
#include "platform/forms.h"
#include "tests/e2e-x11/WaylandEnv.h"
#include "tests/e2e-x11/WaylandScene.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

constexpr int ScreenW = 1280;
constexpr int ScreenH = 800;
constexpr const char* Plugin = "miaulet-pointer";
constexpr const char* PushMember = "member=Moved";

using e2e::Distance;
using e2e::Has;
using e2e::Margin;
using e2e::Point;
using e2e::Square;
using e2e::Str;

// Lines of text that hold needle.
int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// How KWin gives X programs a scaled screen: a root of device pixels, in
// which they draw at the screen's scale themselves (Plasma 6's default), or
// one of logical units, whose windows KWin scales up.
enum class XScaling { Themselves, ByKWin };

struct Screen {
    double scale = 1;
    XScaling x = XScaling::Themselves;
    // The X root's size over the logical one.
    double RootRatio() const { return x == XScaling::Themselves ? scale : 1; }
};

void PrintTo(const Screen& s, std::ostream* out)
{
    *out << "scale " << s.scale << (s.x == XScaling::Themselves ? ", X programs scale themselves" : ", KWin scales X programs");
}

// What System Settings writes for the way X programs are scaled, in the
// folder config: KWin 5.27 reads kwinrc's `[Xwayland] Scale`, 6 kdeglobals'
// `[KScreen] XwaylandClientsScale`.
void WriteXScaling(const std::filesystem::path& config, Screen screen)
{
    const bool themselves = screen.x == XScaling::Themselves;
    std::ostringstream rc;
    rc << "[Xwayland]\nScale=" << (themselves ? screen.scale : 1) << "\n";
    WriteBytes(config / "kwinrc", rc.str());
    WriteBytes(config / "kdeglobals",
               std::string("[KScreen]\nXwaylandClientsScale=") + (themselves ? "true" : "false") + "\n");
}

// KWin 6 takes an output's scale from its stored configuration (5.27 from
// --scale, which on 6 only makes the output that many times larger): the
// one output of the virtual backend, in device pixels, at scale.
void WriteOutputScale(const std::filesystem::path& config, int width, int height, double scale)
{
    std::ostringstream json;
    json << R"([{"name": "outputs", "data": [{"connectorName": "Virtual-0", "scale": )" << scale
         << R"(, "mode": {"width": )" << std::lround(width * scale) << R"(, "height": )" << std::lround(height * scale)
         << R"(, "refreshRate": 60000}}]},)"
         << R"({"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": true, "outputIndex": 0,)"
         << R"( "priority": 0, "position": {"x": 0, "y": 0}}]}]}])";
    WriteBytes(config / "kwinoutputconfig.json", json.str());
}

class KWinSession : public ::testing::Test {
protected:
    // The screen is ScreenW by ScreenH in logical units at every scale (KWin
    // takes the size so, and makes the output its scale times as large).
    explicit KWinSession(Screen screen = {}) : screen_(screen) {}

    void SetUp() override
    {
        runtime_ = temp_ / "runtime";
        home_ = temp_ / "home";
        std::filesystem::create_directories(runtime_);
        std::filesystem::create_directories(home_ / "config");
        if (screen_.scale != 1) {
            WriteXScaling(home_ / "config", screen_);
            WriteOutputScale(home_ / "config", ScreenW, ScreenH, screen_.scale);
        }
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        // A copy of the binary carries none of the packaged one's file capabilities,
        // which an unprivileged user's start would fail on.
        const auto kwin = temp_ / "kwin_wayland";
        std::filesystem::copy_file(MIAULET_KWIN_WAYLAND, kwin);
        std::filesystem::permissions(kwin,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
        // KWin starts this once Xwayland is up: it tells the session's X display
        // and bus, as KWin and the bus gave them.
        const auto told = temp_ / "session";
        const auto teller = temp_ / "tell-session";
        WriteBytes(teller,
                   "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" "
                   "\"$DBUS_SESSION_BUS_ADDRESS\" > '" +
                       told.string() + ".part' && mv '" + told.string() + ".part' '" + told.string() + "'\n");
        std::filesystem::permissions(teller, std::filesystem::perms::owner_all);
        const auto fifo = temp_ / "pointer-actions";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        unprivileged::Give(temp_.path());

        // A name of this test's own: its folder's.
        socket_ = temp_.path().filename().string();
        // The bus's runner does not pass a signal on: KWin's own pid, from a
        // shell that becomes KWin, is what ends the session.
        kwinPid_ = temp_ / "kwin.pid";
        kwin_ = std::make_unique<Process>(
            unprivileged::As({"dbus-run-session", "--", "sh", "-c", "echo $$ > \"$0\" && exec \"$@\"",
                              kwinPid_.string(), kwin.string(), "--virtual", "--xwayland", "--width",
                              std::to_string(ScreenW), "--height", std::to_string(ScreenH), "--scale",
                              Decimal(screen_.scale), "--socket", socket_, "--no-lockscreen", "--no-global-shortcuts",
                              "--no-kactivities", teller.string()}),
            Process::Env{{"XDG_RUNTIME_DIR", runtime_.string()},
                         {"HOME", home_.string()},
                         {"XDG_CONFIG_HOME", (home_ / "config").string()},
                         {"XDG_DATA_HOME", (home_ / "data").string()},
                         {"XDG_CACHE_HOME", (home_ / "cache").string()},
                         {"KWIN_COMPOSE", "Q"},
                         {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"WAYLAND_SOCKET", std::nullopt},
                         {"DISPLAY", std::nullopt},
                         {"XAUTHORITY", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XDG_SESSION_TYPE", std::nullopt}});
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(told); }, 60s)) << KWinLog();
        std::istringstream lines(ReadBytes(told));
        std::getline(lines, display_);
        std::getline(lines, xauthority_);
        std::getline(lines, bus_);
        ASSERT_FALSE(display_.empty() || bus_.empty()) << "the session told: " << ReadBytes(told) << KWinLog();
        if (!xauthority_.empty()) ::setenv("XAUTHORITY", xauthority_.c_str(), 1);
        // KWin lets only its own user's clients in: the tests' user too, when
        // that is another one.
        if (unprivileged::Needed()) {
            const passwd* me = ::getpwuid(::geteuid());
            ASSERT_NE(me, nullptr);
            Process xhost(unprivileged::As({"xhost", std::string("+si:localuser:") + me->pw_name}),
                          Process::Env{{"DISPLAY", display_}, {"XAUTHORITY", xauthority_}});
            ASSERT_EQ(xhost.Wait(20s), 0) << xhost.Stderr();
        }
        xw_ = std::make_unique<x11h::Display>(display_);

        client_ = std::make_unique<Process>(unprivileged::As({"stdbuf", "-oL", "wev"}), WaylandEnv());
        // KWin lets a client have fake input only once it could read the client's binary.
        pointer_ = std::make_unique<Process>(
            unprivileged::As({unprivileged::Runnable(MIAULET_FAKE_POINTER, temp_.path()).string(), fifo.string()}),
            WaylandEnv());
        // Read and written here too, so that opening it waits for no one and
        // writing never meets a closed end.
        actions_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(actions_, 0);
        monitor_ = std::make_unique<Process>(unprivileged::As({"stdbuf", "-oL", "dbus-monitor", "--session",
                                                               "interface='example.miaulet.PointerListener'"}),
                                             Process::Env{{"DBUS_SESSION_BUS_ADDRESS", bus_}});

        // Where the client's window lies (KWin centres it): the pointer's place
        // on the screen less its place in the window. The window may first
        // tell where the pointer was as it mapped, so the place counts once
        // a move from a to b shows as one from there.
        const Point a{ScreenW / 2 - 100, ScreenH / 2 - 70}, b{ScreenW / 2 + 50, ScreenH / 2 + 30};
        std::optional<Point> atB;
        ASSERT_TRUE(RepeatUntil(
            [&] {
                MoveTo(a);
                MoveTo(b);
            },
            [&] {
                const auto places = Log().places;
                for (std::size_t i = 1; i < places.size(); ++i)
                    if (places[i].x - places[i - 1].x == b.x - a.x && places[i].y - places[i - 1].y == b.y - a.y)
                        atB = places[i];
                return atB.has_value();
            },
            30s))
            << "the client never saw the pointer move; " << Saw();
        origin_ = {b.x - atB->x, b.y - atB->y};
    }

    void TearDown() override
    {
        program_.reset();
        monitor_.reset();
        if (actions_ >= 0) ::close(actions_);  // the pointer's client ends with it
        if (pointer_ && !pointer_->Wait(5s)) pointer_.reset();
        pointer_.reset();
        client_.reset();
        xw_.reset();
        // dbus-run-session ends its bus, and itself, once KWin ends.
        if (kwin_) {
            const pid_t kwin = std::atoi(ReadBytes(kwinPid_).c_str());
            if (kwin > 0 && kwin_->Running()) ::kill(kwin, SIGTERM);
            if (!kwin_->Wait(20s)) {
                ADD_FAILURE() << "the session did not end on SIGTERM\n" << KWinLog();
                if (kwin > 0 && kwin_->Running()) ::kill(kwin, SIGKILL);
                kwin_->Wait(10s);
            }
        }
        kwin_.reset();
        ::unsetenv("XAUTHORITY");
    }

    static std::string Decimal(double v)
    {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    Process::Env WaylandEnv() const
    {
        return {{"XDG_RUNTIME_DIR", runtime_.string()},
                {"WAYLAND_DISPLAY", socket_},
                {"DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", bus_}};
    }

    std::unique_ptr<Process> StartProgram()
    {
        Process::Env env = e2e::ProgramInWayland(display_, socket_, runtime_, home_);
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_;
        env["XAUTHORITY"] = xauthority_.empty() ? std::nullopt : std::optional(xauthority_);
        return std::make_unique<Process>(unprivileged::As({unprivileged::Runnable(MIAULET_EXE, temp_.path()).string()}),
                                         env);
    }

    // One line to the pointer's client.
    void Act(const std::string& action)
    {
        const std::string line = action + "\n";
        ASSERT_EQ(::write(actions_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    void MoveTo(Point p) { Act("move " + std::to_string(p.x) + " " + std::to_string(p.y)); }

    e2e::WevLog Log() const { return e2e::WevLog(client_->Stdout()); }
    Point InClient(Point p) const { return {p.x - origin_.x, p.y - origin_.y}; }

    // What KWin's scripting answers to method with args (dbus-send's form), or
    // nullopt when it does not answer.
    std::optional<std::string> Scripting(const std::string& method, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                                         "/Scripting", "org.kde.kwin.Scripting." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        Process ask(unprivileged::As(argv), Process::Env{{"DBUS_SESSION_BUS_ADDRESS", bus_}});
        if (ask.Wait(10s) != 0) return std::nullopt;
        return ask.Stdout();
    }

    // The client's window in or out of full-screen, and the active one, as a
    // script of the test's own sets them (KWin 6 names the windows and the
    // active one otherwise than 5.27).
    bool ClientFullScreen(bool on)
    {
        const auto script = temp_ / ("fullscreen-" + std::to_string(++scripts_) + ".js");
        WriteBytes(script, std::string("var all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                                       "all.forEach(function (w) {\n"
                                       "    if (w.resourceClass != 'wev') return;\n"
                                       "    if (workspace.windowList) workspace.activeWindow = w;\n"
                                       "    else workspace.activeClient = w;\n"
                                       "    w.fullScreen = ") +
                               (on ? "true" : "false") + ";\n});\n");
        unprivileged::Give(script);
        const std::string name = "string:miaulet-test-fullscreen-" + std::to_string(scripts_);
        const bool ran = Scripting("loadScript", {"string:" + script.string(), name}) && Scripting("start", {});
        return Scripting("unloadScript", {name}) && ran;
    }

    // Whether KWin runs the program's script, as KWin's scripting says.
    std::optional<bool> ScriptLoaded()
    {
        const auto answer = Scripting("isScriptLoaded", {std::string("string:") + Plugin});
        if (!answer) return std::nullopt;
        const std::string& out = *answer;
        if (out.find("boolean true") != std::string::npos) return true;
        if (out.find("boolean false") != std::string::npos) return false;
        return std::nullopt;
    }

    // The script files the program wrote for KWin.
    std::vector<std::filesystem::path> ScriptFiles() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(runtime_))
            if (e.path().extension() == ".js") found.push_back(e.path());
        return found;
    }

    // The cat's window, once the program shows it.
    x11h::WindowId WaitForCat(Process& program)
    {
        const auto w = xw_->WaitForWindow("Miaulet", 30s);
        EXPECT_NE(w, 0u) << "Xwayland's windows:\n" << xw_->Describe() << "the program's stderr:\n" << program.Stderr();
        return w;
    }

    // Whether the cat sits at p: it aims the middle of its square's bottom edge
    // there, and its window holds the frame's pixels and a margin, so p lies
    // within a few pixels of a window no larger than the square and margin.
    bool CatAt(x11h::WindowId cat, Point p)
    {
        const auto g = xw_->Geometry(cat);
        if (!g || g->w > Square + 2 * Margin || g->h > Square + 2 * Margin) return false;
        constexpr int Near = 4;
        return x11h::Rect{g->x - Near, g->y - Near, g->w + 2 * Near, g->h + 2 * Near}.Contains(p.x, p.y);
    }

    // Moves the pointer to p, over the client's window, until the client sees it there.
    ::testing::AssertionResult ClientSeesThePointerAt(Point p, Process& program)
    {
        const std::size_t mark = Log().places.size();
        if (RepeatUntil([&] { MoveTo(p); }, [&] { return Has(Log().places, mark, InClient(p)); }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the client saw no motion at " << Str(p) << "; " << Saw(program);
    }

    // Moves the pointer to p until the cat gets there.
    ::testing::AssertionResult CatReaches(x11h::WindowId cat, Point p, Process& program)
    {
        if (auto seen = ClientSeesThePointerAt(p, program); !seen) return seen;
        if (!WaitFor([&] { return CatAt(cat, p); }, 30s, 20ms)) {
            const auto g = xw_->Geometry(cat);
            return ::testing::AssertionFailure() << "the cat did not come to " << Str(p) << ": its window is "
                                                 << (g ? Str(*g) : "gone") << "; " << Saw(program);
        }
        return ::testing::AssertionSuccess();
    }

    // Moves the pointer to p, in logical units, until the cat comes to rest
    // within 40 px of it on the root, whose pixels are ratio times as many.
    ::testing::AssertionResult CatRestsBeside(x11h::WindowId cat, Point p, double ratio, Process& program)
    {
        if (auto seen = ClientSeesThePointerAt(p, program); !seen) return seen;
        return CatRestsNear(
            cat, p, [ratio] { return ratio; }, program);
    }
    // With the pointer at p, until the cat rests as above; the ratio is asked
    // anew at each rest (the root may change its size meanwhile). The cat may
    // stop a moment before it runs: a rest away from the pointer counts only
    // once no other follows.
    ::testing::AssertionResult CatRestsNear(x11h::WindowId cat, Point p, const std::function<double()>& ratio,
                                            Process& program)
    {
        constexpr double Near = 40;
        const auto onRoot = [&] {
            const double r = ratio();
            return Point{static_cast<int>(std::lround(p.x * r)), static_cast<int>(std::lround(p.y * r))};
        };
        e2e::Rest rest;
        const auto until = std::chrono::steady_clock::now() + 40s;
        do
            rest = e2e::WaitForRest(*xw_, cat, 30s);
        while (rest.rested && Distance(rest.box, onRoot()) > Near && std::chrono::steady_clock::now() < until);
        if (!rest.rested)
            return ::testing::AssertionFailure()
                << "the cat did not rest; its window at last " << Str(rest.box) << "; " << Saw(program);
        const Point at = onRoot();
        const double d = Distance(rest.box, at);
        std::cout << "scale " << screen_.scale << ", root " << Str(*xw_->Geometry(xw_->Root())) << ": the cat rests "
                  << d << " px from the pointer at " << Str(at) << " (its window " << Str(rest.box) << ")\n";
        if (d <= Near) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the cat rests " << d << " px from the pointer at " << Str(at)
                                             << " on the root: its window at " << Str(rest.box);
    }

    // A click at the pointer's place p reaches the client.
    ::testing::AssertionResult ClientClicked(Point p, Process& program)
    {
        const std::size_t mark = Log().presses.size();
        if (RepeatUntil([&] { Act("click"); }, [&] { return Has(Log().presses, mark, InClient(p)); }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the client got no press at " << Str(p) << "; " << Saw(program);
    }

    std::string KWinLog() const
    {
        return kwin_ ? "KWin's stderr:\n" + kwin_->Stderr() + "KWin's stdout:\n" + kwin_->Stdout() : "";
    }

    std::string Saw(Process& program) const { return Saw() + "the program's stderr:\n" + program.Stderr(); }
    std::string Saw() const
    {
        const std::string out = client_->Stdout();
        const e2e::WevLog l(out);
        return "the client logged " + std::to_string(l.places.size()) + " places and " +
            std::to_string(l.presses.size()) + " presses; its window at " + Str(origin_) +
            "\nthe client's stdout (its end):\n" + out.substr(out.size() > 1500 ? out.size() - 1500 : 0) +
            "the client's stderr:\n" + client_->Stderr() + "the pointer's client's stderr:\n" + pointer_->Stderr() +
            KWinLog();
    }

    Screen screen_;
    TestDir temp_{"miaulet-kwin"};
    std::filesystem::path runtime_, home_, kwinPid_;
    std::string socket_, display_, xauthority_, bus_;
    Point origin_;
    int actions_ = -1;
    int scripts_ = 0;  // the test's own scripts so far
    std::unique_ptr<Process> kwin_, client_, pointer_, monitor_, program_;
    std::unique_ptr<x11h::Display> xw_;
};

TEST_F(KWinSession, TheCatReachesThePointerOverANativeWindowWhichKeepsItsInput)
{
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);

    // Near two corners of the client's window (640 by 480, wev's own size),
    // far from the cat at the screen's centre and from each other: the pushes
    // go on after the first.
    const Point corners[] = {{origin_.x + 60, origin_.y + 100}, {origin_.x + 580, origin_.y + 420}};
    for (const Point p : corners) {
        SCOPED_TRACE("the pointer at " + Str(p));
        ASSERT_TRUE(CatReaches(cat, p, *program_));
        // Right below the cat, the click is the client's.
        EXPECT_TRUE(ClientClicked(p, *program_));
    }

    // At rest nothing is pushed; moving, at most one push per 125 ms.
    const std::string before = monitor_->Stdout();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Count(monitor_->Stdout(), PushMember), Count(before, PushMember))
        << "pushes while the pointer rested:\n"
        << monitor_->Stdout().substr(before.size());
    const int restCount = Count(monitor_->Stdout(), PushMember);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        MoveTo({origin_.x + 100 + 4 * i, origin_.y + 200 + (i % 2) * 10});
        std::this_thread::sleep_for(20ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last push comes at most one throttle's time after the last move.
    std::this_thread::sleep_for(1s);
    const int moving = Count(monitor_->Stdout(), PushMember) - restCount;
    EXPECT_GE(moving, 2) << "while moving for " << seconds << " s; dbus-monitor's output:\n"
                         << monitor_->Stdout() << monitor_->Stderr();
    // Qt's coarse timers may fire 5 % early.
    EXPECT_LE(moving, static_cast<int>((seconds + 0.2) / 0.118) + 2) << "while moving for " << seconds << " s";
    std::cout << "pushes: " << (Count(monitor_->Stdout(), PushMember) - Count(before, PushMember) - moving)
              << " in 2 s at rest, " << moving << " in " << seconds << " s of moves every 20 ms\n";

    // The script KWin read lies in the runtime folder, for the program's user alone.
    const auto scripts = ScriptFiles();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(std::filesystem::status(scripts[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The program said nothing of seeing the pointer only over X windows.
    EXPECT_EQ(program_->Stderr().find("only while it is over X11 windows"), std::string::npos) << program_->Stderr();

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(20s), 0) << Saw(*program_);
    EXPECT_TRUE(WaitFor([&] { return ScriptLoaded() == false; }, 10s)) << "the script outlived the program";
    EXPECT_TRUE(ScriptFiles().empty()) << "the script's file outlived the program";
}

TEST_F(KWinSession, TheScriptRunsEvenWhereKWinGaveItTheNumberOfAnotherOne)
{
    // KWin numbers a script by how many are loaded: with one of two unloaded,
    // the next gets the number, and the object, of the one left.
    const std::filesystem::path idle = runtime_ / "idle.js";
    WriteBytes(idle, "// loaded, and never run\n");
    unprivileged::Give(idle);
    for (const char* name : {"miaulet-test-a", "miaulet-test-b"})
        ASSERT_TRUE(Scripting("loadScript", {"string:" + idle.string(), std::string("string:") + name}));
    ASSERT_TRUE(Scripting("unloadScript", {"string:miaulet-test-a"}));

    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    EXPECT_TRUE(CatReaches(cat, {origin_.x + 90, origin_.y + 110}, *program_));
}

TEST_F(KWinSession, AScriptLeftByACrashIsReplacedAtTheNextStartOrGoesOnItsOwn)
{
    {
        auto crashed = StartProgram();
        ASSERT_NE(WaitForCat(*crashed), 0u);
        ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*crashed);
        crashed->Signal(SIGKILL);
        EXPECT_EQ(crashed->Wait(10s), 128 + SIGKILL);
    }
    // The pointer rested since: the script is there still, or gone on its own.
    // Either way the next start's cat follows the pointer.
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    EXPECT_TRUE(CatReaches(cat, {origin_.x + 80, origin_.y + 120}, *program_));
    EXPECT_EQ(ScriptFiles().size(), 1u) << "the crashed copy's script file was not replaced";

    // Killed again, the script goes once a push goes unanswered.
    program_->Signal(SIGKILL);
    EXPECT_EQ(program_->Wait(10s), 128 + SIGKILL);
    int i = 0;
    EXPECT_TRUE(RepeatUntil(
        [&] {
            MoveTo({origin_.x + 200 + 10 * (++i % 20), origin_.y + 200});
        },
        [&] { return ScriptLoaded() == false; }, 30s, 3s))
        << "the script stayed after its program was killed; " << Saw();
}

TEST_F(KWinSession, AScriptAnotherClientUnloadsComesBackAndOnlyKWinIsHeard)
{
    Process asks(unprivileged::As({"stdbuf", "-oL", "dbus-monitor", "--session",
                                   "interface='org.kde.kwin.Scripting',member='isScriptLoaded'"}),
                 Process::Env{{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);
    const Point first{origin_.x + 70, origin_.y + 90};
    ASSERT_TRUE(CatReaches(cat, first, *program_));

    // At rest the program asks whether its script is there, and nothing more.
    const std::string before = asks.Stdout();
    std::this_thread::sleep_for(6s);
    const int rested = Count(asks.Stdout(), "member=isScriptLoaded") - Count(before, "member=isScriptLoaded");
    std::cout << "asks whether the script is there: " << rested << " in 6 s at rest\n";
    EXPECT_LE(rested, 2) << "asked every few seconds at most";

    // Only KWin's connection is heard: a push from another is refused.
    const auto forge = [&] {
        const std::string out = monitor_->Stdout();
        const std::size_t push = out.rfind("member=Moved");
        const std::size_t to = out.rfind("destination=", push);
        if (push == std::string::npos || to == std::string::npos) return std::string("no push seen");
        const std::string program = out.substr(to + 12, out.find(' ', to) - to - 12);
        Process forged(unprivileged::As({"dbus-send", "--session", "--print-reply", "--dest=" + program,
                                         "/example/miaulet/PointerListener", "example.miaulet.PointerListener.Moved",
                                         "int32:10", "int32:10", "int32:0", "int32:0", "int32:1280", "int32:800"}),
                       Process::Env{{"DBUS_SESSION_BUS_ADDRESS", bus_}});
        forged.Wait(10s);
        return forged.Stderr();
    };
    const auto refused = [&](const char* when) {
        const e2e::Rest rest = e2e::WaitForRest(*xw_, cat, 30s);
        ASSERT_TRUE(rest.rested) << when;
        EXPECT_NE(forge().find("not taken"), std::string::npos) << when;
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(e2e::StayedAt(*xw_, cat, rest.box)) << when;
    };
    refused("before the script was unloaded");

    // Another client unloads the script: the program loads it again.
    ASSERT_TRUE(Scripting("unloadScript", {std::string("string:") + Plugin}));
    const auto unloaded = std::chrono::steady_clock::now();
    const Point second{origin_.x + 560, origin_.y + 400};
    EXPECT_TRUE(CatReaches(cat, second, *program_));
    std::cout << "the script unloaded by another: the cat reached the pointer again after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - unloaded).count() << " s\n";
    EXPECT_EQ(ScriptLoaded(), true);
    EXPECT_EQ(ScriptFiles().size(), 1u);
    refused("after the script was loaded again");
}

// KWin on a scaled screen, in each way it gives X programs their root.
class KWinScaled : public KWinSession, public ::testing::WithParamInterface<Screen> {
protected:
    KWinScaled() : KWinSession(GetParam()) {}
};

TEST_P(KWinScaled, TheCatComesToRestBesideThePointerOverANativeWindow)
{
    // The way was taken: X's root is the logical screen times its ratio.
    const double ratio = screen_.RootRatio();
    const auto root = xw_->Geometry(xw_->Root());
    ASSERT_TRUE(root.has_value());
    ASSERT_EQ(root->w, std::lround(ScreenW * ratio)) << "the root is " << Str(*root) << "\n" << KWinLog();
    ASSERT_EQ(root->h, std::lround(ScreenH * ratio)) << "the root is " << Str(*root);

    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);
    for (const Point p : {Point{origin_.x + 60, origin_.y + 100}, Point{origin_.x + 580, origin_.y + 420}})
        EXPECT_TRUE(CatRestsBeside(cat, p, ratio, *program_)) << "the pointer at " << Str(p) << " in logical units";
}

// With HideOverFullScreen=1 the cat steps aside while the active window, a
// native one, is full-screen, and is back once it is not; the script tells
// nothing of it while nothing changes. At scale 2 with X programs scaling
// themselves, X's root is of device pixels: the window's place in KWin's
// logical units covers the monitor only once mapped through their ratio.
class KWinFullScreen : public KWinSession, public ::testing::WithParamInterface<Screen> {
protected:
    KWinFullScreen() : KWinSession(GetParam()) {}
};

TEST_P(KWinFullScreen, OverANativeWindowInFullScreenTheCatStepsAside)
{
    std::filesystem::create_directories(home_ / "config" / "miaulet");
    WriteBytes(home_ / "config" / "miaulet" / "miaulet.ini", "[Settings]\nHideOverFullScreen=1\n");
    unprivileged::Give(home_ / "config" / "miaulet");
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    const auto shown = [&] { return xw_->Viewable(cat) && !xw_->ShapeRects(cat, x11h::ShapeKind::Bounding).empty(); };
    ASSERT_TRUE(WaitFor(shown, 10s)) << "the cat is not drawn; " << Saw(*program_);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "full-screen" : "full-screen no more");
        const std::size_t mark = Log().fullScreen.size();
        ASSERT_TRUE(RepeatUntil([&] { ClientFullScreen(on); },
                                [&] {
                                    const auto told = Log().fullScreen;
                                    return told.size() > mark && told.back() == on;
                                },
                                30s, 3s))
            << "the client's window did not change; " << Saw(*program_);
        EXPECT_TRUE(WaitFor([&] { return shown() != on; }, 10s))
            << (on ? "the cat still shows over the full-screen window; " : "the cat did not come back; ")
            << Saw(*program_);
        const int told = Count(monitor_->Stdout(), "member=Front");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(Count(monitor_->Stdout(), "member=Front"), told) << monitor_->Stdout();
    }
    EXPECT_GE(Count(monitor_->Stdout(), "member=Front"), 2) << monitor_->Stdout();
    EXPECT_EQ(program_->Stderr().find(TApplication::NoFrontWindowNote), std::string::npos) << program_->Stderr();
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(20s), 0) << Saw(*program_);
}

INSTANTIATE_TEST_SUITE_P(Screens, KWinFullScreen,
                         ::testing::Values(Screen{1, XScaling::Themselves}, Screen{2, XScaling::Themselves}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.scale == 1 ? "Scale1" : "Scale2XProgramsScaleThemselves");
                         });

// Scale 2, KWin scaling X programs until the user lets them scale themselves.
class KWinXScalingChanges : public KWinSession {
protected:
    KWinXScalingChanges() : KWinSession(Screen{2, XScaling::ByKWin}) {}

    // What System Settings does: the files written, then KWin told which
    // keys changed, as KConfig tells it (a map of groups to byte arrays).
    void LetXProgramsScaleThemselves()
    {
        WriteXScaling(home_ / "config", {2, XScaling::Themselves});
        for (const char* file : {"kwinrc", "kdeglobals"})
            unprivileged::Give(home_ / "config" / file);
        const auto bytes = [](const std::string& key) {
            std::string list = "[";
            for (const char c : key)
                list += (list.size() > 1 ? ", byte " : "byte ") + std::to_string(static_cast<int>(c));
            return list + "]";
        };
        const std::pair<const char*, std::string> changes[] = {
            {"/kwinrc", "{'Xwayland': [" + bytes("Scale") + "]}"},
            {"/kdeglobals", "{'KScreen': [" + bytes("XwaylandClientsScale") + "]}"}};
        for (const auto& [path, changed] : changes) {
            Process told(unprivileged::As({"gdbus", "emit", "--session", "--object-path", path, "--signal",
                                           "org.kde.kconfig.notify.ConfigChanged", changed}),
                         Process::Env{{"DBUS_SESSION_BUS_ADDRESS", bus_}});
            ASSERT_EQ(told.Wait(10s), 0) << told.Stderr();
        }
    }
};

TEST_F(KWinXScalingChanges, TheCatFindsThePointerOnceTheRootChangesSize)
{
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);
    ASSERT_TRUE(CatRestsBeside(cat, {origin_.x + 60, origin_.y + 100}, 1, *program_));

    LetXProgramsScaleThemselves();
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto root = xw_->Geometry(xw_->Root());
            return root && root->w == 2 * ScreenW && root->h == 2 * ScreenH;
        },
        20s))
        << "the root stayed " << Str(*xw_->Geometry(xw_->Root())) << "\n"
        << KWinLog();
    EXPECT_TRUE(CatRestsBeside(cat, {origin_.x + 580, origin_.y + 420}, 2, *program_));
}

// Scale 2 until the user chooses 1.5 while the cat runs.
class KWinScaleChanges : public KWinSession {
protected:
    KWinScaleChanges() : KWinSession(Screen{2, XScaling::Themselves}) {}
};

TEST_F(KWinScaleChanges, TheCatFindsThePointerOnceTheScaleChanges)
{
    program_ = StartProgram();
    const auto cat = WaitForCat(*program_);
    ASSERT_NE(cat, 0u);
    ASSERT_TRUE(WaitFor([&] { return ScriptLoaded() == true; }, 20s)) << Saw(*program_);
    const Point p{origin_.x + 60, origin_.y + 100};
    ASSERT_TRUE(CatRestsBeside(cat, p, 2, *program_));

    // The screen's logical size grows by 2 / 1.5; X's root keeps its device
    // pixels (KWin 6) or grows too (5.27 keeps X programs' scale at 2), a
    // moment later: the ratio is the root's size over the new logical one.
    Act("scale 1.5");
    const Point q{origin_.x + 560, origin_.y + 400};
    ASSERT_TRUE(ClientSeesThePointerAt(q, *program_));
    EXPECT_TRUE(CatRestsNear(
        cat, q, [&] { return xw_->Geometry(xw_->Root())->w / (ScreenW * 2 / 1.5); }, *program_));
}

INSTANTIATE_TEST_SUITE_P(Screens, KWinScaled,
                         ::testing::Values(Screen{2, XScaling::Themselves}, Screen{2, XScaling::ByKWin},
                                           Screen{1.5, XScaling::Themselves}, Screen{1.5, XScaling::ByKWin}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             const Screen& s = info.param;
                             return std::string(s.scale == 2 ? "Scale2" : "Scale1_5") +
                                 (s.x == XScaling::Themselves ? "XProgramsScaleThemselves" : "KWinScalesXPrograms");
                         });

}  // namespace
