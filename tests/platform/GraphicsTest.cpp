#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/graphics.h"
#include "tests/engine/Surface.h"

// Runs read as "row y: [left, right)" in a failure.
void PrintTo(const RunImage::Run& r, std::ostream* os)
{
    *os << "row " << r.y << ": [" << r.left << ", " << r.right << ")";
}

namespace {

TEST(Rects, UnionAndIntersection)
{
    struct Case {
        TRect a, b;
        bool unites;
        TRect united;
        bool meets;
        TRect common;
        bool holds;  // a contains b
    };
    // A rectangle is empty when its edges meet or are inside out, as {7, 7, 7, 9} and {5, 5, 2, 2}
    // are. The last row spans the whole int range, where right minus left would overflow, so
    // results must not depend on a computed width or height.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 15}, true, {0, 0, 20, 15}, true, {5, 5, 10, 10}, false},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, true, {0, 0, 20, 10}, false, {}, false},  // touching edges share nothing
        {{0, 0, 0, 0}, {3, 4, 5, 6}, true, {3, 4, 5, 6}, false, {}, false},         // an empty one adds nothing
        {{7, 7, 7, 9}, {3, 4, 5, 6}, true, {3, 4, 5, 6}, false, {}, false},
        {{0, 0, 0, 0}, {5, 5, 2, 2}, false, {}, false, {}, true},  // an empty one lies within anything
        {{-5, -5, 5, 5}, {-2, -3, 1, 2}, true, {-5, -5, 5, 5}, true, {-2, -3, 1, 2}, true},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, true, {0, 0, 10, 10}, true, {0, 0, 10, 10}, true},  // edges included
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         {1, 2, 3, 4},
         true,
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         true,
         {1, 2, 3, 4},
         true},
    };
    for (const Case& c : cases) {
        // Both results start as {9, 9, 9, 9}, so a call that returns false must also have reset
        // its output: for touching edges the intersection has to come back as {}, not as the
        // nines.
        TRect u{9, 9, 9, 9};
        EXPECT_EQ(UnionRect(u, c.a, c.b), c.unites);
        EXPECT_EQ(u, c.united);
        TRect i{9, 9, 9, 9};
        EXPECT_EQ(IntersectRect(i, c.a, c.b), c.meets);
        EXPECT_EQ(i, c.common);
        EXPECT_EQ(ContainsRect(c.a, c.b), c.holds);
    }
    TRect r{0, 0, 10, 10};
    UnionRect(r, r, {20, 20, 30, 30});  // the result may be one of the inputs
    // The two inputs do not touch; the union is the box around both, with the gap between 10 and
    // 20 included.
    EXPECT_EQ(r, (TRect{0, 0, 30, 30}));
}

TEST(Colors, ConvertBetweenTheTwoByteOrders)
{
    constexpr TColor c = 0x00332211;  // red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(ColorRed(c), 0x11);
    EXPECT_EQ(ColorGreen(c), 0x22);
    EXPECT_EQ(ColorBlue(c), 0x33);
    EXPECT_EQ(MakeColor(0x11, 0x22, 0x33), c);
    // The two orders differ by a swap of the lowest and the third byte, with green staying in the
    // middle: 0x332211 becomes 0x112233, and the same swap leads back.
    EXPECT_EQ(ColorToRgb(c), 0x112233u);
    EXPECT_EQ(RgbToColor(0x112233u), c);
    EXPECT_EQ(ColorToRgb(clRed), 0xFF0000u);
    EXPECT_EQ(RgbToColor(0x0000FFu), clBlue);
    // The top byte is no part of a colour: an alpha byte or a stray bit is dropped.
    EXPECT_EQ(ColorToRgb(static_cast<TColor>(0x80332211u)), 0x112233u);
    EXPECT_EQ(ColorBlue(static_cast<TColor>(0x80332211u)), 0x33);
    EXPECT_EQ(RgbToColor(0xFF112233u), c);
}

TEST(Colors, ARowConvertsInPlaceOrPackedToTheLeft)
{
    // 21 pixels: two runs of eight and a tail, each with a top byte to drop.
    std::vector<std::uint32_t> source(21);
    // The factor gives each pixel the bytes i, 2i and 3i, which differ from one another for every
    // i above 0, so an unswapped pixel is noticed. Pixel 20, the last, is 0x8014283C; no byte
    // carries into the next.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = 0x80000000u | static_cast<std::uint32_t>(i * 0x010203u);
    for (const std::size_t shift : {0u, 1u, 3u, 8u, 9u}) {
        // The input starts shift entries after the output in the same buffer, so the two overlap.
        // With shift 1, writing output pixels 0 to 7 overwrites input pixels 0 to 6, which must
        // have been read by then. The expected values come from the untouched source vector.
        std::vector<std::uint32_t> buffer(shift);
        buffer.insert(buffer.end(), source.begin(), source.end());
        ColorsToRgb(buffer.data() + shift, buffer.data(), static_cast<std::ptrdiff_t>(source.size()));
        for (std::size_t i = 0; i < source.size(); ++i)
            ASSERT_EQ(buffer[i], ColorToRgb(static_cast<TColor>(source[i]))) << "shift " << shift << ", pixel " << i;
    }
}

