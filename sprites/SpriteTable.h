#pragma once
#include <array>
#include <cstdint>

// One built-in sprite: a 1-bit pattern in XBM order (rows top to bottom, each row
// (width + 7) / 8 bytes, bit 0 of a byte its leftmost pixel; a set bit is outline).
struct SpriteDef {
    const unsigned char* bits;
    std::int32_t width;
    std::int32_t height;
};

inline constexpr int SpriteCount = 32;

// The 32 sprites in index order.
extern const std::array<SpriteDef, SpriteCount> SpriteTable;
