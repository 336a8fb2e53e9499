// Input in a Wayland session: the native Wayland windows around the cat keep
// the pointer. Weston draws its output in a window of a private Xvfb and reads
// that server's pointer, so a pointer moved there reaches weston as a mouse's
// would. A native client covering the output logs its pointer's motions and
// buttons; the program runs through weston's Xwayland, its cat above the client.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "WaylandEnv.h"
#include "WaylandScene.h"
#include "platform/forms.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

constexpr int OutputW = 1024;
constexpr int OutputH = 768;
constexpr int Room = 80;  // the host's screen beyond weston's window, for the pointer to leave it
constexpr const char* OutputTitle = "Weston Compositor - screen0";

using e2e::Has;
using e2e::LeftButton;
using e2e::Margin;
using e2e::Point;
using e2e::Square;
using e2e::StayedAt;
using e2e::Str;
using e2e::XwaylandHasThePointerOverTheCat;

// What the client logged: its pointer's motions and button presses, in its
// surface's coordinates. Only whole lines count; the last may be half written.
struct ClientLog {
    std::vector<Point> motions, presses;

    explicit ClientLog(std::string text)
    {
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        static const std::regex motion(R"(motion time: \d+, x: (-?[0-9.]+), y: (-?[0-9.]+))");
        static const std::regex press(R"(button time: \d+, button: (\d+), state: pressed, x: (-?\d+), y: (-?\d+))");
        for (std::sregex_iterator m(text.begin(), text.end(), motion), end; m != end; ++m)
            motions.push_back({static_cast<int>(std::lround(std::stod((*m)[1]))),
                               static_cast<int>(std::lround(std::stod((*m)[2])))});
        for (std::sregex_iterator m(text.begin(), text.end(), press), end; m != end; ++m)
            if (std::stoi((*m)[1]) == LeftButton) presses.push_back({std::stoi((*m)[2]), std::stoi((*m)[3])});
    }
};

class WaylandInput : public ::testing::Test {
protected:
    // Weston is asked to end politely, so that it removes its sockets and
    // Xwayland's lock file; the host server goes last.
    void TearDown() override
    {
        program_.reset();
        client_.reset();
        if (weston_) {
            weston_->Signal(SIGTERM);
            if (!weston_->Wait(10s)) ADD_FAILURE() << "weston did not end on SIGTERM\n" << WestonLog();
        }
        weston_.reset();
        host_.reset();
    }

    std::string WestonLog() const
    {
        return "weston's log:\n" + ReadBytes(temp_ / "weston.log") + "weston's stderr:\n" + weston_->Stderr();
    }

