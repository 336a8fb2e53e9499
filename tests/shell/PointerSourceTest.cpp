// How the pointer is known: the desktop's own helper first on a Wayland
// session, the window system's own way otherwise, and a note where the cat
// will see the pointer only over X windows.
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "ShellFixture.h"

namespace {

using Kind = PointerKind;
using Offer = PointerOffer;
using PointerSourceTest = ShellTest;

// One row of the table: what each way of reading the pointer answers on that desktop, and what
// must follow. A way with no entry in offers does not open and brings no note of its own. asked is
// compared in order.
struct Desktop {
    const char* name;
    bool wayland;
    std::map<Kind, Offer> offers;
    std::vector<Kind> asked;
    Kind chosen;
    std::vector<std::string> notes;
};

TEST_F(PointerSourceTest, EachDesktopGetsTheFirstWayThatOpensAndANoteWhereTheCatIsHalfBlind)
{
    const std::vector<Desktop> desktops = {
        {"X11 session", false, {{Kind::KWinScript, Offer::Opened}}, {Kind::Native}, Kind::Native, {}},
        {"KDE Wayland", true, {{Kind::KWinScript, Offer::Opened}}, {Kind::KWinScript}, Kind::KWinScript, {}},
        {"GNOME Wayland with the extension",
         true,
         {{Kind::GnomeShellExtension, Offer::Opened}},
         {Kind::KWinScript, Kind::GnomeShellExtension},
         Kind::GnomeShellExtension,
         {}},
        {"GNOME Wayland without it",
         true,
         {{Kind::GnomeShellExtension, Offer::HelperMissing}},
         {Kind::KWinScript, Kind::GnomeShellExtension, Kind::Native},
         Kind::Native,
         {TMouse::GnomeExtensionNote}},
        {"sway or weston",
         true,
         {},
         {Kind::KWinScript, Kind::GnomeShellExtension, Kind::Native},
         Kind::Native,
         {TMouse::XWindowsOnlyNote}},
    };
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        // The choice of a way outlasts the call that made it, so each row has to start from a
        // reset or it would inherit the previous row's way.
        headless::Reset();
        if (d.wayland) setenv("XDG_SESSION_TYPE", "wayland", 1);
        for (const auto& [kind, offer] : d.offers)
            headless::SetPointerOffer(kind, offer);
        headless::SetCursorPos({70, 80});
        EXPECT_EQ(Mouse.CursorPos(), (TPoint{70, 80}));
        // The first read makes the choice and the second must reuse it; a second round of asking
        // would double the list compared below.
        EXPECT_EQ(Mouse.CursorPos(), (TPoint{70, 80}));
        EXPECT_EQ(headless::PointerAsks(), d.asked) << "each way is asked for once, in order";
        EXPECT_EQ(Mouse.Kind(), d.chosen);
        EXPECT_EQ(headless::Notes(), d.notes);
        // The environment belongs to the whole process, so a value left set would reach later
        // tests.
        unsetenv("XDG_SESSION_TYPE");
    }
}

TEST_F(PointerSourceTest, AWaylandDisplayAloneMakesItAWaylandSession)
{
    // Holds only while neither variable points to Wayland, so this test needs them unset at its
    // start.
    EXPECT_FALSE(WaylandSession());
    setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(WaylandSession()) << "set but empty";
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_FALSE(WaylandSession());
    // A display that is set and not empty decides it, even with the session type still saying x11.
    setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_TRUE(WaylandSession());
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, TheWayChosenIsLetGoAtShutdownAndChosenAgainAfter)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Kind::KWinScript, Offer::Opened);
    Mouse.CursorPos();
    // No form was created here: DestroyForms lets the pointer's way go regardless. The next read
    // then asks from the start, which gives KWinScript twice in the list.
    Application.DestroyForms();
    EXPECT_EQ(Mouse.Kind(), std::nullopt);
    Mouse.CursorPos();
    EXPECT_EQ(headless::PointerAsks(), (std::vector<Kind>{Kind::KWinScript, Kind::KWinScript}));
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, AHelperThatWasMissingIsTakenOnceItComesAndTheNoteIsNotRepeated)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Kind::GnomeShellExtension, Offer::HelperMissing);
    CreateOverlay();
    Application.Run();
    ASSERT_EQ(Mouse.Kind(), Kind::Native);
    // Asks are counted from a starting point, so the test does not depend on how many the start
    // itself needed.
    const auto asked = [] { return headless::PointerAsks().size(); };
    const std::size_t atStart = asked();
    headless::Tick();
    EXPECT_EQ(asked(), atStart + 1) << "still missing: asked again, and the X11 way kept";
    EXPECT_EQ(Mouse.Kind(), Kind::Native);
    headless::SetPointerOffer(Kind::GnomeShellExtension, Offer::Opened);
    headless::SetCursorPos({300, 200});
    // This tick makes the second ask since atStart, finds the helper and switches over. The three
    // ticks after it add none, so the total stays at atStart + 2.
    headless::Tick();
    EXPECT_EQ(Mouse.Kind(), Kind::GnomeShellExtension);
    EXPECT_EQ(headless::PointerAsks().back(), Kind::GnomeShellExtension);
    headless::Tick(3);
    EXPECT_EQ(asked(), atStart + 2) << "taken: no more asking";
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{300, 200}));
    EXPECT_EQ(headless::Notes(), (std::vector<std::string>{TMouse::GnomeExtensionNote}));
    unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
