#include "platform/graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

using i64 = std::int64_t;

constexpr std::uint32_t Rgb = 0xFFFFFF;

// Four pixels per store: filling is most of the cost of building an image.
void fillPixels(std::uint32_t* d, i64 n, std::uint32_t c)
{
    const std::uint32_t quad[4] = {c, c, c, c};
    i64 i = 0;
    for (; i + 16 <= n; i += 16) {
        std::memcpy(d + i, quad, 16);
        std::memcpy(d + i + 4, quad, 16);
        std::memcpy(d + i + 8, quad, 16);
        std::memcpy(d + i + 12, quad, 16);
    }
    for (; i < n; ++i)
        d[i] = c;
}

// A run of a drawing is mostly a few pixels wide: those are written one by one,
// longer ones four at a time, the last four overlapping what came before.
inline void fillRun(std::uint32_t* d, i64 n, std::uint32_t c)
{
    if (n < 4) {
        for (i64 i = 0; i < n; ++i)
            d[i] = c;
        return;
    }
    const std::uint32_t quad[4] = {c, c, c, c};
    for (i64 i = 0; i + 4 < n; i += 4)
        std::memcpy(d + i, quad, 16);
    std::memcpy(d + n - 4, quad, 16);
}

// The part of a destination rectangle that is visible; empty when l >= r or t >= b.
struct Span {
    i64 l, t, r, b;
    bool empty() const { return l >= r || t >= b; }
};

Span Visible(const TRect& clip, i64 left, i64 top, i64 right, i64 bottom)
{
    return {std::max<i64>(clip.Left, left), std::max<i64>(clip.Top, top), std::min<i64>(clip.Right, right),
            std::min<i64>(clip.Bottom, bottom)};
}

}  // namespace

void ColorsToRgb(const std::uint32_t* from, std::uint32_t* to, std::ptrdiff_t n)
{
    // One pixel read before it is written: `to` may be `from`.
    std::transform(from, from + n, to, [](std::uint32_t c) { return ColorToRgb(static_cast<TColor>(c)); });
}

bool UnionRect(TRect& dst, const TRect& a, const TRect& b)
{
    if (a.IsEmpty() && b.IsEmpty()) {
        dst = {};
        return false;
    }
    if (a.IsEmpty()) {
        dst = b;
        return true;
    }
    if (b.IsEmpty()) {
        dst = a;
        return true;
    }
    dst = {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
    return true;
}

bool IntersectRect(TRect& dst, const TRect& a, const TRect& b)
{
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty()) {
        dst = {};
        return false;
    }
    dst = r;
    return true;
}

bool ContainsRect(const TRect& outer, const TRect& inner)
{
    return inner.IsEmpty() ||
        (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom);
}

// ---------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin)
{
    Reset(pixels, width, height, stridePixels, origin);
}

void TCanvas::Reset(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin)
{
    const bool usable = pixels != nullptr && width > 0 && height > 0;
    drawn_ = {};
    pixels_ = usable ? pixels : nullptr;
    width_ = usable ? width : 0;
    height_ = usable ? height : 0;
    stride_ = stridePixels;
    origin_ = origin;
    // Logical coordinates beyond the int range cannot be named, so the buffer's
    // reachable part ends there.
    clip_ = {origin.x, origin.y, Saturate(i64{origin.x} + width_), Saturate(i64{origin.y} + height_)};
    if (clip_.IsEmpty()) clip_ = {};
    clipWidth_ = static_cast<unsigned>(i64{clip_.Right} - clip_.Left);
    clipHeight_ = static_cast<unsigned>(i64{clip_.Bottom} - clip_.Top);
}

void TCanvas::SetClip(const TRect& r)
{
    IntersectRect(clip_, clip_, r);
    clipWidth_ = static_cast<unsigned>(i64{clip_.Right} - clip_.Left);
    clipHeight_ = static_cast<unsigned>(i64{clip_.Bottom} - clip_.Top);
}

TColor TCanvas::Pixel(int x, int y) const
{
    // Reading ignores the clip: it limits drawing, not what the surface holds.
    const i64 bx = i64{x} - origin_.x;
    const i64 by = i64{y} - origin_.y;
    if (bx < 0 || by < 0 || bx >= width_ || by >= height_) return clFuchsia;
    return static_cast<TColor>(pixels_[by * stride_ + bx] & Rgb);
}

void TCanvas::FillRect(const TRect& r)
{
    TRect v;
    if (!IntersectRect(v, r, clip_)) return;
    const std::uint32_t colour = static_cast<std::uint32_t>(Brush.Color) & Rgb;
    drew(v.Left, v.Top, v.Right, v.Bottom);
    const auto at = [this](i64 x, i64 y) { return pixels_ + (y - origin_.y) * stride_ + (x - origin_.x); };
    const i64 w = i64{v.Right} - v.Left;
    if (w == stride_)  // whole rows of a tight buffer: one run
        fillPixels(at(v.Left, v.Top), w * (i64{v.Bottom} - v.Top), colour);
    else
        for (int y = v.Top; y < v.Bottom; ++y)
            fillPixels(at(v.Left, y), w, colour);
}

