// The overlay's paint as every backend gets it: one frame just around what is
// visible, its pixels with their alpha, its shape, and unchanged frames skipped.
#include "ShellFixture.h"

namespace {

using headless::PresentedFrames;

constexpr FormDesc BoardDesc{.Name = "board",
                             .BorderStyle = bsNone,
                             .ClientWidth = 1024,
                             .ClientHeight = 768,
                             .Color = clFuchsia,
                             .TransparentColor = true};

// A main form that paints what its tests ask for.
struct Board : TForm {
    explicit Board(TForm* owner) : TForm(BoardDesc, owner)
    {
        OnPaint = [this](TObject*) {
            ++paints;
            for (const auto& [rect, colour] : shapes) {
                Canvas().Brush.Color = colour;
                Canvas().FillRect(rect);
            }
        };
    }
    std::vector<std::pair<TRect, TColor>> shapes;
    int paints = 0;
};

// The runs of a frame, as {x, y, width, height}.
std::vector<std::array<int, 4>> RunsOf(const std::vector<ShapeRun>& runs)
{
    std::vector<std::array<int, 4>> out;
    for (const ShapeRun& r : runs)
        out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

class OverlayPaintTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Application.CreateForm(board);
        // A black square with a key-coloured hole in it.
        board->shapes = {{{20, 20, 40, 40}, clBlack}, {{25, 25, 30, 30}, clFuchsia}};
    }
    // Asks for a repaint of area and runs it; how many frames went out.
    std::size_t Repaint(const TRect& area)
    {
        headless::ClearPresentedFrames();
        InvalidateRect(board->Handle(), &area, true);
        headless::Paint();
        return PresentedFrames().size();
    }
    Board* board = nullptr;
};

TEST_F(OverlayPaintTest, TheFrameIsTheSmallestRectangleAroundWhatIsVisible)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    const auto& frame = PresentedFrames()[0];
    EXPECT_EQ(frame.Area, (TRect{20, 20, 40, 40}));
    // Visible pixels are opaque 0xAARRGGBB, the key colour transparent black.
    ASSERT_EQ(frame.Argb.size(), 400u);
    EXPECT_EQ(frame.Argb[0], 0xFF000000u);
    EXPECT_EQ(frame.Argb[5 * 20 + 5], 0u);
    // The shape, relative to the frame, equal rows stacked: above the hole,
    // its two sides, below it.
    EXPECT_EQ(RunsOf(frame.Shape),
              (std::vector<std::array<int, 4>>{{0, 0, 20, 5}, {0, 5, 5, 5}, {10, 5, 10, 5}, {0, 10, 20, 10}}));

    // A colour with every channel set comes out in the frame's byte order
    // (a repaint of the whole screen starts the window's box anew).
    board->shapes = {{{100, 50, 101, 51}, MakeColor(0x12, 0x34, 0x56)}};
    ASSERT_EQ(Repaint({0, 0, 1024, 768}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{100, 50, 101, 51}));
    EXPECT_EQ(PresentedFrames()[0].Argb, std::vector<std::uint32_t>{0xFF123456u});
    EXPECT_EQ(headless::Pixel(20, 20), clFuchsia) << "the old square is gone with the window around it";
}

TEST_F(OverlayPaintTest, WhatIsNotRepaintedKeepsWhatTheLastFrameShowedThere)
{
    board->shapes.push_back({{100, 100, 110, 110}, clRed});
    ASSERT_EQ(Repaint({0, 0, 200, 200}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{20, 20, 110, 110}));
    // Both change colour, but only the red one's place is repainted.
    board->shapes[0].second = clWhite;
    board->shapes[2].second = clBlue;
    ASSERT_EQ(Repaint({98, 98, 112, 112}), 1u);
    EXPECT_EQ(headless::Pixel(20, 20), clBlack);
    EXPECT_EQ(headless::Pixel(105, 105), clBlue);
    // The red square goes, its place is repainted: the window keeps its box,
    // transparent there, until a repaint of the whole screen shrinks it to the black one.
    board->shapes.pop_back();
    ASSERT_EQ(Repaint({98, 98, 112, 112}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{20, 20, 110, 110}));
    EXPECT_EQ(PresentedFrames()[0].Argb.back(), 0u);
    ASSERT_EQ(Repaint({0, 0, 1024, 768}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{20, 20, 40, 40}));
}

// A sprite that changes in place keeps its window's size, and its place while
// the window holds it; one that moves keeps its size and moves the window no
// more than it must.
TEST_F(OverlayPaintTest, TheWindowsBoxKeepsItsSizeAndMovesNoMoreThanItMust)
{
    struct Step {
        TRect picture;
        TRect area;
    };
    const Step steps[] = {
        {{20, 24, 40, 40}, {20, 24, 40, 40}},  // the first frame: just around it
        {{20, 20, 40, 40}, {20, 20, 40, 40}},  // a taller one: grown
        {{20, 24, 40, 40}, {20, 20, 40, 40}},  // the first again: held where it is
        {{22, 22, 38, 38}, {20, 20, 40, 40}},
        {{20, 18, 40, 38}, {20, 18, 40, 38}},  // above it: moved up, no larger
        {{26, 24, 46, 40}, {26, 20, 46, 40}},  // a step right and down
    };
    for (const Step& step : steps) {
        board->shapes = {{step.picture, clBlack}};
        const TRect before{10, 10, 60, 60};
        InvalidateRect(board->Handle(), &before, true);
        ASSERT_EQ(Repaint({step.picture.Left - 2, step.picture.Top - 2, step.picture.Right + 2, step.picture.Bottom + 2}),
                  1u);
        EXPECT_EQ(PresentedFrames()[0].Area, step.area) << "picture at " << step.picture.Left << "," << step.picture.Top;
        ASSERT_EQ(PresentedFrames()[0].Argb.size(), static_cast<std::size_t>(step.area.Width() * step.area.Height()));
    }
    // The same picture in the same box: nothing is sent.
    EXPECT_EQ(Repaint({10, 10, 60, 60}), 0u);
    // A picture cut at the client's edge: the box stays within the client.
    board->shapes = {{{1000, 20, 1020, 40}, clBlack}};
    ASSERT_EQ(Repaint({0, 0, 1024, 768}), 1u);
    board->shapes = {{{1010, 20, 1030, 40}, clBlack}};
    ASSERT_EQ(Repaint({990, 10, 1024, 50}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{1004, 20, 1024, 40}));
    // A picture far away, overlapping none before it, moves the box whole.
    board->shapes = {{{500, 500, 510, 510}, clBlack}};
    ASSERT_EQ(Repaint({0, 0, 1024, 768}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{500, 500, 510, 510})) << "a large repaint starts the box anew";
}

