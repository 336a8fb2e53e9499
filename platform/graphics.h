#pragma once
// Portable pixel surfaces: colours, points, rectangles, a 24-bit bitmap and a
// canvas that draws into any pixel buffer. Standard C++ only.
#include <cstdint>
#include <vector>

// 0x00BBGGRR: red in the lowest byte.
using TColor = std::int32_t;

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

enum TPixelFormat { pfDevice, pf24bit };

class TBitmap;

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
    TColor Pixel(int x, int y) const;      // clFuchsia outside the surface
    void SetPixel(int x, int y, TColor c);
    // Copies img with its top-left at (x, y); with img.Transparent, pixels equal to
    // img.TransparentColor are not copied.
    void Draw(int x, int y, const TBitmap& img);
    // Enlarges img to fill r. For whole-number factors every image pixel becomes a
    // solid block, without smoothing; transparent pixels are left out as in Draw.
    void StretchDraw(const TRect& r, const TBitmap& img);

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
    TPoint origin_{};
    TRect clip_{};
};

// A 24-bit image. Pixels are stored as 0x00BBGGRR; the top byte of a colour
// written to it is dropped, as a 24-bit pixel cannot hold it.
class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    TPixelFormat PixelFormat = pf24bit;
    bool Transparent = false;
    TColor TransparentColor = clFuchsia;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetSize(int w, int h);

    TCanvas& Canvas() { return canvas_; }
    const TCanvas& Canvas() const { return canvas_; }
    const std::uint32_t* Bits() const { return pixels_.data(); }

private:
    void resize(int w, int h);
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
    TCanvas canvas_;
};
