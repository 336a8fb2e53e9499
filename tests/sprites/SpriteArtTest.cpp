/*
 * Checks the sprite table's pictures and the packing of text rows into bits. The table tests
 * compare sprites by pixel or by raw bytes, to find broken mirrors and repeated pictures. The
 * packing test builds a small pattern at compile time and compares the resulting bytes with values
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "sprites/SpriteArt.h"
#include "sprites/SpriteTable.h"

namespace {

// A picture is 32 rows of 32 one-bit pixels, 4 bytes a row, hence 128 bytes.
bool SameSprite(int a, int b) { return std::memcmp(SpriteTable[a].bits, SpriteTable[b].bits, 128) == 0; }

TEST(SpriteTable, HoldsThirtyTwoSpritesOfThirtyTwoSquareEachWithSomeLine)
{
    for (int i = 0; i < SpriteCount; ++i) {
        const SpriteDef& s = SpriteTable[i];
        ASSERT_NE(s.bits, nullptr) << "sprite " << i;
        EXPECT_EQ(s.width, 32) << "sprite " << i;
        EXPECT_EQ(s.height, 32) << "sprite " << i;
        int set = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                set += s.IsSet(x, y);
        EXPECT_GT(set, 40) << "sprite " << i;
    }
}

TEST(SpriteTable, RightFacingRunsAndClawsAreExactMirrors)
{
    // Column x of the right-facing sprite must equal column 31 - x of the left-facing one, so
    // column 0 of sprite 18 matches column 31 of sprite 16. Naming std::pair once gives the type
    // of the whole list.
    for (auto [right, left] : {std::pair{18, 16}, {19, 17}, {22, 20}, {23, 21}, {30, 28}, {31, 29}})
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(SpriteTable[right].IsSet(x, y), SpriteTable[left].IsSet(31 - x, y))
                    << "sprite " << right << " At (" << x << ", " << y << ")";
}

TEST(SpriteTable, RunningRightDiffersFromMirroredRunningLeftByAFewPixelsAtMost)
{
    for (auto [right, left] : {std::pair{14, 12}, {15, 13}}) {
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                differing += SpriteTable[right].IsSet(x, y) != SpriteTable[left].IsSet(31 - x, y);
        // Up to 8 of the 1024 pixels may differ, counted afresh for each pair.
        EXPECT_LE(differing, 8) << "sprite " << right;
    }
}

TEST(SpriteTable, EveryTwoFrameAnimationShowsTwoDifferentPictures)
{
    // Lick alternates with the plain sitting cat, so it must differ from it too.
    for (auto [first, second] : {std::pair{1, 0},
                                 {2, 3},
                                 {5, 6},
                                 {8, 9},
                                 {10, 11},
                                 {12, 13},
                                 {14, 15},
                                 {16, 17},
                                 {18, 19},
                                 {20, 21},
                                 {22, 23},
                                 {24, 25},
                                 {26, 27},
                                 {28, 29},
                                 {30, 31}})
        EXPECT_FALSE(SameSprite(first, second)) << first << " / " << second;
}

// Starting b after a compares each pair once and no sprite with itself.
TEST(SpriteTable, NoTwoPosesShareAPicture)
{
    // Still poses (sitting, yawning, startled) are single frames, so a copy-pasted
    // picture would go unnoticed by the animation check above.
    for (int a = 0; a < SpriteCount; ++a)
        for (int b = a + 1; b < SpriteCount; ++b)
            EXPECT_FALSE(SameSprite(a, b)) << a << " / " << b;
}

// Marks columns 0, 8 and 31 of the first row and column 8 of the second: both ends of a row and
// the start of a byte.
constexpr sprite_art::Rows TwoRowPattern()
{
    sprite_art::Rows r{};
    r.fill("................................");
    r[0] = "#.......#......................#";
    r[1] = "........#.......................";
    return r;
}

TEST(SpriteArt, PacksRowsLeftmostPixelIntoBitZeroAndMirrorsThem)
{
    constexpr sprite_art::Bits b = sprite_art::Pack(TwoRowPattern());
    // Column 8 is bit 0 of byte 1, and column 31 is bit 7 of byte 3, or 0x80. The second row
    // starts at byte 4, so its column 8 falls in byte 5.
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[3], 0x80);
    EXPECT_EQ(b[4], 0x00);
    EXPECT_EQ(b[5], 0x01);
    constexpr sprite_art::Bits m = sprite_art::Mirror(b);
    // Mirroring sends column 8 to 23, which is bit 7 of byte 2, or of byte 6 in the second row.
    // Columns 0 and 31 change places.
    EXPECT_EQ(m[0], 0x01);
    EXPECT_EQ(m[2], 0x80);
    EXPECT_EQ(m[3], 0x80);
    EXPECT_EQ(m[6], 0x80);
}

}  // namespace
