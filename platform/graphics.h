#pragma once
// Portable pixel surfaces: colours, points, rectangles, a 24-bit bitmap, a
// one-colour image kept as runs, and a canvas that draws into any pixel buffer.
// Standard C++ only.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// 0x00BBGGRR: red in the lowest byte.
using TColor = std::int32_t;

// A colour's red, green and blue parts; the top byte is not part of a colour.
constexpr std::uint8_t ColorRed(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t ColorGreen(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t ColorBlue(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<TColor>(red | green << 8 | blue << 16);
}
// The same colour as 0x00RRGGBB, red in the third byte, as most libraries write
// it, and back; the top byte is dropped either way.
constexpr std::uint32_t ColorToRgb(TColor c)
{
    return std::uint32_t{ColorRed(c)} << 16 | std::uint32_t{ColorGreen(c)} << 8 | ColorBlue(c);
}
constexpr TColor RgbToColor(std::uint32_t rgb)
{
    return MakeColor(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb));
}
// ColorToRgb over n pixels, from `from` to `to`. `to` may be `from` itself, or
// lie before it in the same buffer (a row packed to the left as it goes).
void ColorsToRgb(const std::uint32_t* from, std::uint32_t* to, std::ptrdiff_t n);

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
// System colours are resolved by a window backend; as plain pixels they are these.
inline constexpr TColor clBtnFace = 0xF0F0F0;
inline constexpr TColor clWindowText = 0x000000;

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Positions and sizes are ints, but a sum of them, or a zoom times the sprite
// size, may not be: such arithmetic is done in 64 bits and brought back to the
// int range with this.
constexpr int Saturate(std::int64_t v)
{
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Right and Bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The smallest rectangle containing a and b (an empty one contributes nothing).
// Returns false, leaving dst empty, when both are empty.
bool UnionRect(TRect& dst, const TRect& a, const TRect& b);
// The common part of a and b; returns false, leaving dst empty, when there is none.
bool IntersectRect(TRect& dst, const TRect& a, const TRect& b);
// Whether inner lies wholly within outer; an empty inner lies within anything.
bool ContainsRect(const TRect& outer, const TRect& inner);

enum TPixelFormat { pfDevice, pf24bit };

class RunImage;

struct TBrush {
    TColor Color = clWhite;
};

// A drawing surface over 32-bit pixels (0x00BBGGRR, top byte ignored) that it does
// not own. Coordinates given to the canvas are "logical": the buffer's pixel (0, 0)
// stands at logical point `origin`, so a backend can hand out a canvas over a small
// back buffer of just the area being repainted, at the window's coordinates. Every
// operation is clipped to the buffer and to `clip` (logical coordinates).
class TCanvas {
public:
    TCanvas() = default;
    TCanvas(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin = {});

    void Reset(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin = {});
    // Further restricts drawing to r (logical coordinates).
    void SetClip(const TRect& r);
    const TRect& ClipRect() const { return clip_; }

    TBrush Brush;

    void FillRect(const TRect& r);
    TColor Pixel(int x, int y) const;  // clFuchsia outside the surface
    void SetPixel(int x, int y, TColor c);
    // Fills img's runs in its colour, each of its pixels a zoom x zoom block, with
    // its top-left at (x, y); a zoom below 1 draws nothing. Positions are worked
    // out wide, so an image reaching past the int range is cut, never wrapped.
    void Draw(int x, int y, const RunImage& img, int zoom = 1);

    // A rectangle that holds every pixel drawn since the last Reset or
    // ForgetDrawn (logical coordinates; empty: none).
    const TRect& Drawn() const { return drawn_; }
    void ForgetDrawn() { drawn_ = {}; }

    std::uint32_t* Bits() const { return pixels_; }
    int BufferWidth() const { return width_; }
    int BufferHeight() const { return height_; }
    int Stride() const { return stride_; }
    TPoint Origin() const { return origin_; }

private:
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    void drew(int left, int top, int right, int bottom);
    TPoint origin_{};
    TRect clip_{};
    unsigned clipWidth_ = 0;  // of clip_, kept with it for the per-pixel test
    unsigned clipHeight_ = 0;
    TRect drawn_{};
};

// A 24-bit image. Pixels are stored as 0x00BBGGRR; the top byte of a colour
// written to it is dropped, as a 24-bit pixel cannot hold it.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    TPixelFormat PixelFormat = pf24bit;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetSize(int w, int h);

    TCanvas& Canvas() { return canvas_; }
    const TCanvas& Canvas() const { return canvas_; }
    const std::uint32_t* Bits() const { return pixels_.get(); }

private:
    void resize(int w, int h);
    int width_ = 0;
    int height_ = 0;
    // Left uninitialised by the allocation and filled once, as a new image is
    // almost always filled again straight away.
    std::unique_ptr<std::uint32_t[]> pixels_;
    TCanvas canvas_;
};

// A picture in one colour, kept as the runs of drawn pixels on its rows; all its
// other pixels are left out when it is drawn. Line art is mostly background, so
// drawing it costs what it covers, whatever the zoom.
class RunImage {
public:
    // Pixels [left, right) of row y.
    struct Run {
        std::int32_t y, left, right;
        friend bool operator==(const Run&, const Run&) = default;
    };

    RunImage() = default;
    // Built from a map of its pixels, 32 at a time: bit i of bits(y, k) tells
    // whether pixel 32 k + i of row y is drawn, for 32 k < width; bits past the
    // width are ignored. The colour's top byte is dropped, as for a bitmap.
    template <class Bits>
    RunImage(int width, int height, TColor color, Bits bits);

    int Width() const { return width_; }
    int Height() const { return height_; }
    TColor Color() const { return static_cast<TColor>(color_); }
    // The smallest rectangle around its runs, in its own pixels.
    const TRect& Bounds() const { return bounds_; }
    // Row by row, left to right; a run that crosses a multiple of 32 pixels
    // comes as two.
    std::span<const Run> Runs() const { return runs_; }

private:
    void append(const Run* runs, std::size_t count);
    int width_ = 0;
    int height_ = 0;
    std::uint32_t color_ = 0;
    std::vector<Run> runs_;
    TRect bounds_{};
};

template <class Bits>
RunImage::RunImage(int width, int height, TColor color, Bits bits)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      color_(static_cast<std::uint32_t>(color) & 0xFFFFFFu)
{
    // Gathered here and handed over in few pieces (one, for a small picture),
    // so that the runs allocate once.
    std::array<Run, 256> found;
    std::size_t count = 0;
    // In locals: the runs written might otherwise be taken to change the members.
    const int w = width_;
    const int words = (w + 31) / 32;
    const int h = height_;
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < words; ++k) {
            std::uint32_t set = static_cast<std::uint32_t>(bits(y, k));
            if (w - 32 * k < 32) set &= (std::uint32_t{1} << (w - 32 * k)) - 1;
            while (set != 0) {
                // Adding the lowest set bit carries through the lowest run.
                const std::uint32_t past = set + (set & (0 - set));
                if (count == found.size()) {
                    append(found.data(), count);
                    count = 0;
                }
                found[count++] = {y, 32 * k + std::countr_zero(set), 32 * k + std::countr_zero(past)};
                set &= past;
            }
        }
    append(found.data(), count);
}

// Defined here so that building an image pixel by pixel costs no call per pixel.
inline void TCanvas::SetPixel(int x, int y, TColor c)
{
    // One unsigned comparison per axis covers both sides of the clip.
    if (static_cast<unsigned>(x) - static_cast<unsigned>(clip_.Left) >= clipWidth_ ||
        static_cast<unsigned>(y) - static_cast<unsigned>(clip_.Top) >= clipHeight_)
        return;
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(y - origin_.y) * stride_ + (x - origin_.x);
    pixels_[index] = static_cast<std::uint32_t>(c) & 0xFFFFFFu;
    drew(x, y, x + 1, y + 1);
}

inline void TCanvas::drew(int left, int top, int right, int bottom)
{
    if (drawn_.IsEmpty()) {
        drawn_ = {left, top, right, bottom};
        return;
    }
    drawn_ = {std::min(drawn_.Left, left), std::min(drawn_.Top, top), std::max(drawn_.Right, right),
              std::max(drawn_.Bottom, bottom)};
}
