/*
 * Checks how a cat is built and how a new zoom or play area moves it, without taking a single
 * step. The tests write the public fields directly to put a cat where the constructor would not,
 * call setScale or setPlayArea, then read position, scale and bounds() back. Both calls follow one
 * rule on each axis: a position below 0 becomes 0, and a position above 0 may not exceed the area
 * minus 32 times the zoom. The constructor applies no such rule and stores what it is given.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>

#include "engine/CatActor.h"

namespace {

TEST(CatActor, StartsSittingInTheMiddleOfItsArea)
{
    const CatActor cat(1920, 1080, 2);
    EXPECT_EQ(cat.state, CatState::Sit);
    EXPECT_EQ(cat.tickCount, 0);
    EXPECT_EQ(cat.stateCount, 0);
    EXPECT_EQ(cat.x, 960);
    EXPECT_EQ(cat.y, 540);
    EXPECT_EQ(cat.moveDx, 0);
    EXPECT_EQ(cat.moveDy, 0);
    EXPECT_EQ(cat.prevMouseX, 0);
    EXPECT_EQ(cat.prevMouseY, 0);
    EXPECT_EQ(cat.mouseX, 0);
    EXPECT_EQ(cat.mouseY, 0);
    EXPECT_EQ(cat.areaWidth, 1920);
    EXPECT_EQ(cat.areaHeight, 1080);
    EXPECT_EQ(cat.scale, 2);
    EXPECT_EQ(cat.speed, 16.0);
    EXPECT_EQ(cat.color, clBlack);
    // The square is 32 pixels times the zoom on a side, so at zoom 2 it runs from 960 to 960 + 64
    // = 1024 and from 540 to 604.
    EXPECT_EQ(cat.bounds(), (TRect{960, 540, 1024, 604}));
    EXPECT_EQ(cat.sprites.size(), 32U);
    EXPECT_EQ(cat.framePairs.size(), 18U);
}

TEST(CatActor, DirectionLimitsAreTheExactStoredDoubles)
{
    const CatActor cat(100, 100, 1);
    // Comparing bit patterns leaves no room for rounding: a limit that differs in its last bit
    // fails here, and directions close to a sector border depend on these exact values.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cat.steepLimit), 0x3FED906BCF30C7E4U);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cat.shallowLimit), 0x3FD87DE2A6ABCFAEU);
}

TEST(CatActor, ConstructionNeitherClampsNorValidatesTheZoom)
{
    const CatActor odd(1921, 1081, 2);
    // Integer halving drops the remainder: 1921 / 2 gives 960 and 1081 / 2 gives 540.
    EXPECT_EQ(odd.x, 960);
    EXPECT_EQ(odd.y, 540);

    // Half of a 40-pixel area is past the 8-pixel limit of a cat at zoom 1.
    const CatActor tight(40, 40, 1);
    EXPECT_EQ(tight.x, 20);

    const CatActor negative(100, 100, -3);
    EXPECT_EQ(negative.scale, -3);
    // With a negative zoom the rectangle runs backwards: 50 + 32 * -3 puts the right edge at -46,
    // left of the left edge.
    EXPECT_EQ(negative.bounds(), (TRect{50, 50, 50 - 96, 50 - 96}));
}

TEST(CatActor, SetScaleTakesAnyPositiveZoomAndMakesTheRestOne)
{
    struct Case {
        int zoom;
        int scale;
    };
    // Zero and negative zooms become 1; they do not leave the cat at the zoom of 2 it had before.
    for (const Case c : {Case{0, 1}, {-3, 1}, {INT_MIN, 1}, {1, 1}, {3, 3}, {5, 5}}) {
        CatActor cat(1920, 1080, 2);
        cat.setScale(c.zoom);
        EXPECT_EQ(cat.scale, c.scale) << "zoom " << c.zoom;
    }
}

TEST(CatActor, SetScaleClampsThePositionOnBothAxes)
{
    struct Case {
        const char* name;
        int area;
        int from;
        int scaleBefore;
        int zoom;
        int to;
    };
    // The far limit is area - 32 * zoom. At zoom 3 in 1920 pixels it is 1824, so 1880 comes back
    // to 1824 and 700 stays.
    const Case cases[] = {
        {"grows past the far edge", 1920, 1920 - 40, 1, 3, 1920 - 96},
        {"well inside", 1920, 700, 1, 3, 700},
        {"at the near edge", 1920, 0, 2, 3, 0},
        {"beyond the near edge", 1920, -12, 2, 2, 0},
        {"unchanged zoom still clamps", 1920, 1900, 1, 1, 1920 - 32},
        {"exactly at the limit", 1920, 1920 - 64, 2, 2, 1920 - 64},
        // The limit 64 - 96 is negative: any position above 0 goes to it.
        {"area narrower than the cat, positive", 64, 10, 1, 3, -32},
        {"area narrower than the cat, negative", 64, -5, 1, 3, 0},
        {"area narrower than the cat, at zero", 64, 0, 1, 3, 0},
    };
    for (const Case& c : cases) {
        CatActor cat(c.area, c.area, c.scaleBefore);
        // A position written straight into the fields is not clamped until setScale runs.
        cat.x = c.from;
        cat.y = c.from;
        cat.setScale(c.zoom);
        EXPECT_EQ(cat.x, c.to) << c.name;
        EXPECT_EQ(cat.y, c.to) << c.name;
        EXPECT_EQ(cat.bounds(), (TRect{c.to, c.to, c.to + 32 * c.zoom, c.to + 32 * c.zoom})) << c.name;
    }
}

TEST(CatActor, SetScaleLeavesStateAndCountersAlone)
{
    CatActor cat(1920, 1080, 2);
    cat.state = CatState::Yawn;
    cat.tickCount = 7;
    cat.stateCount = 3;
    const RunImage* first = cat.sprites[0].get();
    cat.setScale(3);
    EXPECT_EQ(cat.state, CatState::Yawn);
    EXPECT_EQ(cat.tickCount, 7);
    EXPECT_EQ(cat.stateCount, 3);
    EXPECT_EQ(cat.sprites[0].get(), first);  // sprites are enlarged when drawn, not rebuilt
    EXPECT_EQ(cat.sprites[0]->Width(), 32);
}

TEST(CatActor, ANewPlayAreaKeepsACatThatFitsAndBringsTheOthersInside)
{
    struct Case {
        const char* what;
        int zoom, x, y;     // where the cat was on a 1280 x 800 screen
        int width, height;  // the new play area
        int wantX, wantY;
    };
    // In the 60 x 40 area a zoom-2 cat is 64 pixels wide, so x = 500 goes to 60 - 64 = -4, while y
    // = 0 is not above 0 and stays. For the narrowest area the limit would be INT_MIN - 32, which
    // is held at INT_MIN.
    const Case cases[] = {
        {"larger: stays", 2, 1216, 736, 1920, 1080, 1216, 736},
        {"smaller, cat inside: stays", 1, 100, 200, 1024, 768, 100, 200},
        {"smaller, bottom-right corner: brought in", 2, 1216, 736, 1024, 768, 960, 704},
        {"smaller, partly out on one axis", 3, 1000, 100, 1024, 768, 928, 100},
        {"zoom 3 in the corner", 3, 1184, 704, 1024, 768, 928, 672},
        {"area smaller than the cat: left-aligned past the edge", 2, 500, 0, 60, 40, -4, 0},
        {"area of nothing", 1, 10, 10, 0, 0, -32, -32},
        {"a negative area", 1, 10, 10, -5, -5, -37, -37},
        {"the widest area", 1, 1248, 768, INT_MAX, INT_MAX, 1248, 768},
        {"the narrowest area", 1, 10, 10, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {"a cat already left of the area: to its edge", 1, -50, -60, 1024, 768, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatActor cat(1280, 800, c.zoom);
        cat.x = c.x;
        cat.y = c.y;
        cat.state = CatState::RunLeft;
        cat.tickCount = 3;
        cat.setPlayArea(c.width, c.height);
        EXPECT_EQ(cat.areaWidth, c.width);
        EXPECT_EQ(cat.areaHeight, c.height);
        EXPECT_EQ((TPoint{cat.x, cat.y}), (TPoint{c.wantX, c.wantY}));
        EXPECT_EQ(cat.scale, c.zoom);
        EXPECT_EQ(cat.state, CatState::RunLeft);  // what it was doing goes on
        EXPECT_EQ(cat.tickCount, 3);
    }
}

TEST(CatActor, HugeZoomsSaturateInsteadOfOverflowing)
{
    CatActor cat(1920, 1080, 2);
    cat.setScale(INT_MAX);
    EXPECT_EQ(cat.scale, INT_MAX);
    // 1920 - 32 x INT_MAX is far below the int range.
    EXPECT_EQ(cat.x, INT_MIN);
    EXPECT_EQ(cat.y, INT_MIN);
    // The far corner is INT_MIN + 32 * INT_MAX, well above the int range, so it stops at INT_MAX
    // and the right edge stays right of the left one.
    EXPECT_EQ(cat.bounds(), (TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));

    CatActor wide(INT_MAX, INT_MAX, 1);
    wide.x = INT_MAX;
    wide.y = INT_MIN;
    wide.setScale(1);
    EXPECT_EQ(wide.x, INT_MAX - 32);
    EXPECT_EQ(wide.y, 0);
    wide.x = INT_MAX;
    EXPECT_EQ(wide.bounds().Right, INT_MAX);

    CatActor lowest(INT_MIN, INT_MIN, 1);
    lowest.x = 5;
    lowest.setScale(1);
    EXPECT_EQ(lowest.x, INT_MIN);
}

}  // namespace
