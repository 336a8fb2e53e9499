#include "sprites/IconImage.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "sprites/SpriteTable.h"

namespace {

// Shrunk from the sprite, the whiskers and the double eye lines crowd a
// 16-pixel icon into a smudge, so that size is drawn by hand: the same seated
// cat with ears, eyes, nose and curled tail, and no whiskers.
// clang-format off
constexpr std::array<std::string_view, 16> SmallIcon = {
    "................",
    "...#.......#....",
    "...##.....##....",
    "...#.#####.#....",
    "..#.........#...",
    "..#..#...#..#...",
    "..#....#....#...",
    "...#.......#....",
    "....#######.....",
    "...#.......#....",
    "...#.......#....",
    "..#.........#.#.",
    "..#..#...#..#..#",
    "..#..#...#..#..#",
    "...############.",
    "................",
};
// clang-format on

// Each icon pixel looks at a grid of points over the part of the sprite it
// covers. Enlarging keeps a pixel when at least half of it is line, which is a
// clean doubling at 64 and at 48 keeps every line 1 or 2 pixels wide. Shrinking
// keeps a pixel when any of it is line, so a 1-pixel line never breaks up.
bool Covered(const SpriteDef& s, int size, int ix, int iy)
{
    constexpr int Samples = 6;
    int hits = 0;
    for (int sy = 0; sy < Samples; ++sy)
        for (int sx = 0; sx < Samples; ++sx) {
            // Sample centres in sprite pixels, kept in integers: ((2i+1)/2S) * w / size.
            const int px = ((ix * Samples + sx) * 2 + 1) * s.width / (2 * Samples * size);
            const int py = ((iy * Samples + sy) * 2 + 1) * s.height / (2 * Samples * size);
            hits += s.IsSet(px, py);
        }
    const int total = Samples * Samples;
    return size < s.width ? hits > 0 : 2 * hits >= total;
}

}  // namespace

std::unique_ptr<TBitmap> MakeIconImage(int size)
{
    auto icon = std::make_unique<TBitmap>();
    icon->PixelFormat = pf24bit;
    icon->SetSize(size, size);
    TCanvas& c = icon->Canvas();
    c.Brush.Color = clWhite;
    c.FillRect(TRect{0, 0, size, size});
    if (size == static_cast<int>(SmallIcon.size())) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (SmallIcon[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                    c.SetPixel(x, y, clBlack);
        return icon;
    }
    const SpriteDef& seated = SpriteTable[0];
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (Covered(seated, size, x, y)) c.SetPixel(x, y, clBlack);
    return icon;
}
