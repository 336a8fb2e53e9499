/*
 * Checks the pixels that MakeIconImage draws. Eight sizes are tested for being square, purely
 * black and white and plausibly filled with line, and sizes 32 and 64 are then compared with
 * sprite 0 cell by cell. The top byte of a pixel is masked off, so only its colour counts.
 */
#include <gtest/gtest.h>

#include "sprites/IconImage.h"
#include "sprites/SpriteTable.h"

namespace {

TEST(IconImage, EverySizeIsASquareOfOnlyBlackAndWhiteWithTheCatInIt)
{
    for (int size : {16, 20, 22, 24, 32, 40, 48, 64}) {
        const auto icon = MakeIconImage(size);
        ASSERT_EQ(icon->Width(), size);
        ASSERT_EQ(icon->Height(), size);
        int black = 0;
        for (int i = 0; i < size * size; ++i) {
            const std::uint32_t p = icon->Bits()[i] & 0xFFFFFF;
            ASSERT_TRUE(p == 0x000000 || p == 0xFFFFFF) << "size " << size << " pixel " << i;
            black += p == 0;
        }
        // Enough line to be a cat, and enough white left for it to read as one.
        EXPECT_GT(black, size * size / 40) << "size " << size;
        // At size 16 the 256 pixels must hold more than 6 and fewer than 128 black ones.
        EXPECT_LT(black, size * size / 2) << "size " << size;
    }
}

TEST(IconImage, ThirtyTwoIsTheSeatedSpriteAndSixtyFourDoublesIt)
{
    const auto icon32 = MakeIconImage(32);
    const auto icon64 = MakeIconImage(64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Each sprite cell covers a 2 by 2 block at 64: pixels (6, 4) and (7, 5) both read
            // cell (3, 2).
            const std::uint32_t want = SpriteTable[0].IsSet(x / 2, y / 2) ? 0x000000 : 0xFFFFFF;
            ASSERT_EQ(icon64->Bits()[y * 64 + x] & 0xFFFFFF, want) << x << ", " << y;
            if (x % 2 == 0 && y % 2 == 0) {
                ASSERT_EQ(icon32->Bits()[(y / 2) * 32 + x / 2] & 0xFFFFFF, want) << x / 2 << ", " << y / 2;
            }
        }
}

}  // namespace