TEST(Canvas, ClipsEveryOperationAndReadsTheWholeBuffer)
{
    Surface s(10, 10, clWhite, {100, 200});
    EXPECT_EQ(s.canvas.ClipRect(), (TRect{100, 200, 110, 210}));
    // The clip is in logical coordinates and is cut to the surface, which covers 100 to 109 across
    // and 200 to 209 down. What remains is 5 by 5 pixels, the 25 that the fill below turns blue.
    s.canvas.SetClip({105, 0, 1000, 205});
    EXPECT_EQ(s.canvas.ClipRect(), (TRect{105, 200, 110, 205}));
    s.canvas.SetPixel(104, 201, clRed);  // outside the clip
    s.canvas.SetPixel(105, 201, clRed);
    s.canvas.Brush.Color = clBlue;
    s.canvas.FillRect({0, 0, 200, 300});
    EXPECT_EQ(s.count(clBlue), 5 * 5);
    EXPECT_EQ(s.at(104, 201), clWhite);
    EXPECT_EQ(s.at(105, 201), clBlue);
    // Reading ignores the clip: this point lies outside it but on the surface, so it gives the
    // real pixel and not the colour used for points off the surface.
    EXPECT_EQ(s.at(109, 209), clWhite);
    EXPECT_EQ(s.at(99, 200), clFuchsia);  // off the surface
    EXPECT_EQ(s.at(110, 200), clFuchsia);

    s.canvas.SetPixel(106, 202, static_cast<TColor>(0xAB00FF00));
    EXPECT_EQ(s.at(106, 202), 0x00FF00) << "the top byte is not a colour";

    const TCanvas none;
    EXPECT_TRUE(none.ClipRect().IsEmpty());
    EXPECT_EQ(none.Pixel(0, 0), clFuchsia);
}

TEST(Canvas, AStrideWiderThanTheRowIsRespected)
{
    // Each row has 8 entries, of which the canvas owns the first 5. The count below runs over all
    // 32 entries, so a fill that spilled into the padding would give more than 20.
    std::vector<std::uint32_t> buffer(8 * 4, 0x111111);
    TCanvas canvas(buffer.data(), 5, 4, 8);
    canvas.Brush.Color = clRed;
    canvas.FillRect({0, 0, 100, 100});
    int red = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            red += buffer[y * 8 + x] == static_cast<std::uint32_t>(clRed) ? 1 : 0;
    EXPECT_EQ(red, 5 * 4);
    EXPECT_EQ(buffer[5], 0x111111U);
}

// Resizing keeps what overlaps, and the new pixels are black.
TEST(Bitmap, ResizingKeepsWhatOverlaps)
{
    TBitmap img;
    EXPECT_EQ(img.Width(), 0);
    img.SetWidth(70);
    img.SetHeight(3);
    EXPECT_EQ(img.Canvas().Pixel(69, 2), clBlack) << "a new image is black";
    TCanvas& c = img.Canvas();
    c.Brush.Color = clFuchsia;
    c.FillRect({0, 0, 70, 3});
    c.SetPixel(2, 1, clRed);
    img.SetSize(80, 5);
    EXPECT_EQ(img.Canvas().Pixel(2, 1), clRed);
    EXPECT_EQ(img.Canvas().Pixel(3, 1), clFuchsia);
    EXPECT_EQ(img.Canvas().Pixel(75, 1), clBlack);
    EXPECT_EQ(img.Canvas().Pixel(3, 4), clBlack);
}

