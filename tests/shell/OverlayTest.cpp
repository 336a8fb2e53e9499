// The overlay window: its set-up, the tick's repaint rectangle and the paint.
#include "ShellFixture.h"

namespace {

using headless::Invalidations;

using OverlayTest = ShellTest;

TEST_F(OverlayTest, CreationCoversTheScreenWithAKeyedOutTopMostWindow)
{
    TForm1& w = CreateOverlay(1921, 1081);
    EXPECT_EQ(Application.MainForm, &w);
    EXPECT_EQ(w.Left, 0);
    EXPECT_EQ(w.Top, 0);
    EXPECT_EQ(w.ClientWidth, 1921);
    EXPECT_EQ(w.ClientHeight, 1081);
    EXPECT_EQ(w.BorderStyle, bsNone);
    EXPECT_EQ(w.FormStyle, fsStayOnTop);
    EXPECT_FALSE(w.AlphaBlend);
    EXPECT_TRUE(w.TransparentColor);
    EXPECT_EQ(w.TransparentColorValue, clFuchsia);
    EXPECT_EQ(w.Color, clFuchsia);

    // The cat's corner at the centre, defaults with no settings file, and no file made.
    ASSERT_NE(w.cat(), nullptr);
    EXPECT_EQ(Cat().areaWidth, 1921);
    EXPECT_EQ(Cat().areaHeight, 1081);
    EXPECT_EQ(Cat().x, 960);
    EXPECT_EQ(Cat().y, 540);
    EXPECT_EQ(Cat().scale, 2);
    EXPECT_EQ(Cat().speed, 16.0);
    EXPECT_EQ(Cat().color, clBlack);
    EXPECT_FALSE(SettingsExist());

    EXPECT_TRUE(w.TrayIcon1.Visible());
    EXPECT_EQ(w.TrayIcon1.Hint, "Miaulet");
    EXPECT_EQ(w.TrayIcon1.Icon.Handle, headless::ApplicationIcon().Handle);
    EXPECT_EQ(w.TrayIcon1.PopupMenu, &w.PopupMenu1);
    EXPECT_EQ(headless::TrayIcons(), std::vector<TTrayIcon*>{&w.TrayIcon1});
}

TEST_F(OverlayTest, CreationAppliesTheSettingsFile)
{
    WriteSettings("Speed=20\nScale=3\nColor=255\n");
    CreateOverlay(1920, 1080);
    EXPECT_EQ(Cat().speed, 20.0);
    EXPECT_EQ(Cat().scale, 3);
    EXPECT_EQ(Cat().color, clRed);
}

TEST_F(OverlayTest, TickInvalidatesOldAndNewSquareGrownByTwo)
{
    // A 200 x 200 screen puts the cat at (100, 100); its anchor is then (132, 164).
    CreateOverlay(200, 200);
    headless::SetCursorPos({140, 168});
    headless::Tick(7);  // woken, alert for six ticks, then facing down-right
    headless::ClearInvalidations();

    headless::Tick();
    EXPECT_EQ(Cat().x, 108);
    EXPECT_EQ(Cat().y, 104);
    ASSERT_EQ(Invalidations().size(), 1u);
    const auto& inv = Invalidations()[0];
    EXPECT_EQ(inv.Form, Form1);
    EXPECT_FALSE(inv.Whole);
    EXPECT_TRUE(inv.Erase);
    EXPECT_EQ(inv.Rect, (TRect{98, 98, 174, 170}));
}

TEST_F(OverlayTest, RestingCatIsRepaintedOnEveryTick)
{
    CreateOverlay(200, 200);
    headless::Tick(3);
    ASSERT_EQ(Invalidations().size(), 3u);
    for (const auto& inv : Invalidations()) {
        EXPECT_EQ(inv.Rect, (TRect{98, 98, 166, 166}));
        EXPECT_TRUE(inv.Erase);
    }
}

TEST_F(OverlayTest, CatAtTheEdgeInvalidatesBeyondTheWindowAndIsClipped)
{
    CreateOverlay(64, 64);  // zoom 2 fills the screen: the cat is clamped to (0, 0)
    headless::Tick();
    ASSERT_EQ(Invalidations().size(), 1u);
    EXPECT_EQ(Invalidations()[0].Rect, (TRect{-2, -2, 66, 66}));
    EXPECT_EQ(headless::PendingArea(), (TRect{0, 0, 64, 64}));
}

TEST_F(OverlayTest, PointerOffTheScreenReachesTheCatUnchanged)
{
    CreateOverlay(200, 200);
    headless::SetCursorPos({-500, 3000});
    headless::Tick();
    EXPECT_EQ(Cat().mouseX, -500);
    EXPECT_EQ(Cat().mouseY, 3000);
}

// Everything outside the cat's square is key colour; the square holds some of the cat.
void ExpectOnlyTheCat(const CatActor& cat)
{
    const TRect square = cat.bounds();
    int catPixels = 0;
    for (int y = 0; y < headless::FramebufferHeight(); ++y) {
        for (int x = 0; x < headless::FramebufferWidth(); ++x) {
            const TColor c = headless::Pixel(x, y);
            const bool inside = x >= square.Left && x < square.Right && y >= square.Top && y < square.Bottom;
            if (!inside) {
                ASSERT_EQ(c, clFuchsia) << "at " << x << "," << y;
            } else if (c == cat.color) {
                ++catPixels;
            }
        }
    }
    EXPECT_GT(catPixels, 0);
}

TEST_F(OverlayTest, PaintShowsOnlyTheCatAndWipesItsOldPicture)
{
    CreateOverlay(200, 200);
    Application.Run();  // shown: one whole-window repaint with erase
    EXPECT_EQ(WholeWindowInvalidations(), 1);
    headless::Paint();
    ASSERT_EQ(headless::FramebufferWidth(), 200);
    ExpectOnlyTheCat(Cat());

    headless::SetCursorPos({140, 168});
    headless::Tick(8);  // several ticks before one repaint: their rectangles merge
    headless::Paint();
    EXPECT_EQ(headless::PaintCount(), 2);
    EXPECT_EQ(Cat().x, 108);
    ExpectOnlyTheCat(Cat());
}

// The repaint of every tick paints only when the cat would look different:
// another sprite, place, zoom or colour, or hidden.
TEST_F(OverlayTest, ATickThatLeavesTheCatAsShownPaintsNothing)
{
    WriteSettings("HideOverFullScreen=1\n");
    TForm1& w = CreateOverlay(200, 200);
    Application.Run();
    headless::Paint();
    int paints = 0;
    const TNotifyEvent paint = w.OnPaint;
    w.OnPaint = [&](TObject* sender) {
        ++paints;
        paint(sender);
    };
    // Seated, grooming, then asleep: one sprite for 500 ms.
    int changes = 0, last = -2, asleep = 0, asleepPaints = 0;
    for (int tick = 0; tick < 200 && asleep < 8; ++tick) {
        const int before = paints;
        headless::Tick();
        headless::Paint();
        changes += Cat().frame() != last;
        last = Cat().frame();
        if (Cat().state == CatState::Sleep) {
            ++asleep;
            asleepPaints += paints - before;
        }
    }
    ASSERT_EQ(asleep, 8);
    EXPECT_EQ(paints, changes);
    EXPECT_EQ(asleepPaints, 2) << "asleep, a picture holds four ticks";
    ExpectOnlyTheCat(Cat());
    // Hidden, and shown again where it was.
    paints = 0;
    Application.FrontWindowChanged({{0, 0, 200, 200}, true});
    headless::Paint();
    EXPECT_EQ(headless::Pixel(Cat().x + 10, Cat().y + 40), clFuchsia);
    Application.FrontWindowChanged({});
    headless::Paint();
    EXPECT_EQ(paints, 2);
    ExpectOnlyTheCat(Cat());
}

// Hand-edited extremes: every rectangle the tick and the paint work out stays
// within int (UBSan checks the arithmetic), and the paint touches only the window.
TEST_F(OverlayTest, ExtremeScaleAndSpeedTickAndPaintWithinRange)
{
    const char* files[] = {
        "Scale=67108864\n",
        "Scale=2147483647\n",
        "Scale=-2147483648\n",
        "Speed=2147483647\nScale=3\n",
        "Speed=-2147483648\nScale=67108864\n",
        "Speed=2147483647\nScale=2147483647\n",
    };
    const TPoint pointers[] = {{0, 0}, {-2147483647, 2147483647}, {150, 150}};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        headless::Reset();
        WriteSettings(file);
        CreateOverlay(200, 200);
        Application.Run();
        for (const TPoint p : pointers) {
            headless::SetCursorPos(p);
            headless::Tick(9);
            headless::Paint();
            const TRect area = headless::PendingArea();
            EXPECT_TRUE(area.Left >= 0 && area.Top >= 0 && area.Right <= 200 && area.Bottom <= 200);
        }
        for (const auto& inv : Invalidations())
            EXPECT_LE(inv.Rect.Left, inv.Rect.Right);
    }
}

}  // namespace
