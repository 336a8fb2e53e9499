#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"

// A pixel buffer with a canvas over it, as a window backend would hand to a paint.
struct Surface {
    Surface(int w, int h, TColor background, TPoint origin = {})
        : width(w),
          height(h),
          pixels(static_cast<std::size_t>(w) * h, static_cast<std::uint32_t>(background)),
          canvas(pixels.data(), w, h, w, origin)
    {}
    // At logical coordinates, like the canvas.
    TColor at(int x, int y) const { return canvas.Pixel(x, y); }
    int count(TColor c) const
    {
        int n = 0;
        for (const std::uint32_t p : pixels)
            n += static_cast<TColor>(p & 0xFFFFFF) == c;
        return n;
    }

    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    TCanvas canvas;
};

// A 32 x 32 run image drawn everywhere in one colour, for telling sprites apart.
inline std::unique_ptr<RunImage> solidSprite(TColor c)
{
    return std::make_unique<RunImage>(32, 32, c, [](int, int) { return ~0u; });
}
