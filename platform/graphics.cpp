#include "platform/graphics.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

using i64 = std::int64_t;

constexpr std::uint32_t kRgb = 0xFFFFFF;
constexpr std::uint32_t kKey = static_cast<std::uint32_t>(clFuchsia);

// Sets or clears bits [from, to) of a bit array.
void setBits(std::uint64_t* bits, i64 from, i64 to, bool value)
{
    if (from >= to)
        return;
    const i64 w0 = from >> 6;
    const i64 w1 = (to - 1) >> 6;
    const std::uint64_t head = ~0ULL << (from & 63);
    const std::uint64_t tail = ~0ULL >> (63 - ((to - 1) & 63));
    auto apply = [&](i64 w, std::uint64_t m) { bits[w] = value ? bits[w] | m : bits[w] & ~m; };
    if (w0 == w1) {
        apply(w0, head & tail);
        return;
    }
    apply(w0, head);
    std::fill(bits + w0 + 1, bits + w1, value ? ~0ULL : 0);
    apply(w1, tail);
}

// Four pixels per store: a plain loop of this shape is left scalar at -O2, and
// filling is most of the cost of building an image.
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

enum class Keying { None, Mask, Compare };

// What a copy reads: the image's pixels and how its left-out pixels are found.
// The mask only answers for clFuchsia; any other transparent colour is compared
// pixel by pixel.
struct Source {
    const std::uint32_t* pixels;
    const std::uint64_t* mask;
    int width;
    int height;
    Keying keying;
    std::uint32_t key;

    const std::uint32_t* row(i64 y) const { return pixels + static_cast<std::size_t>(y) * width; }

    bool drawn(i64 x, i64 y) const
    {
        switch (keying) {
        case Keying::Mask: {
            const i64 i = y * width + x;
            return (mask[i >> 6] >> (i & 63)) & 1;
        }
        case Keying::None: return true;
        case Keying::Compare: return row(y)[x] != key;
        }
        return true;
    }

    // Bit i tells whether pixel 64 w + i of row y is copied.
    std::uint64_t word(i64 y, i64 w) const
    {
        switch (keying) {
        case Keying::Mask: {
            // Rows need not start on a word: two words shifted together, the
            // spare word at the end keeping the second read inside.
            const i64 i = y * width + 64 * w;
            const int shift = static_cast<int>(i & 63);
            const std::uint64_t low = mask[i >> 6] >> shift;
            const std::uint64_t high = shift == 0 ? 0 : mask[(i >> 6) + 1] << (64 - shift);
            return (low | high) & lowBits(std::min<i64>(64, width - 64 * w));
        }
        case Keying::None: return lowBits(std::min<i64>(64, width - 64 * w));
        case Keying::Compare: {
            const std::uint32_t* p = row(y) + 64 * w;
            const i64 n = std::min<i64>(64, width - 64 * w);
            std::uint64_t bits = 0;
            for (i64 i = 0; i < n; ++i)
                bits |= std::uint64_t{p[i] != key} << i;
            return bits;
        }
        }
        return 0;
    }

    static std::uint64_t lowBits(i64 n) { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }
};

// Where a copy writes: the buffer and its visible part, in logical coordinates.
struct Target {
    std::uint32_t* pixels;
    i64 stride;
    TPoint origin;
    TRect clip;

    std::uint32_t* at(i64 x, i64 y) const { return pixels + (y - origin.y) * stride + (x - origin.x); }
};

// The part of a destination rectangle that is visible; empty when l >= r or t >= b.
struct Span {
    i64 l, t, r, b;
    bool empty() const { return l >= r || t >= b; }
};

Span visible(const TRect& clip, i64 left, i64 top, i64 right, i64 bottom)
{
    return {std::max<i64>(clip.Left, left), std::max<i64>(clip.Top, top), std::min<i64>(clip.Right, right),
            std::min<i64>(clip.Bottom, bottom)};
}

// n source pixels, each widened to f copies, on `rows` rows from d down. F is the
// factor when known at compile time, so the common zooms get a tight loop.
template <int F>
void widenRun(std::uint32_t* d, i64 stride, i64 rows, const std::uint32_t* s, i64 n, i64 f)
{
    if constexpr (F != 0)
        f = F;
    for (i64 r = 0; r < rows; ++r) {
        std::uint32_t* p = d + r * stride;
        for (i64 k = 0; k < n; ++k, p += f) {
            const std::uint32_t c = s[k];
            for (i64 j = 0; j < f; ++j)
                p[j] = c;
        }
    }
}

