// A sway session: the program runs through sway's Xwayland, where it sees the
// pointer only over X windows and says so once. A native Wayland client
// covering the output logs what its pointer does, moved by a pointer device
// of the test's own; right beside the cat's window the client keeps the
// pointer and its clicks. No tray and no session bus run, as in a bare sway:
// the launcher's actions still reach the running cat.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SwaySession.h"
#include "WevLog.h"
#include "platform/forms.h"
#include "platform/qt/PointerWays.h"
#include "tests/e2e-x11/WaylandEnv.h"
#include "tests/e2e-x11/WaylandScene.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

using e2e::Has;
using e2e::Margin;
using e2e::Point;
using e2e::Square;
using e2e::StayedAt;
using e2e::Str;
using e2e::XwaylandHasThePointerOverTheCat;

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class Sway : public ::testing::Test {
protected:
    void SetUp() override { session_ = std::make_unique<e2e::SwaySession>(temp_.path()); }

    // The program and the clients end before sway; a polite end lets sway
    // remove its sockets and Xwayland's lock file.
    void TearDown() override
    {
        program_.reset();
        client_.reset();
        pointer_.reset();
        if (session_ && !session_->Stop()) ADD_FAILURE() << "sway did not end on SIGTERM\n" << session_->Log();
        session_.reset();
    }

    // The program's environment in this session, as a sway session sets it.
    Process::Env ProgramEnv() const
    {
        auto env =
            e2e::ProgramInWayland(session_->XDisplay(), session_->WaylandSocket(), session_->Runtime(), temp_.path());
        env["XDG_CURRENT_DESKTOP"] = "sway";
        return env;
    }

    std::string Saw() const
    {
        return (program_ ? "the program's stderr:\n" + program_->Stderr() : std::string()) + "sway's stderr:\n" +
            session_->Log();
    }

    TestDir temp_{"miaulet-sway"};
    std::unique_ptr<e2e::SwaySession> session_;
    std::unique_ptr<e2e::VirtualPointer> pointer_;
    std::unique_ptr<Process> client_, program_;
};

TEST_F(Sway, TheCatShowsANativeClientBesideItKeepsThePointerAndTheNoteIsSaidOnce)
{
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE}, ProgramEnv());
    x11h::Display xw(session_->XDisplay());
    const auto overlay = xw.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << "Xwayland's windows:\n" << xw.Describe() << Saw();
    EXPECT_TRUE(WaitFor([&] { return !xw.ShapeRects(overlay, x11h::ShapeKind::Bounding).empty(); }, 10s))
        << "the cat is not drawn\n"
        << Saw();

    // Xwayland's screen is sway's whole output layout; the client, the only
    // tiled window and without borders, covers it from its corner.
    const x11h::Rect screen = xw.ScreenRect();
    pointer_ = std::make_unique<e2e::VirtualPointer>(*session_, screen.w, screen.h);
    client_ = std::make_unique<Process>(std::vector<std::string>{"stdbuf", "-oL", "wev", "-f", "wl_pointer"},
                                        session_->ClientEnv());

    // A new cat may first run to where Xwayland last saw the pointer; then it
    // rests, its window for 2 s within one square and margin. Every window seen
    // is at most that large.
    const int most = Square + 2 * Margin;
    const e2e::Rest rest = e2e::WaitForRest(xw, overlay, 15s);
    const bool rested = rest.rested;
    const x11h::Rect box = rest.box;
    EXPECT_TRUE(rested) << "the cat's window, last seen at " << Str(box);
    EXPECT_LE(rest.largest, most) << "the cat's window grew past its square and margin";

    const auto clientLog = [&] { return e2e::WevLog(client_->Stdout()); };
    const auto saw = [&] {
        const std::string out = client_->Stdout();
        const e2e::WevLog l(out);
        const auto g = xw.Geometry(overlay);
        return "the client logged " + std::to_string(l.motions.size()) + " motions and " +
            std::to_string(l.presses.size()) + " presses; the cat's window is " + (g ? Str(*g) : "gone") +
            "\nthe client's stdout (its end):\n" + out.substr(out.size() > 2000 ? out.size() - 2000 : 0) +
            "the client's stderr:\n" + client_->Stderr() + Saw();
    };
    // Moves the pointer to p by way of `via` until the client logs a motion there.
    const auto moveTo = [&](Point p, std::vector<Point> via, std::chrono::milliseconds timeout) {
        const std::size_t mark = clientLog().motions.size();
        via.push_back(p);
        return RepeatUntil(
            [&] {
                for (const Point v : via)
                    pointer_->MoveTo(v.x, v.y);
            },
            [&] { return Has(clientLog().motions, mark, p); }, timeout);
    };
    const auto click = [&](Point p) {
        const std::size_t mark = clientLog().presses.size();
        return RepeatUntil([&] { pointer_->Click(BTN_LEFT); }, [&] { return Has(clientLog().presses, mark, p); }, 10s);
    };

    // Far from the cat first: the client has had time to map and take the pointer.
    const Point centre{box.x + box.w / 2, box.y + box.h / 2};
    const Point far{centre.x < screen.w / 2 ? screen.w - 100 : 100, centre.y < screen.h / 2 ? screen.h - 100 : 100};
    const bool entered = moveTo(far, {{far.x + 5, far.y + 5}}, 20s);
    EXPECT_TRUE(entered) << "no motion at " << Str(far) << ", far from the cat; " << saw();
    EXPECT_TRUE(click(far)) << "no press at " << Str(far) << ", far from the cat; " << saw();
    ASSERT_TRUE(rested && entered) << "nothing more to try";

    // Right outside every window the cat had at rest, on each side that lies
    // on the screen.
    const struct {
        const char* side;
        Point at, from;
    } beside[] = {
        {"left", {box.x - 1, centre.y}, {box.x - 8, centre.y}},
        {"right", {box.Right(), centre.y}, {box.Right() + 7, centre.y}},
        {"above", {centre.x, box.y - 1}, {centre.x, box.y - 8}},
        {"below", {centre.x, box.Bottom()}, {centre.x, box.Bottom() + 7}},
    };
    int tried = 0;
    for (const auto& b : beside) {
        if (!screen.Contains(b.from.x, b.from.y)) continue;
        ++tried;
        SCOPED_TRACE(std::string(b.side) + " of the cat at " + Str(b.at) + ", the cat's windows within " + Str(box));
        EXPECT_TRUE(moveTo(b.at, {b.from}, 10s)) << "no motion; " << saw();
        EXPECT_TRUE(click(b.at)) << "no press; " << saw();
    }
    EXPECT_GE(tried, 2) << "the cat rests in a corner at " << Str(box);

    // Xwayland never had the pointer: the cat did not stir.
    EXPECT_TRUE(StayedAt(xw, overlay, box));

    // Over the cat's own pixels the pointer is Xwayland's: the points above lay
    // beside the cat's window, not beside where sway has it.
    EXPECT_TRUE(XwaylandHasThePointerOverTheCat(xw, overlay, far, [&](Point p) { pointer_->MoveTo(p.x, p.y); }))
        << saw();

    // Said once, whatever the pointer did since the start.
    const std::string err = program_->Stderr();
    EXPECT_EQ(Count(err, TMouse::XWindowsOnlyNote), 1u) << err;
    EXPECT_EQ(Count(err, qtshell::GnomeExtensionNote), 0u) << err;

    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0) << saw();
}