namespace {
// Every run of an image that is wholly Visible, each pixel a z x z block, from
// the image's top-left corner in the buffer. Z is the zoom when known at compile
// time, so the common zooms get a tight loop.
template <int Z>
void fillRuns(std::uint32_t* corner, i64 stride, std::span<const RunImage::Run> runs, std::uint32_t colour, i64 z)
{
    if constexpr (Z != 0) z = Z;
    const i64 rowStride = z * stride;
    for (const RunImage::Run& run : runs) {
        std::uint32_t* d = corner + run.y * rowStride + run.left * z;
        const i64 n = (run.right - run.left) * z;
        for (i64 k = 0; k < z; ++k, d += stride)
            fillRun(d, n, colour);
    }
}
}  // namespace

void TCanvas::Draw(int x, int y, const RunImage& img, int zoom)
{
    if (!pixels_ || zoom < 1 || img.Runs().empty()) return;
    const i64 z = zoom;
    const i64 right = x + img.Width() * z;
    const i64 bottom = y + img.Height() * z;
    const Span v = Visible(clip_, x, y, right, bottom);
    if (v.empty()) return;
    const std::uint32_t colour = static_cast<std::uint32_t>(img.Color());
    const i64 stride = stride_;
    // What its runs cover, within what may be drawn.
    const TRect& b = img.Bounds();
    const Span covered{std::max(v.l, x + b.Left * z), std::max(v.t, y + b.Top * z), std::min(v.r, x + b.Right * z),
                       std::min(v.b, y + b.Bottom * z)};
    if (!covered.empty())
        drew(static_cast<int>(covered.l), static_cast<int>(covered.t), static_cast<int>(covered.r),
             static_cast<int>(covered.b));
    if (v.l == x && v.t == y && v.r == right && v.b == bottom) {
        // All of it is visible: no run needs cutting.
        std::uint32_t* corner = pixels_ + (y - origin_.y) * stride + (x - origin_.x);
        switch (zoom) {
        case 1: fillRuns<1>(corner, stride, img.Runs(), colour, 1); break;
        case 2: fillRuns<2>(corner, stride, img.Runs(), colour, 2); break;
        case 3: fillRuns<3>(corner, stride, img.Runs(), colour, 3); break;
        default: fillRuns<0>(corner, stride, img.Runs(), colour, z); break;
        }
        return;
    }
    for (const RunImage::Run& run : img.Runs()) {
        const i64 top = y + run.y * z;
        const i64 t = std::max(v.t, top);
        const i64 b = std::min(v.b, top + z);
        const i64 l = std::max(v.l, x + run.left * z);
        const i64 r = std::min(v.r, x + run.right * z);
        if (t >= b || l >= r) continue;
        std::uint32_t* d = pixels_ + (t - origin_.y) * stride + (l - origin_.x);
        for (i64 k = t; k < b; ++k, d += stride)
            fillRun(d, r - l, colour);
    }
}

// ---------------------------------------------------------------------------
// TBitmap

void TBitmap::SetWidth(int w) { resize(w, height_); }

void TBitmap::SetHeight(int h) { resize(width_, h); }

void TBitmap::SetSize(int w, int h) { resize(w, h); }

void TBitmap::resize(int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width_ && h == height_) return;
    // Built aside first, so a failed allocation leaves the image as it was.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::unique_ptr<std::uint32_t[]> pixels;
    if (count != 0) pixels.reset(new std::uint32_t[count]);
    const int keepW = std::min(w, width_);
    const int keepH = std::min(h, height_);
    // New pixels are black.
    if (keepW == 0 || keepH == 0)
        fillPixels(pixels.get(), static_cast<i64>(count), static_cast<std::uint32_t>(clBlack));
    for (int y = 0; y < h && keepW > 0 && keepH > 0; ++y) {
        std::uint32_t* row = pixels.get() + static_cast<std::size_t>(y) * w;
        const int kept = y < keepH ? keepW : 0;
        if (kept > 0) std::copy_n(pixels_.get() + static_cast<std::size_t>(y) * width_, kept, row);
        fillPixels(row + kept, w - kept, static_cast<std::uint32_t>(clBlack));
    }
    pixels_.swap(pixels);
    width_ = w;
    height_ = h;
    canvas_.Reset(pixels_.get(), w, h, w);
}

// ---------------------------------------------------------------------------
// RunImage

void RunImage::append(const Run* runs, std::size_t count)
{
    runs_.insert(runs_.end(), runs, runs + count);
    for (std::size_t i = 0; i < count; ++i) {
        const Run& r = runs[i];
        TRect grown{};
        UnionRect(grown, bounds_, {r.left, r.y, r.right, r.y + 1});
        bounds_ = grown;
    }
}
