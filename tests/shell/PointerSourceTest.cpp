// How the pointer is known: the desktop's own helper first on a Wayland
// session, the window system's own way otherwise, and a note where the cat
// will see the pointer only over X windows.
#include <stdlib.h>

#include <climits>
#include <cmath>

#include <map>
#include <string>
#include <vector>

#include "ShellFixture.h"

namespace {

using Offer = PointerOffer;
using PointerSourceTest = ShellTest;
using Ways = std::vector<std::string>;
// The scripted backend's ways: a helper that another program may take away
// (as KWin's script), one that says what to do where it is missing (as GNOME
// Shell's extension), and the window system's own.
const std::string Going = headless::GoingHelper.Id;
const std::string Telling = headless::TellingHelper.Id;
const std::string Own = headless::OwnPointer.Id;
const std::string& TellingNote = headless::TellingHelper.MissingNote;

// One row of the table. offers scripts what a way answers when asked, and a helper left out of it
// does not open, as the last row shows. asked is the expected order of asking, chosen the way left
// open, and notes what the user is told.
struct Desktop {
    const char* name;
    bool wayland;
    std::map<std::string, Offer> offers;
    Ways asked;
    std::string chosen;
    std::vector<std::string> notes;
};

TEST_F(PointerSourceTest, EachDesktopGetsTheFirstWayThatOpensAndANoteWhereTheCatIsHalfBlind)
{
    // The X11 row offers a helper that would open and still expects only Own to be asked, so
    // helpers are passed over outside a Wayland session. In the GNOME row without its extension
    // the helper's own note takes the place of the general one; the two are not both given.
    const std::vector<Desktop> desktops = {
        {"X11 session", false, {{Going, Offer::Opened}}, {Own}, Own, {}},
        {"KDE Wayland", true, {{Going, Offer::Opened}}, {Going}, Going, {}},
        {"GNOME Wayland with the extension", true, {{Telling, Offer::Opened}}, {Going, Telling}, Telling, {}},
        {"GNOME Wayland without it",
         true,
         {{Telling, Offer::HelperMissing}},
         {Going, Telling, Own},
         Own,
         {TellingNote}},
        {"sway or weston", true, {}, {Going, Telling, Own}, Own, {TMouse::XWindowsOnlyNote}},
    };
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.name);
        headless::Reset();
        // Has to come before the first CursorPos, since that call is what chooses the way and so
        // reads the kind of session.
        if (d.wayland) setenv("XDG_SESSION_TYPE", "wayland", 1);
        for (const auto& [kind, offer] : d.offers)
            headless::SetPointerOffer(kind, offer);
        headless::SetCursorPos({70, 80});
        EXPECT_EQ(Mouse.CursorPos(), (TPoint{70, 80}));
        // The second read has to use the way already open. A new round of asking would double the
        // list compared with d.asked below.
        EXPECT_EQ(Mouse.CursorPos(), (TPoint{70, 80}));
        EXPECT_EQ(headless::PointerAsks(), d.asked) << "each way is asked for once, in order";
        EXPECT_EQ(Mouse.Way(), d.chosen);
        EXPECT_EQ(headless::Notes(), d.notes);
        // The environment belongs to the whole process, so a value left behind would turn later
        // tests into Wayland sessions.
        unsetenv("XDG_SESSION_TYPE");
    }
}

