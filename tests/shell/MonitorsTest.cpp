// Several monitors, and full-screen programs in front of the cat: what the
// settings file's Screens and HideOverFullScreen keys change, and that without
// them nothing does.
#include <algorithm>
#include <tuple>

#include "ShellFixture.h"

namespace {

using headless::Events;

// The primary screen on the right, the other one smaller and lower, to its left.
const std::vector<TRect> TwoMonitors = {{0, 0, 1024, 768}, {-800, 200, 0, 800}};

// Two equal moments mean that the cat has neither moved nor advanced within its state, which is
// how the tests tell a resting cat from a running one.
std::tuple<int, int, CatState, int> Moment(const CatActor& cat) { return {cat.x, cat.y, cat.state, cat.stateCount}; }

// Runs the program on made-up monitors and checks the cat in screen coordinates. A test calls
// Start first, since the other helpers rely on Form1 and on the events kept from its creation.
class MonitorsTest : public ShellTest {
protected:
    TForm1& Start(const std::string& settings, const std::vector<TRect>& monitors = TwoMonitors)
    {
        // Settings and monitors come before CreateForm, because creating the form already acts on
        // them.
        WriteSettings(settings);
        headless::SetMonitors(monitors);
        Application.CreateForm(Form1);
        // Copied before Run, so that Watched tells what creation did and nothing later.
        created = Events();
        Application.Run();
        return *Form1;
    }

    bool Watched() const { return std::find(created.begin(), created.end(), "watch front") != created.end(); }
    std::vector<std::string> created;  // what the program's creation did

    // The cat's square on the screen, in the primary screen's pixels.
    TRect SquareOnScreen() const
    {
        // The cat's bounds count from the form's corner. With the form at -800, a cat at 1312 in
        // the form is at 512 on the screen.
        const TRect b = Cat().bounds();
        return {b.Left + Form1->Left, b.Top + Form1->Top, b.Right + Form1->Left, b.Bottom + Form1->Top};
    }

