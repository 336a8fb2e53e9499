// The pointer out of reach, and a session nobody sees.
#include <tuple>

#include "ShellFixture.h"

namespace {

using Ev = TApplication::SessionEvent;
using headless::Events;
using SessionTest = ShellTest;

TPoint CatAt(const CatActor& cat) { return {cat.x, cat.y}; }
// Where the cat is and how far along its state: what a tick advances.
std::tuple<int, int, CatState, int> Moment(const CatActor& cat) { return {cat.x, cat.y, cat.state, cat.stateCount}; }

// The checks run in order, each building on the last place seen. Before the pointer has been seen,
// the answer is half the screen, 1024 / 2 by 768 / 2.
TEST_F(SessionTest, APointerTheSystemCannotLocateIsWhereItWasLastSeen)
{
    headless::SetScreenSize(1024, 768);
    headless::SetCursorUnknown();
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{512, 384})) << "never seen: the screen's centre, not its corner";
    headless::SetCursorPos({800, 600});
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{800, 600}));
    headless::SetCursorUnknown();
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{800, 600}));
    // Asking again while the pointer is still lost must give the same answer, so a fallback must
    // not wear off after one use.
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{800, 600}));
    headless::SetCursorPos({3, 4});
    EXPECT_EQ(Mouse.CursorPos(), (TPoint{3, 4}));
}

TEST_F(SessionTest, TheCatKeepsChasingThePointsLastPlaceWhileItCannotBeLocated)
{
    // Two runs from the same start: one sees the pointer all along, the other
    // loses it after the first tick. Both cats take the same path.
    std::vector<TPoint> paths[2];
    for (int lose = 0; lose < 2; ++lose) {
        // Both runs share the global backend and form, so the second needs its own reset to start
        // from the same state as the first.
        headless::Reset();
        CreateOverlay();
        Application.Run();
        headless::SetCursorPos({900, 700});
        // Both runs take this tick with the pointer in sight, which makes 900, 700 the last place
        // seen in the run that then loses it.
        headless::Tick();
        if (lose) headless::SetCursorUnknown();
        for (int i = 0; i < 20; ++i) {
            headless::Tick();
            paths[lose].push_back(CatAt(Cat()));
        }
    }
    EXPECT_EQ(paths[1], paths[0]);
    // Two cats that never moved would also have equal paths, so the first and last positions must
    // differ.
    EXPECT_NE(paths[0].front(), paths[0].back()) << "the cat ran at all";
}

