#pragma once
// Compile-time helpers that turn the cat's art, kept in the source as rows of
// '.' (clear) and '#' (set), into the XBM-order bytes SpriteTable points to.
#include <array>
#include <cstddef>
#include <string_view>

#include "sprites/SpriteTable.h"

namespace sprite_art {

inline constexpr int Edge = 32;
inline constexpr int Stride = (Edge + 7) / 8;

using Rows = std::array<std::string_view, Edge>;
using Bits = std::array<unsigned char, Stride * Edge>;

constexpr bool Pixel(const Bits& b, int x, int y) { return SpriteDef{b.data(), Edge, Edge}.IsSet(x, y); }

constexpr void SetPixel(Bits& b, int x, int y, bool on)
{
    auto& byte = b[static_cast<std::size_t>(y * Stride + x / 8)];
    const auto mask = static_cast<unsigned char>(1u << (x % 8));
    byte = static_cast<unsigned char>(on ? (byte | mask) : (byte & ~mask));
}

// Only ever evaluated by the compiler, so a row of the wrong length or with a
// stray character fails the build instead of drawing a broken cat.
consteval Bits Pack(const Rows& rows)
{
    Bits b{};
    for (int y = 0; y < Edge; ++y) {
        const std::string_view row = rows[static_cast<std::size_t>(y)];
        if (row.size() != static_cast<std::size_t>(Edge)) throw "every sprite row must be 32 characters";
        for (int x = 0; x < Edge; ++x) {
            const char c = row[static_cast<std::size_t>(x)];
            if (c != '.' && c != '#') throw "sprite rows hold only '.' and '#'";
            SetPixel(b, x, y, c == '#');
        }
    }
    return b;
}

// The right-facing poses are the left-facing ones turned over, so that the two
// directions can never drift apart.
constexpr Bits Mirror(const Bits& in)
{
    Bits out{};
    for (int y = 0; y < Edge; ++y)
        for (int x = 0; x < Edge; ++x)
            SetPixel(out, Edge - 1 - x, y, Pixel(in, x, y));
    return out;
}

}  // namespace sprite_art