    // Ticks with the pointer at a screen point until the cat sits, every
    // presented frame wholly on one of the monitors or across their seam.
    void ChaseTo(TPoint pointer, const std::vector<TRect>& monitors)
    {
        // The pointer is first put 40 pixels to the right, so that it moves between two ticks even
        // if it was already at the target.
        headless::SetCursorPos({pointer.x + 40, pointer.y});
        headless::Tick();
        headless::SetCursorPos(pointer);
        // At least 8 ticks run, as the cat may still be sitting from the chase before. Running out
        // of the 400 is no failure here; the caller's check of the final square catches it.
        for (int i = 0; i < 400 && (i < 8 || !(Cat().state == CatState::Sit && Cat().stateCount > 2)); ++i) {
            headless::ClearPresentedFrames();
            headless::Tick();
            headless::Paint();
            for (const auto& f : headless::PresentedFrames()) {
                const TRect a{f.Area.Left + Form1->Left, f.Area.Top + Form1->Top, f.Area.Right + Form1->Left,
                              f.Area.Bottom + Form1->Top};
                for (int y = a.Top; y < a.Bottom; ++y)
                    for (int x = a.Left; x < a.Right; ++x) {
                        // Pixels lie row by row from the frame's top left corner, and a zero one
                        // is transparent, so it may fall outside the monitors.
                        if (f.Argb[static_cast<std::size_t>(y - a.Top) * f.Area.Width() + (x - a.Left)] == 0) continue;
                        bool shown = false;
                        for (const TRect& m : monitors)
                            shown = shown || (x >= m.Left && x < m.Right && y >= m.Top && y < m.Bottom);
                        // Testing pixel by pixel lets a cat straddle the seam. A failed ASSERT
                        // leaves this helper only, and the test goes on with its own checks.
                        ASSERT_TRUE(shown) << "a pixel of the cat at " << x << "," << y << " is on no monitor";
                    }
            }
        }
    }
};

TEST_F(MonitorsTest, ScreensAllMakesEveryMonitorThePlayAreaAndTheCatReachesThePointerOnEach)
{
    TForm1& w = Start("Screens=All\n");
    EXPECT_TRUE(w.options().AllScreens);
    // Here the rectangle's last two numbers are width and height. The monitors span -800 to 1024
    // and 0 to 800, which gives 1824 by 800.
    EXPECT_EQ((TRect{w.Left, w.Top, w.ClientWidth, w.ClientHeight}), (TRect{-800, 0, 1824, 800}));
    EXPECT_EQ(SquareOnScreen(), (TRect{512, 384, 576, 448})) << "the cat starts in the primary screen's middle";

    ChaseTo({-400, 700}, TwoMonitors);
    EXPECT_EQ(SquareOnScreen(), (TRect{-432, 636, -368, 700})) << "its anchor on the pointer, on the left monitor";
    ChaseTo({-790, 100}, TwoMonitors);  // above the left monitor, where neither shows anything
    // Centred over the pointer with its feet on it, the square would be -822 to -758 and 36 to
    // 100. It is pushed right to -800 and down to 200, the monitor's corner.
    EXPECT_EQ(SquareOnScreen(), (TRect{-800, 200, -736, 264}));
    ChaseTo({1000, 20}, TwoMonitors);
    // The same rule would give 968 to 1032 and -44 to 20, so the square moves 8 left and 44 down.
    EXPECT_EQ(SquareOnScreen(), (TRect{960, 0, 1024, 64}));
}

TEST_F(MonitorsTest, WithoutTheKeysTheCatStaysOnThePrimaryScreenAndNothingIsWatched)
{
    // The values are matched exactly: "all" in small letters and "true" count as if the keys were
    // absent.
    for (const char* settings :
         {"", "Screens=Primary\nHideOverFullScreen=0\n", "Screens=all\nHideOverFullScreen=true\n"}) {
        SCOPED_TRACE(settings);
        headless::Reset();
        TForm1& w = Start(settings);
        EXPECT_EQ((TRect{w.Left, w.Top, w.ClientWidth, w.ClientHeight}), (TRect{0, 0, 1024, 768}));
        headless::SetCursorPos({-400, 400});
        headless::Tick(120);
        EXPECT_EQ(SquareOnScreen().Left, 0) << "at the primary screen's left edge";
        Application.FrontWindowChanged({{0, 0, 1024, 768}, true, false});
        EXPECT_FALSE(w.CatHidden());
        EXPECT_TRUE(w.Timer1.Enabled);
        EXPECT_FALSE(Watched());
        EXPECT_TRUE(headless::Notes().empty());
    }
}

TEST_F(MonitorsTest, AMonitorAddedOrRemovedIsFollowedAndTheCatKeepsItsPlaceOnTheScreen)
{
    TForm1& w = Start("Screens=All\n");
    headless::ClearEvents();
    // One above the primary screen comes.
    std::vector<TRect> three = TwoMonitors;
    // The play area now spans -600 to 800, which is 1400 high. Its corner moves up by 600, so the
    // cat's place within the form must grow by 600 for it to stay put on the screen.
    three.push_back({0, -600, 800, 0});
    headless::SetMonitors(three);
    Application.ScreenChanged();
    headless::Tick();  // the burst settles
    EXPECT_EQ(Events(), std::vector<std::string>{"moved -800,-600 1824x1400"});
    EXPECT_EQ(SquareOnScreen(), (TRect{512, 384, 576, 448}));
    ChaseTo({400, -300}, three);
    EXPECT_EQ(SquareOnScreen(), (TRect{368, -364, 432, -300}));

    // It goes again while the cat is on it: the cat is brought onto the primary one.
    headless::SetMonitors(TwoMonitors);
    Application.ScreenChanged();
    headless::Tick();
    EXPECT_EQ((TRect{w.Left, w.Top, w.ClientWidth, w.ClientHeight}), (TRect{-800, 0, 1824, 800}));
    // The square was at -364 to -300, above what is left. It keeps its 368 across and comes down
    // to the top edge.
    EXPECT_EQ(SquareOnScreen(), (TRect{368, 0, 432, 64}));
}

TEST_F(MonitorsTest, OverAFullScreenProgramTheCatStepsAsideAndComesBackWhereItWas)
{
    TForm1& w = Start("HideOverFullScreen=1\n", {{0, 0, 1024, 768}});
    EXPECT_TRUE(Watched());
    headless::SetCursorPos({900, 700});
    headless::Tick(8);
    headless::Paint();
    const auto before = Moment(Cat());
    ASSERT_FALSE(headless::PresentedFrames().back().Area.IsEmpty());

    headless::ClearPresentedFrames();
    Application.FrontWindowChanged({{0, 0, 1024, 768}, true, false});
    EXPECT_TRUE(w.CatHidden());
    EXPECT_FALSE(w.Timer1.Enabled) << "the tick rests";
    // A desktop's helper tells the same window again with each push of the pointer.
    int told = 0;
    // The form's own handler is kept and called from the counting one, because the form must still
    // hear of the later change that brings the cat back.
    const TNotifyEvent form = Application.OnFrontWindowChange;
    Application.OnFrontWindowChange = [&](TObject* s) {
        ++told;
        form(s);
    };
    Application.FrontWindowChanged({{0, 0, 1024, 768}, true, false});
    EXPECT_EQ(told, 0) << "the same window told again changes nothing";
    headless::Paint();
    ASSERT_EQ(headless::PresentedFrames().size(), 1u);
    EXPECT_TRUE(headless::PresentedFrames().back().Area.IsEmpty()) << "nothing is shown";
    headless::Tick(10);
    EXPECT_EQ(Moment(Cat()), before);

    // Locked meanwhile, and unlocked: still hidden and resting.
    Application.SessionChanged(TApplication::SessionEvent::Locked);
    Application.SessionChanged(TApplication::SessionEvent::Unlocked);
    EXPECT_FALSE(w.Timer1.Enabled);

    // The program leaves full-screen (or another window comes in front).
    headless::ClearPresentedFrames();
    Application.FrontWindowChanged({{100, 100, 600, 500}, false, false});
    EXPECT_FALSE(w.CatHidden());
    EXPECT_TRUE(w.Timer1.Enabled);
    headless::Paint();
    ASSERT_EQ(headless::PresentedFrames().size(), 1u);
    const TRect shown = headless::PresentedFrames().back().Area;
    const TRect square = Cat().bounds();
    EXPECT_TRUE(shown.Left >= square.Left && shown.Right <= square.Right && !shown.IsEmpty()) << "back where it was";
    EXPECT_EQ(Moment(Cat()), before);
    headless::Tick();
    EXPECT_NE(Moment(Cat()), before);
}

TEST_F(MonitorsTest, OnlyAFullScreenWindowCoveringTheCatsMonitorHidesIt)
{
    struct Case {
        const char* what;
        FrontWindow front;
        bool hidden;
    };
    // The cat starts in the middle of the primary screen, so that is the monitor to cover. The
    // window 700 high leaves 68 rows free and does not count. The last flag hides the cat even
    // with an empty rectangle.
    const Case cases[] = {
        {"full-screen on the cat's monitor", {{0, 0, 1024, 768}, true, false}, true},
        {"full-screen, larger than the monitor", {{-800, 0, 1024, 800}, true, false}, true},
        {"full-screen on the other monitor", {{-800, 200, 0, 800}, true, false}, false},
        {"as large as the monitor, but not full-screen (maximised)", {{0, 0, 1024, 768}, false, false}, false},
        {"full-screen, but not covering the monitor", {{0, 0, 1024, 700}, true, false}, false},
        {"the system says a full-screen program runs", {{}, false, true}, true},
        {"none in front", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        TForm1& w = Start("HideOverFullScreen=1\nScreens=All\n");
        Application.FrontWindowChanged(c.front);
        EXPECT_EQ(w.CatHidden(), c.hidden);
        EXPECT_EQ(w.Timer1.Enabled, !c.hidden);
    }
}

// Only a full-screen window's place counts: another one that moves is heard of
// with each step, and changes nothing.
TEST_F(MonitorsTest, OnlyAFullScreenWindowsPlaceCounts)
{
    struct Case {
        const char* what;
        FrontWindow before, after;
        bool told;
    };
    const Case cases[] = {
        {"a window not full-screen moves", {{0, 0, 300, 200}, false, false}, {{40, 0, 340, 200}, false, false}, false},
        {"and while the system says a full-screen program runs",
         {{0, 0, 300, 200}, false, true},
         {{40, 0, 340, 200}, false, true},
         false},
        {"a full-screen window moves", {{0, 0, 1024, 768}, true, false}, {{-800, 0, 0, 800}, true, false}, true},
        {"the same window goes full-screen", {{0, 0, 1024, 768}, false, false}, {{0, 0, 1024, 768}, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        Start("HideOverFullScreen=1\nScreens=All\n");
        Application.FrontWindowChanged(c.before);
        int told = 0;
        // This replaces the form's handler, so the cat does not react here; the test is about what
        // the application passes on and returns.
        Application.OnFrontWindowChange = [&](TObject*) { ++told; };
        EXPECT_EQ(Application.FrontWindowChanged(c.after), c.told);
        EXPECT_EQ(told, c.told ? 1 : 0);
    }
}

// The front window is reported once and does not change again. It is the cat's own run across the
// seam that has to bring the check about.
TEST_F(MonitorsTest, ACatRunningOntoAMonitorWithAFullScreenProgramStepsAsideThere)
{
    TForm1& w = Start("HideOverFullScreen=1\nScreens=All\n");
    Application.FrontWindowChanged({{-800, 200, 0, 800}, true, false});
    EXPECT_FALSE(w.CatHidden());
    headless::SetCursorPos({-400, 600});
    headless::Tick(200);
    EXPECT_TRUE(w.CatHidden());
    EXPECT_FALSE(w.Timer1.Enabled);
    // Half of the 64 pixel square is 32. The pointer is much further left, but the timer rests
    // once the cat is hidden, so the cat need not have reached it.
    EXPECT_LT(SquareOnScreen().Left + 32, 0) << "its middle on the left monitor";
}

TEST_F(MonitorsTest, ADesktopThatCannotTellWhatIsInFrontIsSaidSoOnce)
{
    // Set before Start, because the watch is asked for while the form is created.
    headless::SetFrontWindowWatch(false);
    TForm1& w = Start("HideOverFullScreen=1\n");
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{TApplication::NoFrontWindowNote});
    // Asking a second time fails again but must not add a second note.
    Application.WatchFrontWindow();
    EXPECT_EQ(headless::Notes().size(), 1u);
    EXPECT_TRUE(w.Timer1.Enabled);
}

}  // namespace