TEST_F(SessionTest, TheTickPausesWhileNobodySeesTheSessionAndGoesOnWhereItStopped)
{
    struct Case {
        const char* what;
        std::vector<Ev> pause;   // after these, paused
        std::vector<Ev> resume;  // after these as well, running
        std::vector<Ev> stillPaused{};
    };
    const Case cases[] = {
        {"locked", {Ev::Locked}, {Ev::Unlocked}},
        {"display off", {Ev::DisplayOff}, {Ev::DisplayOn}},
        {"disconnected", {Ev::Disconnected}, {Ev::Connected}},
        {"locked, then disconnected", {Ev::Locked, Ev::Disconnected}, {Ev::Unlocked}, {Ev::Connected}},
        {"display off on the lock screen", {Ev::Locked, Ev::DisplayOff}, {Ev::DisplayOn}, {Ev::Unlocked}},
        {"told twice", {Ev::Locked, Ev::Locked}, {Ev::Unlocked}},
        {"the screen saver on", {Ev::ScreenSaverOn}, {Ev::ScreenSaverOff}},
        {"locked under the screen saver", {Ev::Locked, Ev::ScreenSaverOn}, {Ev::ScreenSaverOff}, {Ev::Unlocked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        TForm1& w = CreateOverlay();
        Application.Run();
        int changes = 0;
        const TNotifyEvent form = Application.OnPauseChange;
        Application.OnPauseChange = [&](TObject* s) {
            ++changes;
            form(s);
        };
        headless::SetCursorPos({900, 700});
        headless::Tick(2);
        for (Ev e : c.pause)
            Application.SessionChanged(e);
        EXPECT_TRUE(Application.Paused());
        EXPECT_FALSE(w.Timer1.Enabled);
        const auto stopped = Moment(Cat());
        headless::ClearInvalidations();
        headless::Tick(10);
        EXPECT_EQ(Moment(Cat()), stopped);
        EXPECT_TRUE(headless::Invalidations().empty()) << "nothing is painted while paused";

        for (Ev e : c.stillPaused)
            Application.SessionChanged(e);
        for (Ev e : c.resume) {
            EXPECT_TRUE(Application.Paused());
            Application.SessionChanged(e);
        }
        EXPECT_FALSE(Application.Paused());
        EXPECT_TRUE(w.Timer1.Enabled);
        EXPECT_EQ(changes, 2) << "one pause, one resume";
        EXPECT_EQ(Moment(Cat()), stopped) << "resumes where it stopped";
        headless::Tick();
        EXPECT_NE(Moment(Cat()), stopped);
    }
}

// No tray, and GNOME's helper missing on a Wayland session: the icon is offered
// every second and the helper asked for every five, but not while paused.
TEST_F(SessionTest, WhilePausedNothingWakesTheProgramAndOnceResumedTheOffersGoOn)
{
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    headless::SetPointerOffer(headless::TellingHelper.Id, PointerOffer::HelperMissing);
    headless::SetTrayHost(false);
    TForm1& w = CreateOverlay();
    Application.Run();
    EXPECT_EQ(headless::RunningTimers(), 3) << "the tick, the tray's offers, the helper's asking";
    headless::ClearEvents();
    Application.SessionChanged(Ev::Locked);
    EXPECT_EQ(headless::RunningTimers(), 0);
    const auto asks = headless::PointerAsks().size();
    headless::Tick(10);
    EXPECT_TRUE(Events().empty()) << "the icon was offered while paused";
    EXPECT_EQ(headless::PointerAsks().size(), asks);

    Application.SessionChanged(Ev::Unlocked);
    EXPECT_EQ(Events(), std::vector<std::string>{"tray 1"}) << "offered at once";
    EXPECT_EQ(headless::RunningTimers(), 3);
    // A helper that came meanwhile is taken at the next asking, and the asking ends.
    headless::SetPointerOffer(headless::TellingHelper.Id, PointerOffer::Opened);
    headless::Tick();
    EXPECT_EQ(Mouse.Way(), headless::TellingHelper.Id);
    Application.SessionChanged(Ev::Locked);
    Application.SessionChanged(Ev::Unlocked);
    EXPECT_EQ(headless::RunningTimers(), 2) << "the tick and the tray's offers";
    EXPECT_TRUE(w.Timer1.Enabled);
    unsetenv("WAYLAND_DISPLAY");
}

// A desktop may run two screen savers' services, each with its own word: the
// display is covered while either last said so, and one that uncovers it
// while the other still covers it resumes nothing.
TEST_F(SessionTest, TwoScreenSaversCoverTheDisplayWhileEitherSaysSo)
{
    TForm1& w = CreateOverlay();
    int changes = 0;
    const TNotifyEvent form = Application.OnPauseChange;
    Application.OnPauseChange = [&](TObject* s) {
        ++changes;
        form(s);
    };
    const auto say = [](Ev e, int saver) { Application.SessionChanged(e, saver); };
    say(Ev::ScreenSaverOn, 0);
    EXPECT_FALSE(w.Timer1.Enabled);
    say(Ev::ScreenSaverOn, 1);
    say(Ev::ScreenSaverOff, 0);
    EXPECT_FALSE(w.Timer1.Enabled) << "the other still covers it";
    say(Ev::ScreenSaverOff, 0);  // told twice
    EXPECT_FALSE(w.Timer1.Enabled);
    say(Ev::ScreenSaverOff, 1);
    EXPECT_TRUE(w.Timer1.Enabled);
    EXPECT_EQ(changes, 2) << "one pause, one resume";
    // One that uncovers a display it never covered resumes nothing.
    say(Ev::ScreenSaverOn, 1);
    say(Ev::ScreenSaverOff, 0);
    EXPECT_FALSE(w.Timer1.Enabled);
    EXPECT_EQ(changes, 3);
}

TEST_F(SessionTest, EventsThatChangeNothingLeaveTheTickAlone)
{
    TForm1& w = CreateOverlay();
    int changes = 0;
    Application.OnPauseChange = [&](TObject*) { ++changes; };
    for (Ev e : {Ev::Unlocked, Ev::Connected, Ev::DisplayOn, Ev::ScreenSaverOff})
        Application.SessionChanged(e);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(w.Timer1.Enabled);
}

}  // namespace