// The launcher's About and Quit, in a session with no tray: no tray host holds
// the X tray's selection and no session bus runs.
TEST_F(Sway, TheLaunchersAboutAndQuitReachTheRunningCatWithNoTray)
{
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE}, ProgramEnv());
    x11h::Display xw(session_->XDisplay());
    const auto overlay = xw.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << "Xwayland's windows:\n" << xw.Describe() << Saw();
    ASSERT_EQ(xw.SelectionOwner("_NET_SYSTEM_TRAY_S0"), 0u) << "a tray runs";
    const auto cats = [&] {
        return xw.FindAll([&](x11h::WindowId w) { return xw.WmClassName(w) == "miaulet" && xw.Title(w) == "Miaulet"; });
    };

    Process about({MIAULET_EXE, "--about"}, ProgramEnv());
    EXPECT_EQ(about.Wait(10s), 0) << about.Stderr();
    const auto dialog = xw.WaitForWindow("About Miaulet", 10s);
    ASSERT_NE(dialog, 0u) << "no About box; Xwayland's windows:\n" << xw.Describe() << Saw();
    EXPECT_EQ(cats(), std::vector<x11h::WindowId>{overlay}) << "one cat; Xwayland's windows:\n" << xw.Describe();
    EXPECT_TRUE(program_->Running());

    // Closed as sway closes a window, so that Quit is not met by an open dialog.
    EXPECT_TRUE(RepeatUntil([&] { session_->Msg({"[title=\"^About Miaulet$\"] kill"}); },
                            [&] { return !xw.Viewable(dialog); }, 10s))
        << "the About box stays; Xwayland's windows:\n"
        << xw.Describe() << Saw();

    Process quit({MIAULET_EXE, "--quit"}, ProgramEnv());
    EXPECT_EQ(quit.Wait(10s), 0) << quit.Stderr();
    EXPECT_EQ(program_->Wait(10s), 0) << "the running cat ends as Exit ends it\n" << Saw();
    EXPECT_TRUE(cats().empty()) << "Xwayland's windows:\n" << xw.Describe();
}

// With HideOverFullScreen=1 the cat steps aside while sway shows the focused
// native window full-screen, and is back once it does not.
TEST_F(Sway, OverANativeWindowInFullScreenTheCatStepsAside)
{
    const auto folder = temp_.path() / "config" / "miaulet";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "miaulet.ini") << "[Settings]\nHideOverFullScreen=1\n";
    auto env = ProgramEnv();
    env["SWAYSOCK"] = session_->SwaySocket();
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE}, env);
    x11h::Display xw(session_->XDisplay());
    const auto overlay = xw.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << "Xwayland's windows:\n" << xw.Describe() << Saw();
    const auto shown = [&] {
        return xw.Viewable(overlay) && !xw.ShapeRects(overlay, x11h::ShapeKind::Bounding).empty();
    };
    ASSERT_TRUE(WaitFor(shown, 10s)) << "the cat is not drawn\n" << Saw();

    // A native window, which sway focuses as it maps it, made full-screen.
    client_ = std::make_unique<Process>(std::vector<std::string>{"wev"}, session_->ClientEnv());
    EXPECT_TRUE(RepeatUntil([&] { session_->Msg({"[app_id=\"wev\"] fullscreen enable"}); }, [&] { return !shown(); },
                            20s))
        << "the cat still shows over the full-screen window\n"
        << Saw();
    EXPECT_TRUE(RepeatUntil([&] { session_->Msg({"[app_id=\"wev\"] fullscreen disable"}); }, shown, 20s))
        << "the cat did not come back\n"
        << Saw();
    EXPECT_EQ(Count(program_->Stderr(), TApplication::NoFrontWindowNote), 0u) << Saw();
}

}  // namespace
