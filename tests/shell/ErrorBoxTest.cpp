// Error boxes: one at a time, nothing dropped, never one box after another on
// their own.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "app/Program.h"

namespace {

using headless::ShownExceptions;

using ErrorBoxTest = ShellTest;

TEST_F(ErrorBoxTest, ErrorsRaisedWhileABoxIsOpenWaitAndFollowItOnce)
{
    int boxes = 0;
    headless::SetBoxScript([&](const std::string&) {
        if (++boxes > 1) return;
        // What the first box's loop runs into: a failing save, the same failure
        // again, the text on show, and another.
        for (const char* text : {"cannot save", "cannot save", "first", "third"})
            Dispatch([text](TObject*) { throw Exception(text); }, nullptr);
    });
    Application.ShowException(Exception("first"));
    EXPECT_EQ(ShownExceptions(), (std::vector<std::string>{"first", "cannot save", "third"}));
    EXPECT_EQ(headless::MostBoxesOpenAtOnce(), 1);
    // Each also a note, once, as it is raised.
    EXPECT_EQ(headless::Notes(), (std::vector<std::string>{"first", "cannot save", "third"}));

    // Afterwards the queue is empty and a new error opens a box of its own.
    Application.ShowException(Exception("later"));
    EXPECT_EQ(ShownExceptions().back(), "later");
    EXPECT_EQ(ShownExceptions().size(), 4u);
}

TEST_F(ErrorBoxTest, AnOverlayThatCannotBeMadeShowsOneBoxAndEndsTheProgram)
{
    const std::string why = "Miaulet needs a display with 24-bit colour";
    headless::FailOverlay(why);
    // The box's loop keeps the timer running: no tick may try again or add a box.
    headless::SetBoxScript([](const std::string&) { headless::Tick(20); });
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(ShownExceptions(), std::vector<std::string>{why});
    EXPECT_EQ(headless::MostBoxesOpenAtOnce(), 1);
    const auto& events = headless::Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "run"), 0);
    EXPECT_TRUE(headless::Overlays().empty());
    EXPECT_EQ(events.back(), "destroyed Form1");
}

TEST_F(ErrorBoxTest, AHandlerFailingOnEveryTickOpensNoSecondBoxWhileTheFirstIsOpen)
{
    TForm1& w = CreateOverlay();
    w.Timer1.OnTimer = [](TObject*) { throw Exception("tick failed"); };
    headless::SetBoxScript([](const std::string&) { headless::Tick(5); });
    headless::Tick();
    EXPECT_EQ(ShownExceptions(), std::vector<std::string>{"tick failed"});
}

TEST_F(ErrorBoxTest, RunningOutOfMemoryAnywhereShowsTheSameKindOfBox)
{
    Dispatch([](TObject*) { throw std::bad_alloc(); }, nullptr);
    headless::SetRunScript([](TApplication&, TForm&) { throw std::bad_alloc(); });
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(ShownExceptions(), (std::vector<std::string>{"Miaulet ran out of memory", "Miaulet ran out of memory"}));
    EXPECT_EQ(headless::Events().back(), "destroyed Form1");
}

}  // namespace

namespace {

using IdleTest = ShellTest;

TEST_F(IdleTest, APaintThatFailsShowsOneBoxAndTheBoxsLoopPaintsAgain)
{
    TForm1& w = CreateOverlay();
    headless::FailNextPresent("cannot show the frame");
    std::size_t framesInBox = 0;
    headless::SetBoxScript([&](const std::string&) {
        w.Invalidate();
        headless::Paint();
        framesInBox = headless::PresentedFrames().size();
    });
    w.Invalidate();
    headless::Paint();
    EXPECT_EQ(ShownExceptions(), std::vector<std::string>{"cannot show the frame"});
    EXPECT_EQ(framesInBox, 1u) << "the cat is painted while the box is open";
    w.Invalidate();
    headless::Paint();
    EXPECT_EQ(ShownExceptions().size(), 1u);
}

TEST_F(IdleTest, NoPaintBeginsInsideAnother)
{
    TForm1& w = CreateOverlay();
    int depth = 0, deepest = 0, paints = 0;
    w.OnPaint = [&](TObject*) {
        struct In {
            int& d;
            ~In() { --d; }
        } in{++depth};
        deepest = std::max(deepest, depth);
        if (++paints == 1) throw Exception("cannot draw");  // the first band of the first paint
    };
    // The box opens while the paint is under way; its loop comes to wait.
    headless::SetBoxScript([&](const std::string&) {
        w.Invalidate();
        headless::Paint();
    });
    w.Invalidate();
    headless::Paint();
    EXPECT_EQ(ShownExceptions(), std::vector<std::string>{"cannot draw"});
    EXPECT_EQ(deepest, 1);
    // What the box's loop asked for is painted at the next wait.
    const int before = paints;
    headless::Paint();
    EXPECT_GT(paints, before);
}

TEST_F(IdleTest, AWindowSystemThatWentIsSaidOnceAndEndsTheProgramWith1DestroyingNothing)
{
    CreateOverlay();
    Application.DisplayLost(":7");
    Application.DisplayLost(":7");
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{TApplication::DisplayLostNote(":7")});
    EXPECT_NE(headless::Notes().front().find("\":7\""), std::string::npos);
    EXPECT_EQ(headless::Events(), (std::vector<std::string>{"end 1", "end 1"}));
}

}  // namespace
