// The overlay's paint as every backend gets it: bands, skipped frames and the
// pixel runs of the window's shape.
#include "ShellFixture.h"

namespace {

using headless::PresentedBands;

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
            for (const auto& [rect, colour] : shapes) {
                Canvas().Brush.Color = colour;
                Canvas().FillRect(rect);
            }
        };
    }
    std::vector<std::pair<TRect, TColor>> shapes;
};

class OverlayPaintTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Application.CreateForm(board);
        board->shapes = {{{20, 20, 40, 40}, clBlack}, {{25, 25, 30, 30}, clFuchsia}};
    }
    // Asks for a repaint of area and runs it; how many bands went out.
    std::size_t Repaint(const TRect& area)
    {
        headless::ClearPresentedBands();
        InvalidateRect(board->Handle(), &area, true);
        headless::Paint();
        return PresentedBands().size();
    }
    Board* board = nullptr;
};

TEST_F(OverlayPaintTest, AnUnchangedFrameIsNotSentAgainButNowAndThenItIs)
{
    const TRect square{10, 10, 50, 50};
    EXPECT_EQ(Repaint(square), 1u);
    EXPECT_EQ(Repaint(square), 0u);
    board->shapes[0].second = clRed;
    EXPECT_EQ(Repaint(square), 1u);
    EXPECT_EQ(headless::Pixel(20, 20), clRed);

    // Of 2 x RefreshEvery unchanged paints, every RefreshEvery-th goes out all the same.
    std::size_t sent = 0;
    for (int i = 0; i < 2 * OverlayPainter::RefreshEvery; ++i)
        sent += Repaint(square);
    EXPECT_EQ(sent, 2u);

    // Pixels the window system lost are sent although nothing changed; so is another area.
    EXPECT_EQ(Repaint(square), 0u);
    board->Painter.Expose(*board, {0, 0, 30, 30});
    headless::ClearPresentedBands();
    headless::Paint();
    ASSERT_EQ(PresentedBands().size(), 1u);
    EXPECT_EQ(PresentedBands()[0].Area, (TRect{0, 0, 30, 30}));
    EXPECT_EQ(Repaint({10, 10, 51, 50}), 1u);
}

TEST_F(OverlayPaintTest, ALargeRepaintIsCutIntoBandsThatTileIt)
{
    board->Invalidate();
    headless::Paint();
    const auto& bands = PresentedBands();
    ASSERT_EQ(bands.size(), 3u);
    int top = 0;
    for (const auto& b : bands) {
        EXPECT_LE(b.Area.Width() * b.Area.Height(), OverlayPainter::BandPixels);
        EXPECT_EQ(b.Area, (TRect{0, top, 1024, top + 256}));
        top = b.Area.Bottom;
    }
    EXPECT_EQ(headless::Pixel(20, 20), clBlack);
    EXPECT_EQ(headless::Pixel(25, 25), clFuchsia);
    EXPECT_EQ(headless::Pixel(1023, 767), clFuchsia);
    // A repaint after a banded one is always sent.
    EXPECT_EQ(Repaint({10, 10, 50, 50}), 1u);
}

TEST_F(OverlayPaintTest, ShapeRunsCoverTheBandOnceAndOnlyTheVisiblePixelsAreOpaque)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    const auto& band = PresentedBands()[0];
    // Equal rows stack: the square above the hole, the two sides of it, the square below.
    const std::vector<std::array<int, 4>> expected = {
        {20, 20, 20, 5}, {20, 25, 5, 5}, {30, 25, 10, 5}, {20, 30, 20, 10}};
    std::vector<std::array<int, 4>> opaque;
    for (const ShapeRun& r : band.Opaque)
        opaque.push_back({r.x, r.y, r.width, r.height});
    EXPECT_EQ(opaque, expected);
    EXPECT_EQ(band.FirstRow, 10);  // only the rows with visible pixels are sent
    EXPECT_EQ(band.Rows, 20);

    std::vector<int> cover(40 * 40, 0);
    for (const auto* runs : {&band.Opaque, &band.Keyed})
        for (const ShapeRun& r : *runs)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++cover.at((y - 10) * 40 + (x - 10));
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), 40 * 40);

    // A frame with nothing visible sends no rows and takes the whole band out of the shape.
    board->shapes.clear();
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_EQ(PresentedBands()[0].Rows, 0);
    EXPECT_TRUE(PresentedBands()[0].Opaque.empty());
    EXPECT_EQ(headless::Pixel(20, 20), clFuchsia);
}

}  // namespace
