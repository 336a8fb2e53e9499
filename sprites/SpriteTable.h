#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// One built-in sprite: a 1-bit pattern in XBM order (rows top to bottom, each row
// (width + 7) / 8 bytes, bit 0 of a byte its leftmost pixel; a set bit is outline).
struct SpriteDef {
    const unsigned char* bits;
    std::int32_t width;
    std::int32_t height;

    constexpr int Stride() const { return (width + 7) / 8; }
    // The bytes of row y, 0 <= y < height.
    constexpr const unsigned char* Row(int y) const { return bits + static_cast<std::ptrdiff_t>(y) * Stride(); }
    // Whether pixel (x, y), inside the sprite, is outline.
    constexpr bool IsSet(int x, int y) const { return (Row(y)[x / 8] >> (x % 8)) & 1u; }
};

inline constexpr int SpriteCount = 32;

// The 32 sprites in index order.
extern const std::array<SpriteDef, SpriteCount> SpriteTable;
