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

// The runs of a band, as {x, y, width, height}.
std::vector<std::array<int, 4>> RunsOf(const std::vector<ShapeRun>& runs)
{
    std::vector<std::array<int, 4>> out;
    for (const ShapeRun& r : runs)
        out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

TEST_F(OverlayPaintTest, ABandHoldingAllThatIsVisibleReplacesTheShapeWithItsVisibleRuns)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    const auto& band = PresentedBands()[0];
    EXPECT_TRUE(band.ReplacesShape);
    // Equal rows stack: the square above the hole, the two sides of it, the square below.
    const std::vector<std::array<int, 4>> expected = {
        {20, 20, 20, 5}, {20, 25, 5, 5}, {30, 25, 10, 5}, {20, 30, 20, 10}};
    EXPECT_EQ(RunsOf(band.Opaque), expected);
    EXPECT_TRUE(band.Keyed.empty());
    // Only the rectangle around the visible pixels is sent.
    EXPECT_EQ((std::array{band.FirstRow, band.Rows, band.FirstColumn, band.Columns}), (std::array{10, 20, 10, 20}));

    // The cat moves: a band over its old and new places still holds all that is visible.
    board->shapes = {{{44, 44, 48, 48}, clBlack}};
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_TRUE(PresentedBands()[0].ReplacesShape);
    EXPECT_EQ(RunsOf(PresentedBands()[0].Opaque), (std::vector<std::array<int, 4>>{{44, 44, 4, 4}}));
    EXPECT_EQ(headless::Pixel(20, 20), clFuchsia);
    EXPECT_EQ(headless::Pixel(44, 44), clBlack);

    // A frame with nothing visible sends no rows and leaves an empty shape.
    board->shapes.clear();
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    EXPECT_TRUE(PresentedBands()[0].ReplacesShape);
    EXPECT_EQ(PresentedBands()[0].Rows, 0);
    EXPECT_EQ(PresentedBands()[0].Columns, 0);
    EXPECT_TRUE(PresentedBands()[0].Opaque.empty());
    EXPECT_EQ(headless::Pixel(44, 44), clFuchsia);
}

TEST_F(OverlayPaintTest, ABandBesideSomethingVisibleChangesTheShapeWithinItselfOnly)
{
    ASSERT_EQ(Repaint({10, 10, 50, 50}), 1u);
    // Something else appears and a band beside the square repaints it alone.
    board->shapes.push_back({{60, 60, 70, 64}, clRed});
    ASSERT_EQ(Repaint({55, 55, 75, 75}), 1u);
    const auto& band = PresentedBands()[0];
    EXPECT_FALSE(band.ReplacesShape);
    EXPECT_EQ(RunsOf(band.Opaque), (std::vector<std::array<int, 4>>{{60, 60, 10, 4}}));
    // Visible and key-coloured runs cover the band exactly once.
    std::vector<int> cover(20 * 20, 0);
    for (const auto* runs : {&band.Opaque, &band.Keyed})
        for (const ShapeRun& r : *runs)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++cover.at((y - 55) * 20 + (x - 55));
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), 20 * 20);
    EXPECT_EQ(headless::Pixel(20, 20), clBlack);
    EXPECT_EQ(headless::Pixel(65, 62), clRed);

    // The square goes; a band over both holds all that is visible again.
    board->shapes.erase(board->shapes.begin(), board->shapes.begin() + 2);
    ASSERT_EQ(Repaint({10, 10, 75, 75}), 1u);
    EXPECT_TRUE(PresentedBands()[0].ReplacesShape);
    EXPECT_EQ(headless::Pixel(20, 20), clFuchsia);
    EXPECT_EQ(headless::Pixel(65, 62), clRed);
}

}  // namespace