    // A socket name no other test takes, also one running at the same time.
    static std::string SocketName()
    {
        static int made = 0;
        return "miaulet-input-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    }

    TestDir temp_{"miaulet-wayland-input"};
    std::unique_ptr<x11h::Xvfb> host_;
    std::unique_ptr<Process> weston_, client_, program_;
};

TEST_F(WaylandInput, ANativeClientGetsThePointerAndClicksRightBesideTheCat)
{
    host_ = std::make_unique<x11h::Xvfb>(OutputW + Room, OutputH + Room);
    x11h::Display host(host_->Name());
    const auto runtime = temp_ / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // No panel: a window as large as the output is put at the output's corner.
    WriteBytes(temp_ / "weston.ini", "[shell]\npanel-position=none\n");
    const std::string socket = SocketName();
    const auto log = temp_ / "weston.log";
    weston_ = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland",
                                 "--socket=" + socket, "--width=" + std::to_string(OutputW),
                                 "--height=" + std::to_string(OutputH), "--idle-time=0",
                                 "--config=" + (temp_ / "weston.ini").string(), "--log=" + log.string()},
        Process::Env{{"DISPLAY", host_->Name()},
                     {"XDG_RUNTIME_DIR", runtime.string()},
                     {"XDG_CONFIG_HOME", (temp_ / "config").string()},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"WAYLAND_SOCKET", std::nullopt}});
    // Weston takes a free display number for Xwayland and says which.
    std::string display;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::smatch m;
            const std::string text = ReadBytes(log);
            if (!std::regex_search(text, m, std::regex("xserver listening on display (:[0-9]+)"))) return false;
            display = m[1];
            return true;
        },
        20s))
        << WestonLog();
    const auto outputWindow = host.WaitForWindow(OutputTitle, 20s);
    ASSERT_NE(outputWindow, 0u) << "the host's windows:\n" << host.Describe() << WestonLog();
    const auto output = host.Geometry(outputWindow);
    ASSERT_TRUE(output && output->w == OutputW && output->h == OutputH) << host.Describe();

    client_ = std::make_unique<Process>(
        std::vector<std::string>{"stdbuf", "-oL", "weston-eventdemo", "--no-border",
                                 "--width=" + std::to_string(OutputW), "--height=" + std::to_string(OutputH),
                                 "--log-motion", "--log-button"},
        Process::Env{{"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", socket}, {"DISPLAY", std::nullopt}});
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE},
                                         e2e::ProgramInWayland(display, socket, runtime, temp_.path()));

    x11h::Display xw(display);  // weston starts Xwayland for its first X client
    const auto overlay = xw.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << "Xwayland's windows:\n" << xw.Describe() << program_->Stderr() << WestonLog();

    // A new cat may first run to where Xwayland last saw the pointer; then it
    // rests, its window for 2 s within one square and margin. Every window seen
    // is at most that large.
    const int most = Square + 2 * Margin;
    const e2e::Rest rest = e2e::WaitForRest(xw, overlay, 15s);
    const bool rested = rest.rested;
    const x11h::Rect box = rest.box;
    EXPECT_TRUE(rested) << "the cat's window, last seen at " << Str(box);
    EXPECT_LE(rest.largest, most) << "the cat's window grew past its square and margin";

    // Points of the output, where the client's surface lies too, on the host's screen.
    const auto onHost = [&](Point p) { return Point{output->x + p.x, output->y + p.y}; };
    const auto clientLog = [&] { return ClientLog(client_->Stdout()); };
    const auto saw = [&] {
        const std::string out = client_->Stdout();
        const ClientLog l(out);
        const auto g = xw.Geometry(overlay);
        return "the client logged " + std::to_string(l.motions.size()) + " motions and " +
            std::to_string(l.presses.size()) + " presses; the cat's window is " + (g ? Str(*g) : "gone") +
            "\nthe client's stdout (its end):\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0) +
            "the client's stderr:\n" + client_->Stderr() + "the program's stderr:\n" + program_->Stderr();
    };
    // Moves the pointer to p by way of `via` until the client logs a motion
    // there. A pointer that enters a surface tells it where, but that is no motion.
    const auto moveTo = [&](Point p, std::vector<Point> via, std::chrono::milliseconds timeout) {
        const std::size_t mark = clientLog().motions.size();
        via.push_back(p);
        return RepeatUntil(
            [&] {
                for (const Point v : via) {
                    const Point h = onHost(v);
                    host.MovePointer(h.x, h.y);
                }
            },
            [&] { return Has(clientLog().motions, mark, p); }, timeout);
    };
    const auto click = [&](Point p) {
        const std::size_t mark = clientLog().presses.size();
        return RepeatUntil([&] { host.Click(1); }, [&] { return Has(clientLog().presses, mark, p); }, 10s);
    };

    // Far from the cat, coming from outside weston's window: weston learns
    // where the pointer is as it enters, and the client has had time to map.
    const Point centre{box.x + box.w / 2, box.y + box.h / 2};
    const Point far{centre.x < OutputW / 2 ? OutputW - 100 : 100, centre.y < OutputH / 2 ? OutputH - 100 : 100};
    const x11h::Rect hostScreen = host.ScreenRect();
    const Point outside{hostScreen.w - Room / 2 - output->x, hostScreen.h - Room / 2 - output->y};
    const bool entered = moveTo(far, {outside, {far.x + 5, far.y + 5}}, 20s);
    EXPECT_TRUE(entered) << "no motion at " << Str(far) << ", far from the cat; " << saw();
    EXPECT_TRUE(click(far)) << "no press at " << Str(far) << ", far from the cat; " << saw();
    ASSERT_TRUE(rested && entered) << "nothing more to try";

    // Where the cat's square and margin can lie, given every window seen at
    // rest; the points right outside it, on each side, are the client's.
    const x11h::Rect reach{box.Right() - Square - Margin, box.Bottom() - Square - Margin, 2 * (Square + Margin) - box.w,
                           2 * (Square + Margin) - box.h};
    const struct {
        const char* side;
        Point at, from;
    } beside[] = {
        {"left", {reach.x - 1, centre.y}, {reach.x - 8, centre.y}},
        {"right", {reach.Right(), centre.y}, {reach.Right() + 7, centre.y}},
        {"above", {centre.x, reach.y - 1}, {centre.x, reach.y - 8}},
        {"below", {centre.x, reach.Bottom()}, {centre.x, reach.Bottom() + 7}},
    };
    for (const auto& b : beside) {
        SCOPED_TRACE(std::string(b.side) + " of the cat at " + Str(b.at) + ", the cat's square within " + Str(reach));
        EXPECT_TRUE(moveTo(b.at, {b.from}, 10s)) << "no motion; " << saw();
        EXPECT_TRUE(click(b.at)) << "no press; " << saw();
    }

    // Xwayland never had the pointer: the cat did not stir.
    EXPECT_TRUE(StayedAt(xw, overlay, box));

    // Over the cat's own pixels the pointer is Xwayland's: the points above lay
    // beside the cat, as weston places it.
    EXPECT_TRUE(XwaylandHasThePointerOverTheCat(xw, overlay, far, [&](Point p) {
        const Point h = onHost(p);
        host.MovePointer(h.x, h.y);
    })) << saw();

    // The pointer went over X windows and off them again: the note stays said once.
    const std::string err = program_->Stderr();
    const std::string note = TMouse::XWindowsOnlyNote;
    const auto first = err.find(note);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(first, err.rfind(note)) << "said more than once\n" << err;

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << saw();
}

}  // namespace