// Copies the image enlarged by whole factors fx and fy with its top-left at (left,
// top). Runs of copied pixels are found a mask word at a time and only their
// visible part is touched, so the cost follows the visible drawn pixels whatever
// the factors.
void copyBlocks(const Target& dst, const Source& src, i64 left, i64 top, i64 fx, i64 fy)
{
    const Span v = visible(dst.clip, left, top, left + src.width * fx, top + src.height * fy);
    if (v.empty())
        return;
    const i64 sx0 = (v.l - left) / fx;
    const i64 sx1 = (v.r - left - 1) / fx + 1;
    const i64 sy0 = (v.t - top) / fy;
    const i64 sy1 = (v.b - top - 1) / fy + 1;
    for (i64 sy = sy0; sy < sy1; ++sy) {
        const i64 r0 = std::max(v.t, top + sy * fy);
        const i64 rows = std::min(v.b, top + sy * fy + fy) - r0;
        const std::uint32_t* srow = src.row(sy);
        std::uint32_t* drow = dst.pixels + (r0 - dst.origin.y) * dst.stride;  // buffer column 0
        for (i64 w = sx0 >> 6; w <= (sx1 - 1) >> 6; ++w) {
            const i64 base = w * 64;
            std::uint64_t bits = src.word(sy, w) & Source::lowBits(sx1 - base) &
                                 ~Source::lowBits(std::max<i64>(0, sx0 - base));
            while (bits != 0) {
                const int t = std::countr_zero(bits);
                const i64 n = std::countr_zero(~(bits >> t));
                bits &= bits + (bits & (0 - bits));  // clears the lowest run of set bits
                const i64 a = base + t;
                const i64 c0 = left + a * fx;
                const i64 c1 = c0 + n * fx;
                if (c0 >= v.l && c1 <= v.r) {
                    std::uint32_t* d = drow + (c0 - dst.origin.x);
                    switch (fx) {
                    case 1: widenRun<1>(d, dst.stride, rows, srow + a, n, 1); break;
                    case 2: widenRun<2>(d, dst.stride, rows, srow + a, n, 2); break;
                    case 3: widenRun<3>(d, dst.stride, rows, srow + a, n, 3); break;
                    default: widenRun<0>(d, dst.stride, rows, srow + a, n, fx); break;
                    }
                    continue;
                }
                // A run cut by the clip: only its visible columns.
                const i64 l = std::max(v.l, c0);
                const i64 r = std::min(v.r, c1);
                for (i64 y = r0; y < r0 + rows; ++y) {
                    std::uint32_t* d = dst.at(l, y);
                    for (i64 c = l; c < r; ++c)
                        *d++ = srow[(c - left) / fx];
                }
            }
        }
    }
}

// Any other size: nearest neighbour, pixel by visible pixel.
void copyNearest(const Target& dst, const Source& src, i64 left, i64 top, i64 w, i64 h)
{
    const Span v = visible(dst.clip, left, top, left + w, top + h);
    if (v.empty())
        return;
    for (i64 r = v.t; r < v.b; ++r) {
        const i64 sy = (r - top) * src.height / h;
        const std::uint32_t* srow = src.row(sy);
        std::uint32_t* d = dst.at(v.l, r);
        for (i64 c = v.l; c < v.r; ++c, ++d) {
            const i64 sx = (c - left) * src.width / w;
            if (src.drawn(sx, sy))
                *d = srow[sx];
        }
    }
}

}  // namespace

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

// ---------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin)
{
    Reset(pixels, width, height, stridePixels, origin);
}

void TCanvas::Reset(std::uint32_t* pixels, int width, int height, int stridePixels, TPoint origin)
{
    const bool usable = pixels != nullptr && width > 0 && height > 0;
    pixels_ = usable ? pixels : nullptr;
    width_ = usable ? width : 0;
    height_ = usable ? height : 0;
    stride_ = stridePixels;
    origin_ = origin;
    owner_ = nullptr;
    // Logical coordinates beyond the int range cannot be named, so the buffer's
    // reachable part ends there.
    clip_ = {origin.x, origin.y, saturate(i64{origin.x} + width_), saturate(i64{origin.y} + height_)};
    if (clip_.IsEmpty())
        clip_ = {};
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
    if (bx < 0 || by < 0 || bx >= width_ || by >= height_)
        return clFuchsia;
    return static_cast<TColor>(pixels_[by * stride_ + bx] & kRgb);
}

void TCanvas::FillRect(const TRect& r)
{
    TRect v;
    if (!IntersectRect(v, r, clip_))
        return;
    const std::uint32_t colour = static_cast<std::uint32_t>(Brush.Color) & kRgb;
    const Target dst{pixels_, stride_, origin_, clip_};
    const i64 w = i64{v.Right} - v.Left;
    if (w == stride_)  // whole rows of a tight buffer: one run
        fillPixels(dst.at(v.Left, v.Top), w * (i64{v.Bottom} - v.Top), colour);
    else
        for (int y = v.Top; y < v.Bottom; ++y)
            fillPixels(dst.at(v.Left, y), w, colour);
    if (owner_)
        owner_->markRect(v.Left - origin_.x, v.Top - origin_.y, v.Right - origin_.x, v.Bottom - origin_.y,
                         colour != kKey);
}

namespace {
Source sourceOf(const TBitmap& img, const std::uint32_t* pixels, const std::uint64_t* mask)
{
    const std::uint32_t key = static_cast<std::uint32_t>(img.TransparentColor) & kRgb;
    const Keying keying = !img.Transparent ? Keying::None : key == kKey ? Keying::Mask : Keying::Compare;
    return {pixels, mask, img.Width(), img.Height(), keying, key};
}
}  // namespace

