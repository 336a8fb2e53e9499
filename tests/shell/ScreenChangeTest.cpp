// Screens that change under the running program.
#include "ShellFixture.h"

namespace {

using headless::Events;

using ScreenChangeTest = ShellTest;

TEST_F(ScreenChangeTest, ABurstOfChangesSettlesToOneLayoutOfTheNewScreen)
{
    TForm1& w = CreateOverlay(1280, 800);
    Application.Run();  // the native overlay exists; Run returns at once without a script
    auto& cat = const_cast<CatActor&>(Cat());
    cat.x = 1280 - 64;
    cat.y = 800 - 64;  // the bottom-right corner
    headless::ClearEvents();
    headless::ClearInvalidations();

    // A dock being plugged in: the size changes twice, then settles.
    headless::SetScreenSize(1920, 1080);
    Application.ScreenChanged();
    headless::SetScreenSize(1024, 768);
    Application.ScreenChanged();
    Application.ScreenChanged();
    EXPECT_EQ(w.ClientWidth, 1280) << "nothing moves before the burst settles";
    headless::Tick();  // the settle timer elapses (once, whatever the number of changes)
    EXPECT_EQ((TRect{w.Left, w.Top, w.ClientWidth, w.ClientHeight}), (TRect{0, 0, 1024, 768}));
    EXPECT_EQ((std::pair{Cat().areaWidth, Cat().areaHeight}), (std::pair{1024, 768}));
    EXPECT_EQ((TPoint{Cat().x, Cat().y}), (TPoint{960, 704}));
    EXPECT_EQ(Events(), std::vector<std::string>{"moved 0,0 1024x768"});
    int whole = 0;
    for (const auto& inv : headless::Invalidations())
        whole += inv.Whole;
    EXPECT_EQ(whole, 1) << "the whole overlay is repainted once";

    headless::Paint();
    EXPECT_EQ(headless::FramebufferWidth(), 1024);
    int inside = 0;
    for (int y = 704; y < 768; ++y)
        for (int x = 960; x < 1024; ++x)
            inside += headless::Pixel(x, y) != clFuchsia;
    EXPECT_GT(inside, 0) << "the cat is drawn where it now is";

    // No further change: the timer is stopped and nothing happens again.
    headless::ClearEvents();
    headless::Tick(3);
    EXPECT_TRUE(Events().empty());
}

TEST_F(ScreenChangeTest, ThePrimaryScreenSwitchedToOneOfTheSameSizeStillMovesTheWindow)
{
    TForm1& w = CreateOverlay(1920, 1080);
    Application.Run();
    const TPoint before{Cat().x, Cat().y};
    headless::ClearEvents();
    Application.ScreenChanged();
    headless::Tick();
    EXPECT_EQ(Events(), std::vector<std::string>{"moved 0,0 1920x1080"});
    EXPECT_EQ((TPoint{Cat().x, Cat().y}), before);
    EXPECT_EQ(w.ClientWidth, 1920);
}

}  // namespace