TEST_F(PointerSourceTest, TheBackendsOrderIsTheOrderTriedAndABackendWithoutHelpersStillSaysWhatItCannotSee)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // Telling now stands before Going and both would open, so Going must not be asked at all: the
    // search ends at the first way that opens.
    headless::SetPointerWays({headless::TellingHelper, headless::GoingHelper, headless::OwnPointer});
    headless::SetPointerOffer(Going, Offer::Opened);
    headless::SetPointerOffer(Telling, Offer::Opened);
    Mouse.Open();
    EXPECT_EQ(headless::PointerAsks(), Ways{Telling});
    EXPECT_EQ(Mouse.Way(), Telling);

    // The session type set above still holds after this, which the second half needs: with Own as
    // the only way, the general note is due just because the session is Wayland.
    headless::Reset();
    headless::SetPointerWays({headless::OwnPointer});
    Mouse.Open();
    EXPECT_EQ(headless::PointerAsks(), Ways{Own});
    EXPECT_EQ(Mouse.Way(), Own);
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{TMouse::XWindowsOnlyNote});
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, AWaylandDisplayAloneMakesItAWaylandSession)
{
    // Needs an environment that names no Wayland session or display at this point.
    EXPECT_FALSE(WaylandSession());
    setenv("WAYLAND_DISPLAY", "", 1);
    EXPECT_FALSE(WaylandSession()) << "set but empty";
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_FALSE(WaylandSession());
    // The session type still says x11 here, so a display name that is not empty is enough by
    // itself and outweighs it.
    setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_TRUE(WaylandSession());
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, TheWayChosenIsLetGoAtShutdownAndChosenAgainAfter)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Going, Offer::Opened);
    Mouse.CursorPos();
    // Tearing the forms down also closes the pointer's way. The next CursorPos then starts a new
    // round, which is why Going appears twice in the list.
    Application.DestroyForms();
    EXPECT_EQ(Mouse.Way(), std::nullopt);
    Mouse.CursorPos();
    EXPECT_EQ(headless::PointerAsks(), (Ways{Going, Going}));
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, AHelperThatWasMissingIsTakenOnceItComesAndTheNoteIsNotRepeated)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Telling, Offer::HelperMissing);
    CreateOverlay();
    Application.Run();
    ASSERT_EQ(Mouse.Way(), Own);
    const auto asked = [] { return headless::PointerAsks().size(); };
    // Counts are compared with this one, because the start has already asked a full round: Going,
    // Telling and Own.
    const std::size_t atStart = asked();
    headless::Tick();
    // A full round would add three asks. A tick adds just one while a helper is missing, and Own
    // stays open meanwhile, so the cat does not lose the pointer.
    EXPECT_EQ(asked(), atStart + 1) << "still missing: asked again, and the X11 way kept";
    EXPECT_EQ(Mouse.Way(), Own);
    headless::SetPointerOffer(Telling, Offer::Opened);
    headless::SetCursorPos({300, 200});
    headless::Tick();
    EXPECT_EQ(Mouse.Way(), Telling);
    EXPECT_EQ(headless::PointerAsks().back(), Telling);
    // Three more ticks leave the count at atStart + 2, one ask for each of the two ticks before
    // the helper was taken.
    headless::Tick(3);
    EXPECT_EQ(asked(), atStart + 2) << "taken: no more asking";
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{300, 200}));
    EXPECT_EQ(headless::Notes(), (std::vector<std::string>{TellingNote}));
    unsetenv("XDG_SESSION_TYPE");
}

TEST_F(PointerSourceTest, AHelperThatWentIsOpenedAgainUntilItOpens)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Going, Offer::Opened);
    CreateOverlay();
    Application.Run();
    headless::SetCursorPos({300, 200});
    ASSERT_EQ(Mouse.CursorPos(), (TPoint{300, 200}));
    ASSERT_EQ(headless::PointerAsks(), (Ways{Going}));
    headless::Tick(2);
    EXPECT_EQ(headless::PointerAsks().size(), 1u) << "still there: not opened again";

    // Another program takes it away, and the desktop cannot give it back at once.
    headless::HelpersGo();
    // Set before the tick, or that tick would open the helper again at once and the time with no
    // way open could not be seen.
    headless::SetPointerOffer(Going, Offer::Absent);
    headless::Tick();
    // A helper that was open and went is asked for by itself. The tick does not fall back to
    // Telling or Own, so Way is not swapped for one that sees less.
    EXPECT_EQ(headless::PointerAsks(), (Ways{Going, Going}));
    // The pointer moves while no way is open. CursorPos gives the old place and does not ask for a
    // way itself; the next ask comes with the tick, which brings the count from two to three.
    headless::SetCursorPos({500, 100});
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{300, 200})) << "none open: where it was last seen";
    headless::SetPointerOffer(Going, Offer::Opened);
    headless::Tick();
    EXPECT_EQ(headless::PointerAsks().size(), 3u);
    EXPECT_EQ(Mouse.Way(), Going);
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{500, 100}));
    headless::Tick(3);
    EXPECT_EQ(headless::PointerAsks().size(), 3u) << "the new one is there: no more asking";
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{}) << "the cat was never half blind for good";

    // While nobody sees the session nothing is asked; once someone does, it is.
    Application.SessionChanged(TApplication::SessionEvent::Locked);
    // With no timer running there is no tick, and so no ask, until the session is unlocked.
    EXPECT_EQ(headless::RunningTimers(), 0);
    // The helper goes during the lock. The count is still three then, and the first tick after
    // unlocking makes it four.
    headless::HelpersGo();
    Application.SessionChanged(TApplication::SessionEvent::Unlocked);
    headless::Tick();
    EXPECT_EQ(headless::PointerAsks().size(), 4u);
    EXPECT_EQ(Mouse.Way(), Going);
    unsetenv("XDG_SESSION_TYPE");
}