void TCanvas::Draw(int x, int y, const TBitmap& img)
{
    if (!img.pixels_ || !pixels_)
        return;
    img.refreshMask();
    const Target dst{pixels_, stride_, origin_, clip_};
    copyBlocks(dst, sourceOf(img, img.pixels_.get(), img.mask_.get()), x, y, 1, 1);
    if (owner_) {
        const Span v = visible(clip_, x, y, i64{x} + img.width_, i64{y} + img.height_);
        if (!v.empty())
            owner_->rescanRect(static_cast<int>(v.l - origin_.x), static_cast<int>(v.t - origin_.y),
                               static_cast<int>(v.r - origin_.x), static_cast<int>(v.b - origin_.y));
    }
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& img)
{
    const i64 w = i64{r.Right} - r.Left;
    const i64 h = i64{r.Bottom} - r.Top;
    if (!img.pixels_ || !pixels_ || w <= 0 || h <= 0)
        return;
    img.refreshMask();
    const Target dst{pixels_, stride_, origin_, clip_};
    const Source src = sourceOf(img, img.pixels_.get(), img.mask_.get());
    if (w % img.width_ == 0 && h % img.height_ == 0)
        copyBlocks(dst, src, r.Left, r.Top, w / img.width_, h / img.height_);
    else
        copyNearest(dst, src, r.Left, r.Top, w, h);
    if (owner_) {
        const Span v = visible(clip_, r.Left, r.Top, r.Right, r.Bottom);
        if (!v.empty())
            owner_->rescanRect(static_cast<int>(v.l - origin_.x), static_cast<int>(v.t - origin_.y),
                               static_cast<int>(v.r - origin_.x), static_cast<int>(v.b - origin_.y));
    }
}

// ---------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap()
{
    canvas_.owner_ = this;
}

void TBitmap::SetWidth(int w)
{
    resize(w, height_);
}

void TBitmap::SetHeight(int h)
{
    resize(width_, h);
}

void TBitmap::SetSize(int w, int h)
{
    resize(w, h);
}

void TBitmap::resize(int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width_ && h == height_)
        return;
    // Built aside first, so a failed allocation leaves the image as it was.
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t words = count / 64 + 2;
    std::unique_ptr<std::uint32_t[]> pixels;
    std::unique_ptr<std::uint64_t[]> mask;
    if (count != 0) {
        pixels.reset(new std::uint32_t[count]);
        mask.reset(new std::uint64_t[words]);
    }
    const int keepW = std::min(w, width_);
    const int keepH = std::min(h, height_);
    // New pixels are black.
    if (keepW == 0 || keepH == 0)
        fillPixels(pixels.get(), static_cast<i64>(count), static_cast<std::uint32_t>(clBlack));
    for (int y = 0; y < h && keepW > 0 && keepH > 0; ++y) {
        std::uint32_t* row = pixels.get() + static_cast<std::size_t>(y) * w;
        const int kept = y < keepH ? keepW : 0;
        if (kept > 0)
            std::copy_n(pixels_.get() + static_cast<std::size_t>(y) * width_, kept, row);
        fillPixels(row + kept, w - kept, static_cast<std::uint32_t>(clBlack));
    }
    pixels_.swap(pixels);
    mask_.swap(mask);
    width_ = w;
    height_ = h;
    if (count != 0)
        std::fill_n(mask_.get(), words, 0);
    markRect(0, 0, w, h, true);
    rescanRect(0, 0, keepW, keepH);
    maskStale_ = false;
    canvas_.Reset(pixels_.get(), w, h, w);
    canvas_.owner_ = this;
}

std::uint32_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= height_)
        return nullptr;
    maskStale_ = true;
    return pixels_.get() + static_cast<std::size_t>(y) * width_;
}

void TBitmap::deriveMask() const
{
    maskStale_ = false;
    // A word of the map at a time from the pixels it covers; the pixels run on
    // across rows, as the map does.
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::uint32_t* p = pixels_.get();
    for (std::size_t w = 0; w * 64 < count; ++w) {
        const std::size_t n = std::min<std::size_t>(64, count - w * 64);
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i)
            bits |= std::uint64_t{p[w * 64 + i] != kKey} << i;
        mask_[w] = bits;
    }
}

void TBitmap::markRect(int x0, int y0, int x1, int y1, bool drawn)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    if (x0 == 0 && x1 == width_) {  // whole rows, as when an image is filled: one range
        setBits(mask_.get(), i64{y0} * width_, i64{y1} * width_, drawn);
        return;
    }
    for (int y = y0; y < y1; ++y)
        setBits(mask_.get(), i64{y} * width_ + x0, i64{y} * width_ + x1, drawn);
}

void TBitmap::rescanRect(int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * width_;
        for (int x = x0; x < x1; ++x)
            markPixel(start + x, pixels_[start + x] != kKey);
    }
}