TEST_F(OverlayPaintTest, AnUnchangedFrameIsNotSentAgainUnlessThePainterWasCleared)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_EQ(Repaint({10, 10, 50, 50}), 0u);
    EXPECT_EQ(Repaint({0, 0, 1024, 768}), 0u) << "a larger repaint of the same pixels";
    board->shapes[0].second = clRed;
    EXPECT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_EQ(headless::Pixel(20, 20), clRed);
    // After a screen change the window is made anew: the frame goes out again.
    board->Painter.Clear();
    EXPECT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{20, 20, 40, 40}));
}

// A repaint whose key is that of the frame shown paints nothing; anything
// else that asks for a repaint paints.
TEST_F(OverlayPaintTest, ARepaintForTheKeyShownIsDroppedAndEveryOtherOnePaints)
{
    const FrameKey one{{1}}, two{{2}};
    const TRect around{18, 18, 42, 42};
    // How many times the form painted for this key (none: a request without one).
    const auto repaint = [&](std::optional<FrameKey> key) {
        const int before = board->paints;
        if (key)
            InvalidateRect(board->Handle(), &around, true, *key);
        else
            InvalidateRect(board->Handle(), &around, true);
        headless::Paint();
        return board->paints - before;
    };
    EXPECT_EQ(repaint(one), 1) << "nothing shown yet";
    EXPECT_EQ(repaint(one), 0);
    EXPECT_EQ(headless::PendingArea(), TRect{}) << "a dropped repaint is done with";
    board->shapes[0].second = clRed;
    EXPECT_EQ(repaint(two), 1);
    EXPECT_EQ(headless::Pixel(20, 20), clRed);
    EXPECT_EQ(repaint(two), 0);
    // No key: an exposure, or any change the form does not key.
    EXPECT_EQ(repaint(std::nullopt), 1);
    EXPECT_EQ(repaint(two), 1) << "what a repaint without a key painted is not known to be the key's";
    EXPECT_EQ(repaint(two), 0);
    // Several requests before one paint, one of them for a new key.
    InvalidateRect(board->Handle(), &around, true, one);
    EXPECT_EQ(repaint(two), 1);
    // The whole window (a new zoom or colour), a window made anew, a frame
    // that did not reach the screen.
    board->Invalidate();
    EXPECT_EQ(repaint(two), (1024 * 768 + OverlayPainter::BandPixels - 1) / OverlayPainter::BandPixels + 1);
    board->Painter.Clear();
    headless::ClearPresentedFrames();
    EXPECT_EQ(repaint(two), 1);
    EXPECT_EQ(PresentedFrames().size(), 1u);
    board->shapes[0].second = clBlue;
    headless::FailNextPresent("cannot show the frame");
    EXPECT_EQ(repaint(one), 1);
    EXPECT_EQ(repaint(one), 1);
    EXPECT_EQ(headless::Pixel(20, 20), clBlue);
    EXPECT_EQ(repaint(one), 0);
}

TEST_F(OverlayPaintTest, AWholeScreenRepaintIsPaintedInBandsAndGivesOneFrame)
{
    board->shapes = {{{10, 10, 12, 12}, clBlack}, {{1000, 700, 1010, 710}, clRed}};
    board->Invalidate();
    headless::Paint();
    ASSERT_EQ(PresentedFrames().size(), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{10, 10, 1010, 710}));
    // 1024 x 768 in bands of at most BandPixels, then the frame once more.
    const int bands = (1024 * 768 + OverlayPainter::BandPixels - 1) / OverlayPainter::BandPixels;
    EXPECT_EQ(board->paints, bands + 1);
    EXPECT_EQ(headless::Pixel(11, 11), clBlack);
    EXPECT_EQ(headless::Pixel(1005, 705), clRed);
    EXPECT_EQ(headless::Pixel(500, 400), clFuchsia);
}

TEST_F(OverlayPaintTest, NothingVisibleGivesAnEmptyFrameAndNothingBeyondTheClientIsShown)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    board->shapes.clear();
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_TRUE(PresentedFrames()[0].Area.IsEmpty());
    EXPECT_TRUE(PresentedFrames()[0].Argb.empty());
    EXPECT_TRUE(PresentedFrames()[0].Shape.empty());
    EXPECT_EQ(headless::Pixel(20, 20), clFuchsia);

    // A square reaching past the client's corner is cut at it.
    board->shapes = {{{1000, 740, 1100, 800}, clBlack}};
    ASSERT_EQ(Repaint({990, 730, 1100, 800}), 1u);
    EXPECT_EQ(PresentedFrames()[0].Area, (TRect{1000, 740, 1024, 768}));
}

}  // namespace