// The place is taken relative to the layout's origin, multiplied by root size over logical size on
// each axis, and rounded to the nearest pixel. A place outside the layout is scaled in the same
// way and not clamped to it.
TEST_F(PointerSourceTest, AHelpersLogicalPlaceIsMappedToTheRootThroughTheRatioOfTheirSizes)
{
    struct Case {
        const char* name;
        LogicalLayout layout;
        double x, y;
        TPoint root;
    };
    // At scale 1.5, 700.5 * 1920 / 1280 = 1050.75 gives 1051, and 300.25 * 1.5 = 450.375 gives
    // 450. With the origin at -1280,200 the offset is 700,300, and doubling gives 1400,600. Where
    // a size is zero, negative or not a number the ratio falls back to 1. A result too large for
    // int stops at its limits, and a coordinate that is not a number becomes 0 while the other
    // axis is still mapped.
    const Case cases[] = {
        {"scale 1", {0, 0, 1920, 1080, 1920, 1080}, 700, 300, {700, 300}},
        {"scale 2, X programs scale themselves", {0, 0, 1280, 800, 2560, 1600}, 700, 300, {1400, 600}},
        {"scale 2, the desktop scales them", {0, 0, 1280, 800, 1280, 800}, 700, 300, {700, 300}},
        {"scale 1.5", {0, 0, 1280, 720, 1920, 1080}, 700, 300, {1050, 450}},
        {"scale 1.5, a fraction told", {0, 0, 1280, 720, 1920, 1080}, 700.5, 300.25, {1051, 450}},
        {"scale 1.5, logical size rounded up", {0, 0, 1707, 1067, 2560, 1600}, 1706, 1066, {2559, 1599}},
        {"the far corner", {0, 0, 1280, 800, 2560, 1600}, 1280, 800, {2560, 1600}},
        {"an origin not at 0,0", {-1280, 200, 2560, 800, 5120, 1600}, -1280 + 700, 200 + 300, {1400, 600}},
        {"a place off the layout, beyond it", {0, 0, 1280, 800, 2560, 1600}, -10, 900, {-20, 1800}},
        {"not told yet: a unit is a pixel", {0, 0, 0, 0, 2560, 1600}, 700, 300, {700, 300}},
        {"no root known", {0, 0, 1280, 800, 0, 0}, 700, 300, {700, 300}},
        {"nonsense told", {0, 0, -1280, std::nan(""), 2560, 1600}, 700, 300, {700, 300}},
        {"a place too far for an int", {0, 0, 1, 1, 2560, 1600}, 1e12, -1e12, {INT_MAX, INT_MIN}},
        {"a place that is not a number", {0, 0, 1280, 800, 2560, 1600}, std::nan(""), 300, {0, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogicalToRoot(c.layout, c.x, c.y), c.root);
    }
}

TEST_F(PointerSourceTest, ARatioThatChangesMovesTheSameLogicalPlace)
{
    // The user changes the scale from 2 to 1.5 with the pointer still: the
    // helper tells its new bounds, X its new root, in either order.
    LogicalLayout layout{0, 0, 1280, 800, 2560, 1600};
    EXPECT_EQ(LogicalToRoot(layout, 640, 400), (TPoint{1280, 800}));
    // The logical size 1707 x 1067 is 2560 / 1.5 and 1600 / 1.5 rounded up, so the ratio is
    // slightly under 1.5: 853 * 2560 / 1707 = 1279.25, which gives 1279.
    layout.Width = 1707;
    layout.Height = 1067;
    EXPECT_EQ(LogicalToRoot(layout, 853, 533), (TPoint{1279, 799})) << "new bounds told first, the root the same";
    // Now 853 * 3840 / 1707 = 1918.875 gives 1919. No ratio is kept between calls, so either half
    // of the change may come first.
    layout.RootWidth = 3840;
    layout.RootHeight = 2400;
    EXPECT_EQ(LogicalToRoot(layout, 853, 533), (TPoint{1919, 1199}));
    layout = {0, 0, 2560, 1600, 2560, 1600};
    EXPECT_EQ(LogicalToRoot(layout, 640, 400), (TPoint{640, 400})) << "back to scale 1";
}

TEST_F(PointerSourceTest, WhatTheDesktopSaysOfAHelperThatIsNotOnTellsWhichWayItIsMissing)
{
    struct Case {
        const char* name;
        HelperSaid said;
        PointerOffer offer;
    };
    // Known is looked at first: a known helper that is not off counts as missing even when
    // installed, and Installed matters only for an unknown one. Changeable is true unless a row
    // says otherwise, so the first row can offer to turn the helper on.
    const Case cases[] = {
        {"known and off", {.Known = true, .Off = true}, PointerOffer::HelperOff},
        {"known and off, but the user may not turn it on",
         {.Known = true, .Off = true, .Changeable = false},
         PointerOffer::HelperMissing},
        {"known, not off (in error, or out of date)", {.Known = true, .Installed = true}, PointerOffer::HelperMissing},
        {"unknown, installed since the desktop started", {.Installed = true}, PointerOffer::HelperUnseen},
        {"unknown and not installed", {}, PointerOffer::HelperMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MissingHelperOffer(c.said), c.offer);
    }
}

// What each way of missing the helper offers, with and without a notification
// service: a notification once a start where one runs, the note otherwise.
TEST_F(PointerSourceTest, AMissingHelperIsOfferedOnceInANotificationWhereOneIsShownAndNotedWhereNot)
{
    struct Case {
        const char* name;
        Offer offer;
        bool notifications;
        std::vector<std::string> notices;  // text, then action, for each
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"off", Offer::HelperOff, true, {headless::TellingHelper.OffNotice, headless::TellingHelper.OnAction}, {}},
        {"installed after log-in", Offer::HelperUnseen, true, {headless::TellingHelper.UnseenNotice, ""}, {}},
        {"not installed", Offer::HelperMissing, true, {}, {TellingNote}},
        {"off, no notifications", Offer::HelperOff, false, {}, {TellingNote}},
        {"installed after log-in, no notifications", Offer::HelperUnseen, false, {}, {TellingNote}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Reset();
        setenv("XDG_SESSION_TYPE", "wayland", 1);
        headless::SetPointerOffer(Telling, c.offer);
        // Both the offer and the notification service have to be scripted before the overlay
        // starts, since the start is when the user is told.
        headless::SetNotifications(c.notifications);
        CreateOverlay();
        Application.Run();
        headless::Tick(3);  // asked again, and not offered again
        // Text and action are laid flat in one list, two entries for each notice, so a second
        // notice would show as two entries too many.
        std::vector<std::string> notices;
        for (const auto& n : headless::Notices()) {
            notices.push_back(n.Text);
            notices.push_back(n.Action);
        }
        EXPECT_EQ(notices, c.notices);
        // A notice replaces the note; a row never expects both. A helper that is not installed
        // gets the note even where notifications work.
        EXPECT_EQ(headless::Notes(), c.notes);
        EXPECT_EQ(Mouse.Way(), Own);
        EXPECT_TRUE(headless::HelpersTurnedOn().empty()) << "nothing is turned on unasked";
        Application.DestroyForms();
        unsetenv("XDG_SESSION_TYPE");
    }
}

TEST_F(PointerSourceTest, TheNotificationsActionTurnsTheHelperOnAndItIsTakenAtOnce)
{
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    headless::SetPointerOffer(Telling, Offer::HelperOff);
    headless::SetCursorPos({300, 200});
    CreateOverlay();
    Application.Run();
    ASSERT_EQ(headless::Notices().size(), 1u);
    // Asks made by the start are left out of the checks below by counting from here.
    const std::size_t asked = headless::PointerAsks().size();

    // The desktop refuses: nothing changes, and the asking goes on.
    headless::SetHelperTurnsOn(false);
    headless::Notices()[0].OnAction();
    // The attempt is recorded although the desktop refused it. The refusal leads to no ask, so the
    // count stays at asked.
    EXPECT_EQ(headless::HelpersTurnedOn(), (Ways{Telling}));
    EXPECT_EQ(Mouse.Way(), Own);
    EXPECT_EQ(headless::PointerAsks().size(), asked);

    headless::SetHelperTurnsOn(true);
    headless::Notices()[0].OnAction();
    EXPECT_EQ(Mouse.Way(), Telling) << "taken without waiting for the next ask";
    EXPECT_EQ(headless::PointerAsks().size(), asked + 1);
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{300, 200}));
    // Taken once more (the service told of the click and of the button): nothing more.
    headless::Notices()[0].OnAction();
    // The third action reaches a helper that is already open: it is not turned on again, so the
    // list stays at two, the refused attempt and the one that worked.
    headless::Tick(3);
    EXPECT_EQ(headless::HelpersTurnedOn().size(), 2u);
    EXPECT_EQ(headless::PointerAsks().size(), asked + 1);
    EXPECT_EQ(headless::Notices().size(), 1u);
    EXPECT_TRUE(headless::Notes().empty());
    unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
