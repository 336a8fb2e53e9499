/*
 * Draws cats on small in-memory surfaces and compares the pixels with a slow, separate model of
 * the result. PatternImage turns PatternDrawn into an image, PatternCat carries it as sprite 0 at
 * a chosen position and zoom, and after draw has painted it ExpectSurface asks Expected about
 * every pixel of the surface. Coordinates are those of the canvas, so a surface with an origin is
 * a window onto a much larger plane. The test of frame choice gives each sprite a colour of its
 * own instead, so that one pixel tells which sprite was drawn.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/CatActor.h"
#include "tests/engine/Surface.h"

namespace {

constexpr TColor Background = 0x123456;

constexpr TColor Ink = 0x2468AC;

// A test pattern with no period, so that a run drawn in the wrong place shows:
// about three in five pixels are drawn, row 3 from edge to edge, row 4 not at all.
bool PatternDrawn(int i, int j)
{
    if (j == 3 || j == 4) return j == 3;
    // Unsigned arithmetic wraps on overflow, so this mixing is well defined and gives the same
    // pattern in every build.
    std::uint32_t h = static_cast<std::uint32_t>(i) * 0x9E3779B1u ^ static_cast<std::uint32_t>(j) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The low three bits hold 0 to 7, and five of these eight values count as drawn.
    return (h & 7) < 5;
}
std::unique_ptr<RunImage> PatternImage()
{
    // The callback delivers row y in words of 32 pixels: bit i of word k is column 32 * k + i, so
    // the lowest bit is the leftmost pixel. A 32-pixel row fits in word 0.
    return std::make_unique<RunImage>(32, 32, Ink, [](int y, int k) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 32; ++i)
            bits |= std::uint32_t{PatternDrawn(32 * k + i, y)} << i;
        return bits;
    });
}

// What (cx, cy) must show after drawing the pattern at (x, y) enlarged s times.
TColor Expected(std::int64_t x, std::int64_t y, std::int64_t s, int cx, int cy)
{
    // The 64-bit parameters keep this difference from overflowing when cat and canvas lie near the
    // ends of the int range, and leave room for 32 * s at a zoom of INT_MAX.
    const std::int64_t i = cx - x;
    const std::int64_t j = cy - y;
    // Offsets outside the square must be turned away before the division. What remains is not
    // negative, so dividing rounds down to the right block: at zoom 3, offset 95 belongs to
    // pattern column 31.
    if (i < 0 || j < 0 || i >= 32 * s || j >= 32 * s) return Background;
    return PatternDrawn(static_cast<int>(i / s), static_cast<int>(j / s)) ? Ink : Background;
}

// A sitting cat whose sprite 0 is the pattern.
struct PatternCat : CatActor {
    // The position is set after construction and is not clamped, so a case can put the cat partly
    // or wholly off the surface. A new cat sits, and sitting shows sprite 0 on both ticks, so the
    // pattern is what draw paints.
    PatternCat(int px, int py, int zoom) : CatActor(1920, 1080, zoom)
    {
        x = px;
        y = py;
        sprites[0] = PatternImage();
    }
};

// The clip is in canvas coordinates, with its right and bottom edges exclusive. Pixels outside it
// must still show the background, so paint that spills over the clip fails just as a missing part
// does.
void ExpectSurface(const Surface& screen, const PatternCat& cat, const TRect& clip, const char* what)
{
    const TPoint o = screen.canvas.Origin();
    for (int by = 0; by < screen.height; ++by)
        for (int bx = 0; bx < screen.width; ++bx) {
            const int cx = o.x + bx;
            const int cy = o.y + by;
            const bool inClip = cx >= clip.Left && cx < clip.Right && cy >= clip.Top && cy < clip.Bottom;
            const TColor want = inClip ? Expected(cat.x, cat.y, cat.scale, cx, cy) : Background;
            // ASSERT leaves this helper at the first wrong pixel, so a bad drawing reports one
            // position and not thousands; the calling test goes on to its next case.
            ASSERT_EQ(screen.at(cx, cy), want) << what << " at " << cx << "," << cy;
        }
}

TEST(Draw, PicksTheFrameByStateAndTick)
{
    struct Case {
        CatState state;
        int tick;
        int sprite;
    };
    // Most states alternate their two sprites on even and odd ticks, but Sleep holds each for
    // four: ticks 0 to 3 show 5, ticks 4 to 7 show 6. At 9996 and 9998 the quotient by 4 is 2499,
    // which is odd, hence 6. A tick of -1 acts as odd in Lick and gives 6 in Sleep, where a
    // division truncating to 0 would give 5. A state outside the table shows sprite 0.
    const Case cases[] = {
        {CatState::Sit, 0, 0},
        {CatState::Sit, 1, 0},
        {CatState::Lick, 0, 1},
        {CatState::Lick, 1, 0},
        {CatState::Lick, 2, 1},
        {CatState::Scratch, 0, 2},
        {CatState::Scratch, 1, 3},
        {CatState::Yawn, 1, 4},
        {CatState::Alert, 5, 7},
        {CatState::Sleep, 0, 5},
        {CatState::Sleep, 3, 5},
        {CatState::Sleep, 4, 6},
        {CatState::Sleep, 7, 6},
        {CatState::Sleep, 8, 5},
        {CatState::Sleep, 9996, 6},
        {CatState::Sleep, 9998, 6},
        {CatState::RunRight, 10, 14},
        {CatState::RunRight, 11, 15},
        {CatState::RunRight, 9998, 14},
        {CatState::ClawRight, 1, 31},
        {CatState::RunUp, 0, 8},
        {CatState::Lick, -1, 0},
        {CatState::Sleep, -1, 6},
        {CatState::Sleep, INT_MIN, 5},
        {static_cast<CatState>(40), 1, 0},
    };
    CatActor cat(1920, 1080, 1);
    cat.x = 0;
    cat.y = 0;
    // Sprite i gets the colour 0x100 + i, so the colour read back gives the index of the sprite.
    for (int i = 0; i < 32; ++i)
        cat.sprites[i] = solidSprite(0x100 + i);
    for (const Case& c : cases) {
        cat.state = c.state;
        cat.tickCount = c.tick;
        Surface screen(32, 32, Background);
        cat.draw(screen.canvas);
        EXPECT_EQ(screen.at(0, 0), 0x100 + c.sprite) << "state " << static_cast<int>(c.state) << " tick " << c.tick;
        EXPECT_EQ(screen.count(0x100 + c.sprite), 32 * 32);
    }
}

TEST(Draw, CopiesWholePixelBlocksAndLeavesTheKeyOut)
{
    struct Case {
        int x, y, zoom;
    };
    // clang-format off
    const Case cases[] = {
        {100, 50, 1}, {100, 50, 2}, {100, 50, 3},
        {-10, -7, 2},  // partly off the top-left
        {290, 190, 3}, {-95, 20, 3},
        {100, -7, 2}, {100, 190, 1}, {290, 50, 1},  // cut on one side only
        {20, 10, 5},  // a zoom without a loop of its own
    };
    // clang-format on
    for (const Case& c : cases) {
        // At (-95, 20) and zoom 3 the square ends at x = 1, so only canvas column 0 shows it, with
        // pattern column 95 / 3 = 31.
        PatternCat cat(c.x, c.y, c.zoom);
        Surface screen(300, 200, Background);
        cat.draw(screen.canvas);
        ExpectSurface(screen, cat, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "whole canvas");
    }
}

TEST(Draw, ZoomOneCoversExactlyTheCatsRectangle)
{
    CatActor cat(1920, 1080, 1);
    cat.x = 100;
    cat.y = 50;
    cat.sprites[0] = solidSprite(clRed);
    Surface screen(300, 200, Background);
    cat.draw(screen.canvas);
    EXPECT_EQ(screen.count(clRed), 32 * 32);
    EXPECT_EQ(screen.at(100, 50), clRed);
    EXPECT_EQ(screen.at(131, 81), clRed);
    EXPECT_EQ(screen.at(132, 81), Background);
    EXPECT_EQ(screen.at(99, 50), Background);

    // At (100, 50) a 96-pixel cat still fits its area, so setScale does not move it and the first
    // column past it is 100 + 96 = 196.
    cat.setScale(3);
    Surface zoomed(300, 200, Background);
    cat.draw(zoomed.canvas);
    EXPECT_EQ(zoomed.count(clRed), 96 * 96);
    EXPECT_EQ(zoomed.at(195, 145), clRed);
    EXPECT_EQ(zoomed.at(196, 145), Background);
}

TEST(Draw, HonoursTheCanvasOriginAndClip)
{
    struct Case {
        const char* name;
        int catX, catY, zoom;
        int bufW, bufH;
        TPoint origin;
        TRect clip;
    };
    // The first case has a buffer covering x 110 to 160 and a clip that narrows it to 115 to 140,
    // inside a cat spanning 100 to 196. In the case cut inside a block, the clip starts at 101,
    // one pixel into the cat, so only the right half of each block in pattern column 0 may appear.
    const Case cases[] = {
        {"back buffer of a repainted area", 100, 50, 3, 50, 40, {110, 60}, {115, 62, 140, 95}},
        {"clip wider than the buffer", 100, 50, 2, 30, 30, {150, 90}, {0, 0, 1000, 1000}},
        {"negative origin", -30, -5, 2, 40, 40, {-20, -20}, {-20, -20, 20, 20}},
        {"cat outside the buffer", 500, 500, 2, 40, 40, {0, 0}, {0, 0, 40, 40}},
        {"empty clip", 100, 50, 1, 40, 40, {100, 50}, {120, 60, 120, 70}},
        {"zoom 1 cut by the clip", 100, 50, 1, 40, 40, {95, 45}, {103, 52, 129, 80}},
        {"zoom 2 cut inside a block", 100, 50, 2, 40, 40, {95, 45}, {101, 51, 127, 79}},
        {"clip cuts the top only", 100, 50, 2, 120, 120, {90, 40}, {90, 61, 210, 160}},
        {"clip cuts the bottom only", 100, 50, 3, 120, 120, {90, 40}, {90, 40, 210, 101}},
    };
    for (const Case& c : cases) {
        PatternCat cat(c.catX, c.catY, c.zoom);
        Surface screen(c.bufW, c.bufH, Background, c.origin);
        screen.canvas.SetClip(c.clip);
        cat.draw(screen.canvas);
        ExpectSurface(screen, cat, c.clip, c.name);
    }
}

TEST(Draw, HugeZoomsDrawOnlyTheVisiblePart)
{
    // Block boundaries at x = 20 and y = 10 cross the canvas.
    PatternCat cat(-40000 + 20, -60000 + 10, 10000);
    // Canvas column 0 lies 39980 pixels into the cat, which is pattern column 3, and column 20
    // lies 40000 in, which is column 4. Likewise row 0 is 59990 pixels down, in pattern row 5, and
    // row 10 starts pattern row 6.
    Surface screen(64, 48, Background);
    cat.draw(screen.canvas);
    ExpectSurface(screen, cat, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "zoom 10000");
    // The canvas shows pattern pixels 3 and 4 of rows 5 and 6: only column 4 is drawn.
    EXPECT_EQ(screen.at(19, 47), Background);
    EXPECT_EQ(screen.at(20, 0), Ink);
    EXPECT_EQ(screen.count(Ink), 44 * 48);

    // Past the int range's end the square is cut, its blocks whole to the last
    // pixel; what is drawn stays in the canvas.
    struct Case {
        int x, y, zoom;
        int bufX, bufY;
    };
    // The origins stop 64 and 48 short of INT_MAX, so the canvas's last coordinate is INT_MAX - 1,
    // still below the exclusive edge of the clip that ExpectSurface is given. In the second case
    // the cat starts at INT_MAX - 10, which leaves 10 columns and 10 rows of it on the canvas.
    const Case cases[] = {
        {0, 0, INT_MAX, 0, 0},
        {INT_MAX - 10, INT_MAX - 10, 3, INT_MAX - 64, INT_MAX - 48},
        {INT_MAX - 100, 0, INT_MAX / 2, INT_MAX - 64, 0},
        {INT_MIN, INT_MIN, 2, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        PatternCat far(c.x, c.y, c.zoom);
        Surface edge(64, 48, Background, {c.bufX, c.bufY});
        far.draw(edge.canvas);
        ExpectSurface(edge, far, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "at the int range's end");
    }
}

TEST(Draw, ErasesNothing)
{
    CatActor cat(1920, 1080, 2);
    cat.sprites[0] = solidSprite(clRed);
    Surface screen(300, 200, Background);
    // The two 64-pixel squares span x 10 to 74 and 150 to 214 and do not overlap, so the final
    // count holds only if the second draw leaves the first picture alone.
    cat.x = 10;
    cat.y = 10;
    cat.draw(screen.canvas);
    cat.x = 150;
    cat.draw(screen.canvas);
    EXPECT_EQ(screen.count(clRed), 2 * 64 * 64);
}

TEST(Draw, DrawsNothingForAFrameItHoldsNoImageFor)
{
    CatActor cat(1920, 1080, 2);
    cat.x = 0;
    cat.y = 0;
    cat.sprites.resize(10);  // as after a rebuild that failed part-way
    cat.sprites[1].reset();
    struct Case {
        CatState state;
        int tick;
        bool drawn;
    };
    // Lick shows sprite 1 on tick 0, which is null here, and sprite 0 on tick 1. RunUp on tick 1
    // needs sprite 9, the last one left, while RunRight and ClawRight need 14 and 31, past the
    // end.
    const Case cases[] = {
        {CatState::Sit, 0, true},       {CatState::Lick, 1, true},       {CatState::Lick, 0, false},
        {CatState::RunRight, 0, false}, {CatState::ClawRight, 1, false}, {CatState::RunUp, 1, true},
    };
    for (const Case& c : cases) {
        cat.state = c.state;
        cat.tickCount = c.tick;
        Surface screen(64, 64, clWhite);
        cat.draw(screen.canvas);
        EXPECT_EQ(screen.count(clWhite) < 64 * 64, c.drawn) << "state " << static_cast<int>(c.state);
    }

    // Both ticks are tried because each picks a different bad index: -1 lies before the first
    // sprite and 40 after the last.
    cat.framePairs[CatState::Sit] = {-1, 40};
    for (const int tick : {0, 1}) {
        cat.state = CatState::Sit;
        cat.tickCount = tick;
        Surface screen(64, 64, clWhite);
        cat.draw(screen.canvas);
        EXPECT_EQ(screen.count(clWhite), 64 * 64);
    }
}

TEST(Draw, AScaleBelowOneDrawsNothing)
{
    // The constructor stores these zooms as they are, whereas setScale would turn them into 1, so
    // draw has to cope with them itself.
    for (const int zoom : {0, -2, INT_MIN}) {
        CatActor cat(100, 100, zoom);
        cat.x = 10;
        cat.y = 10;
        Surface screen(100, 100, clWhite);
        cat.draw(screen.canvas);
        EXPECT_EQ(screen.count(clWhite), 100 * 100) << zoom;
    }
}

}  // namespace
