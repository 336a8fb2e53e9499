#include <gtest/gtest.h>

#include "engine/CatActor.h"
#include "sprites/FramePairs.h"
#include "sprites/SpriteTable.h"
#include "tests/engine/Surface.h"

namespace {

constexpr TColor Paper = 0x5A5A5A;

// Every image, drawn, shows the colour exactly where its bit is set.
void ExpectSpritesIn(const CatActor& cat, TColor c)
{
    ASSERT_EQ(cat.sprites.size(), 32U);
    for (int i = 0; i < 32; ++i) {
        const RunImage& img = *cat.sprites[i];
        ASSERT_EQ(img.Width(), 32);
        ASSERT_EQ(img.Height(), 32);
        EXPECT_EQ(img.Color(), c & 0xFFFFFF);
        Surface screen(32, 32, Paper);
        screen.canvas.Draw(0, 0, img);
        int outline = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool set = SpriteTable[i].IsSet(x, y);
                outline += set;
                ASSERT_EQ(screen.at(x, y), set ? c : Paper) << "sprite " << i << " at " << x << "," << y;
            }
        EXPECT_GT(outline, 0) << "sprite " << i << " is blank";
    }
}

void ExpectFramePairs(const CatActor& cat)
{
    ASSERT_EQ(cat.framePairs.size(), 18U);
    for (int s = 0; s < 18; ++s)
        EXPECT_EQ(cat.framePairs.at(static_cast<CatState>(s)), FramePairs[s]) << "state " << s;
}

TEST(Sprites, FramePairTableMatchesTheStates)
{
    const std::pair<int, int> expected[18] = {{0, 0},   {1, 0},   {2, 3},   {4, 4},   {5, 6},   {7, 7},
                                              {8, 9},   {10, 11}, {12, 13}, {14, 15}, {16, 17}, {18, 19},
                                              {20, 21}, {22, 23}, {24, 25}, {26, 27}, {28, 29}, {30, 31}};
    for (int s = 0; s < 18; ++s)
        EXPECT_EQ(FramePairs[s], expected[s]) << "state " << s;
}

TEST(Sprites, ANewCatHasAllSpritesInBlack)
{
    const CatActor cat(800, 600, 2);
    ExpectSpritesIn(cat, clBlack);
    ExpectFramePairs(cat);
}

TEST(Sprites, SetColorRebuildsEveryImageEveryTime)
{
    CatActor cat(800, 600, 2);
    cat.setColor(clRed);
    EXPECT_EQ(cat.color, clRed);
    ExpectSpritesIn(cat, clRed);

    // The same colour again still builds fresh images (a scribble on one is gone),
    // never more than 32.
    cat.sprites[3] = solidSprite(clBlue);
    cat.setColor(clRed);
    ExpectSpritesIn(cat, clRed);

    cat.setColor(0x00C08040);
    ExpectSpritesIn(cat, 0x00C08040);
}

TEST(Sprites, RebuildRestoresTheFramePairs)
{
    CatActor cat(800, 600, 2);
    cat.framePairs[CatState::Sleep] = {9, 9};
    cat.framePairs.erase(CatState::ClawRight);
    cat.rebuildSprites();
    ExpectFramePairs(cat);
}

TEST(Sprites, TheKeyColourIsDrawnInTheNearestOtherColourAndKeptAsChosen)
{
    constexpr TColor NextToKey = 0xFE00FF;
    // The top byte is not part of a pixel: these all are the key colour on screen.
    for (const TColor chosen : {clFuchsia, static_cast<TColor>(0x01FF00FF), static_cast<TColor>(0xFFFF00FF)}) {
        CatActor cat(800, 600, 1);
        cat.x = 10;
        cat.y = 10;
        cat.setColor(chosen);
        EXPECT_EQ(cat.color, chosen);
        ExpectSpritesIn(cat, NextToKey);
        Surface screen(64, 64, clWhite);
        cat.draw(screen.canvas);
        EXPECT_GT(screen.count(NextToKey), 0);
        EXPECT_EQ(screen.count(NextToKey) + screen.count(clWhite), 64 * 64);
    }
    // Its neighbours are drawn as they are.
    for (const TColor near : {NextToKey, static_cast<TColor>(0xFF00FE), static_cast<TColor>(0xFF01FF)}) {
        CatActor cat(800, 600, 1);
        cat.setColor(near);
        ExpectSpritesIn(cat, near);
    }
}

TEST(Sprites, BitsAreReadLeastSignificantFirstRowByRow)
{
    struct Case {
        int width;
        int byteIndex;
        unsigned char value;
        int x, y;  // the one pixel it sets
    };
    // clang-format off
    const Case cases[] = {
        {32, 0, 0x01, 0, 0},
        {32, 0, 0x80, 7, 0},
        {32, 1, 0x01, 8, 0},
        {32, 4, 0x01, 0, 1},  // the fifth byte starts row 1
        {32, 127, 0x80, 31, 31},
        {10, 2, 0x01, 0, 1},  // a 10-pixel row takes two bytes
        {10, 1, 0x02, 9, 0},
        {40, 4, 0x80, 39, 0},  // a fifth byte, read on its own
        {40, 5, 0x01, 0, 1},
    };
    // clang-format on
    const CatActor cat(100, 100, 1);
    for (const Case& c : cases) {
        unsigned char bits[5 * 32] = {};
        bits[c.byteIndex] = c.value;
        // The pattern's own reader, which the icons and the tools use, agrees.
        const SpriteDef def{bits, c.width, 32};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(def.IsSet(x, y), x == c.x && y == c.y) << "byte " << c.byteIndex << " at " << x << "," << y;
        const auto img = cat.buildSprite(bits, c.width, 32);
        ASSERT_EQ(img->Width(), c.width);
        ASSERT_EQ(img->Runs().size(), 1U) << "byte " << c.byteIndex << " value " << int{c.value};
        EXPECT_EQ(img->Runs()[0], (RunImage::Run{c.y, c.x, c.x + 1})) << "byte " << c.byteIndex;
    }
}

TEST(Sprites, PaddingBitsPastTheWidthAreIgnored)
{
    const CatActor cat(100, 100, 1);
    unsigned char bits[2 * 4] = {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE};
    const auto img = cat.buildSprite(bits, 10, 4);
    Surface screen(16, 4, clWhite);
    screen.canvas.Draw(0, 0, *img);
    EXPECT_EQ(screen.count(clWhite), 16 * 4 - 4);  // only column 9 of each row
    EXPECT_EQ(screen.at(9, 2), clBlack);
}

}  // namespace