TEST(RunImage, RunsComeFromTheMapRowByRow)
{
    using Run = RunImage::Run;
    struct Case {
        const char* what;
        int width, height;
        // Gives word k of row y, where bit n is pixel 32k + n, lowest bit leftmost: 0x00FF0F00
        // sets bits 8 to 11 and 16 to 23, hence the runs [8, 12) and [16, 24). Bits past the width
        // are dropped, and a run stops at a word's end, so pixels 30 to 39 come as [30, 32) and
        // [32, 40).
        std::uint32_t (*bits)(int y, int k);
        std::vector<Run> runs;
    };
    // clang-format off
    const Case cases[] = {
        {"ends and middle", 32, 2, [](int y, int) { return y == 0 ? 0x80000001u : 0x00FF0F00u; },
         {{0, 0, 1}, {0, 31, 32}, {1, 8, 12}, {1, 16, 24}}},
        {"a whole row", 32, 1, [](int, int) { return ~0u; }, {{0, 0, 32}}},
        {"padding past the width", 10, 1, [](int, int) { return 0xFFFFFE00u | 0x3u; }, {{0, 0, 2}, {0, 9, 10}}},
        {"a second word", 40, 1, [](int, int k) { return k == 0 ? 0xC0000000u : 0xFFu; }, {{0, 30, 32}, {0, 32, 40}}},
        {"no pixels", 0, 5, [](int, int) { return ~0u; }, {}},
        {"a negative size", -4, -4, [](int, int) { return ~0u; }, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const RunImage img(c.width, c.height, clRed, c.bits);
        EXPECT_EQ(std::vector<Run>(img.Runs().begin(), img.Runs().end()), c.runs) << c.what;
        // A negative width counts as 0, just as a negative size yields no runs.
        EXPECT_EQ(img.Width(), std::max(c.width, 0)) << c.what;
    }
    // More runs than are gathered at a time: every one still comes, in order.
    const RunImage checks(64, 40, clRed, [](int y, int) { return y % 2 ? 0xAAAAAAAAu : 0x55555555u; });
    ASSERT_EQ(checks.Runs().size(), 40u * 32u);
    for (std::size_t n = 0; n < checks.Runs().size(); ++n) {
        const int y = static_cast<int>(n / 32);
        // Odd rows have bit 0 clear and start one pixel later. Run 33 is the second of row 1: 1 *
        // 2 + 1 gives x 3, so it covers [3, 4).
        const int x = static_cast<int>(n % 32) * 2 + y % 2;
        ASSERT_EQ(checks.Runs()[n], (Run{y, x, x + 1})) << n;
    }
}

// What was drawn lies within Drawn: an image's runs, not its whole square,
// cut at the clip; fills and single pixels; nothing before the first drawing.
TEST(Canvas, DrawnHoldsWhatWasDrawnSinceItWasForgotten)
{
    const RunImage img(8, 8, clBlack, [](int y, int) { return y >= 2 && y < 5 ? 0b0011'1000u : 0u; });
    EXPECT_EQ(img.Bounds(), (TRect{3, 2, 6, 5}));
    Surface s(64, 64, clWhite);
    EXPECT_TRUE(s.canvas.Drawn().IsEmpty());
    s.canvas.Draw(10, 20, img, 2);
    EXPECT_EQ(s.canvas.Drawn(), (TRect{16, 24, 22, 30}));
    s.canvas.SetPixel(40, 5, clRed);
    EXPECT_EQ(s.canvas.Drawn(), (TRect{16, 5, 41, 30}));
    s.canvas.ForgetDrawn();
    s.canvas.SetClip({0, 0, 19, 64});
    s.canvas.Draw(10, 20, img, 2);
    EXPECT_EQ(s.canvas.Drawn(), (TRect{16, 24, 19, 30}));
    s.canvas.FillRect({-5, 60, 3, 70});
    EXPECT_EQ(s.canvas.Drawn(), (TRect{0, 24, 19, 64}));
}

TEST(RunImage, DrawsItsColourIntoAnyBuffer)
{
    // A stride wider than the rows, and a colour with a top byte that no pixel keeps.
    const RunImage img(3, 2, static_cast<TColor>(0x7F00FF00), [](int y, int) { return y == 0 ? 0b101u : 0b010u; });
    EXPECT_EQ(img.Color(), 0x00FF00);
    std::vector<std::uint32_t> buffer(8 * 4, 0x111111);
    TCanvas canvas(buffer.data(), 6, 4, 8);
    // The 3 by 2 image becomes 6 by 4 pixels, each set bit a 2 by 2 block. Columns 6 and 7 are
    // padding outside the canvas and must keep 0x111111.
    canvas.Draw(0, 0, img, 2);
    const char* want[] = {"##..##..", "##..##..", "..##....", "..##...."};  // '#' the colour
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(buffer[y * 8 + x], want[y][x] == '#' ? 0x00FF00u : 0x111111u) << x << "," << y;

    // Nothing at a zoom below 1, nor on a canvas without a buffer.
    Surface s(8, 8, clWhite);
    for (const int zoom : {0, -1})
        s.canvas.Draw(0, 0, img, zoom);
    EXPECT_EQ(s.count(clWhite), 64);
    TCanvas none;
    none.Draw(0, 0, img, 1);
}

}  // namespace
