#include "platform/overlay.h"

#include <algorithm>
#include <utility>

#include "platform/backend.h"

namespace {

// Adds the runs of one row; when the row repeats the one above it run for run
// (every enlarged sprite row does), the rows above grow instead.
struct RowRuns {
    std::vector<ShapeRun>& runs;
    std::size_t previousBegin = 0;

    void finishRow(std::size_t begin, std::int16_t y)
    {
        const std::size_t count = runs.size() - begin;
        const std::size_t previousCount = begin - previousBegin;
        bool same = count > 0 && count == previousCount && runs[previousBegin].y + runs[previousBegin].height == y;
        for (std::size_t i = 0; same && i < count; ++i)
            same = runs[previousBegin + i].x == runs[begin + i].x &&
                runs[previousBegin + i].width == runs[begin + i].width;
        if (same) {
            for (std::size_t i = 0; i < count; ++i)
                ++runs[previousBegin + i].height;
            runs.resize(begin);
        } else {
            previousBegin = begin;
        }
    }
};

TRect ClientOf(const TForm& form) { return {0, 0, form.ClientWidth, form.ClientHeight}; }

std::uint32_t KeyOf(const TForm& form)
{
    // A form without a key colour shows every pixel: no colour matches this.
    return form.TransparentColor ? static_cast<std::uint32_t>(form.TransparentColorValue) & 0xFFFFFFu : 0xFFFFFFFFu;
}

// One past the run of key-coloured pixels that starts at x. Key-coloured
// stretches are most of a line-art frame, so they are passed eight pixels at a
// time. Only called where row[x] is the key, so the key is a colour (at most
// 0xFFFFFF) and the masked comparison stands for the plain one.
int EndOfKeyed(const std::uint32_t* row, int x, int w, std::uint32_t key)
{
    for (; x + 8 <= w; x += 8) {
        std::uint32_t differs = 0;
        for (int i = 0; i < 8; ++i)
            differs |= row[x + i] ^ key;
        if (differs & 0xFFFFFFu) break;
    }
    while (x < w && (row[x] & 0xFFFFFFu) == key)
        ++x;
    return x;
}

// The start of the run of key-coloured pixels that ends at end, found as
// EndOfKeyed finds its end.
int StartOfKeyed(const std::uint32_t* row, int end, std::uint32_t key)
{
    for (; end >= 8; end -= 8) {
        std::uint32_t differs = 0;
        for (int i = 1; i <= 8; ++i)
            differs |= row[end - i] ^ key;
        if (differs & 0xFFFFFFu) break;
    }
    while (end > 0 && (row[end - 1] & 0xFFFFFFu) == key)
        --end;
    return end;
}

int EndOfVisible(const std::uint32_t* row, int x, int w, std::uint32_t key)
{
    while (x < w && (row[x] & 0xFFFFFFu) != key)
        ++x;
    return x;
}

std::size_t PixelsOf(const TRect& r)
{
    return r.IsEmpty() ? 0 : static_cast<std::size_t>(r.Width()) * static_cast<std::size_t>(r.Height());
}

}  // namespace

void OverlayPainter::Invalidate(const TForm& form, const Request& request)
{
    lastRequest_ = request;
    TRect clipped{};
    if (!IntersectRect(clipped, request.Rect, ClientOf(form))) return;
    TRect merged{};
    UnionRect(merged, pending_, clipped);
    pending_ = merged;
    if (!request.Key || request.Key != shownKey_) newKey_ = true;
    pendingKey_ = request.Key;
}

void OverlayPainter::Clear()
{
    pending_ = {};
    shownKey_ = pendingKey_ = {};
    newKey_ = false;
    frame_ = {};
    frameVisible_ = {};
    framePixels_.clear();
    frameArgb_.clear();
    frameShape_.clear();
    boxWidth_ = boxHeight_ = 0;
    forceNext_ = true;
}

TRect OverlayPainter::boxFor(const TForm& form, const TRect& visible, bool large)
{
    if (visible.IsEmpty() || large) boxWidth_ = boxHeight_ = 0;
    if (visible.IsEmpty()) return {};
    const TRect client = ClientOf(form);
    boxWidth_ = std::min(std::max(boxWidth_, visible.Width()), client.Width());
    boxHeight_ = std::min(std::max(boxHeight_, visible.Height()), client.Height());
    // From the last box's place, the least move that holds the visible
    // rectangle and keeps the box on the client.
    const auto place = [](int last, bool had, int low, int high, int size, int end) {
        const int at = had ? std::clamp(last, high - size, low) : low;
        return std::clamp(at, 0, end - size);
    };
    const bool had = !frame_.Area.IsEmpty();
    const int left = place(frame_.Area.Left, had, visible.Left, visible.Right, boxWidth_, client.Right);
    const int top = place(frame_.Area.Top, had, visible.Top, visible.Bottom, boxHeight_, client.Bottom);
    return {left, top, left + boxWidth_, top + boxHeight_};
}

TRect OverlayPainter::render(TForm& form, const TRect& area, const TRect& fresh)
{
    const int w = area.Width();
    const std::size_t n = PixelsOf(area);
    if (scratch_.size() < n) scratch_.resize(n);
    TRect painted{};
    const bool anyFresh = IntersectRect(painted, area, fresh);
    // What the last frame showed, where this paint does not paint anew (the
    // tick's repaint usually covers all of it).
    const std::uint32_t background = KeyOf(form) == 0xFFFFFFFFu ? 0u : KeyOf(form);
    const bool keeps = !(anyFresh && painted == area);
    if (keeps) std::fill_n(scratch_.begin(), n, background);
    // What the last frame showed of it, and what is drawn anew.
    TRect visible{};
    if (keeps) IntersectRect(visible, area, frameVisible_);
    TRect kept{};
    if (keeps && IntersectRect(kept, area, frame_.Area)) {
        const int fw = frame_.Area.Width();
        for (int y = kept.Top; y < kept.Bottom; ++y)
            std::copy_n(framePixels_.begin() +
                            (static_cast<std::ptrdiff_t>(y - frame_.Area.Top) * fw + (kept.Left - frame_.Area.Left)),
                        kept.Width(),
                        scratch_.begin() + (static_cast<std::ptrdiff_t>(y - area.Top) * w + (kept.Left - area.Left)));
    }
    // Without a key colour every pixel shows.
    if (KeyOf(form) == 0xFFFFFFFFu) visible = area;
    if (!anyFresh) return visible;
    canvas_.Reset(scratch_.data(), w, area.Height(), w, {area.Left, area.Top});
    canvas_.SetClip(painted);
    canvas_.Brush.Color = form.Color;
    canvas_.FillRect(painted);
    if ((static_cast<std::uint32_t>(form.Color) & 0xFFFFFFu) == KeyOf(form)) canvas_.ForgetDrawn();
    form.PaintCanvas = &canvas_;
    Dispatch(form.OnPaint, &form);
    form.PaintCanvas = nullptr;
    TRect drawn{};
    IntersectRect(drawn, canvas_.Drawn(), painted);
    UnionRect(visible, visible, drawn);
    return visible;
}

TRect OverlayPainter::visibleIn(const TRect& area, const TRect& within, std::uint32_t key) const
{
    TRect scan{};
    if (!IntersectRect(scan, area, within)) return {};
    const int w = area.Width();
    // Columns and rows of scan, relative to area.
    const int from = scan.Left - area.Left, to = scan.Right - area.Left;
    int top = -1, bottom = -1, left = to, right = from;
    for (int y = scan.Top - area.Top; y < scan.Bottom - area.Top; ++y) {
        const std::uint32_t* row = scratch_.data() + static_cast<std::size_t>(y) * w;
        int x = EndOfKeyed(row, from, to, key);
        if (x == to) continue;
        left = std::min(left, x);
        right = std::max(right, from + StartOfKeyed(row + from, to - from, key));
        if (top < 0) top = y;
        bottom = y + 1;
    }
    if (top < 0) return {};
    return {area.Left + left, area.Top + top, area.Left + right, area.Top + bottom};
}

void OverlayPainter::Paint(TForm& form)
{
    TRect fresh = pending_;
    pending_ = {};
    const std::optional<FrameKey> frameKey = std::exchange(pendingKey_, {});
    const bool newKey = std::exchange(newKey_, false);
    if (fresh.IsEmpty() && !forceNext_) return;
    // The form would paint the frame shown once more.
    if (!newKey && !forceNext_) return;
    shownKey_ = {};
    // Nothing is visible outside the last frame and what is painted anew.
    TRect area{};
    UnionRect(area, fresh, frame_.Area);
    IntersectRect(area, area, ClientOf(form));
    const std::uint32_t key = KeyOf(form);

    // Where the new frame lies: found band by band in a large repaint, so the
    // buffers stay small (the first repaint covers the screen).
    TRect visible{};
    const bool single = PixelsOf(area) <= static_cast<std::size_t>(BandPixels);
    if (single) {
        visible = visibleIn(area, render(form, area, fresh), key);
    } else if (!area.IsEmpty()) {
        const int rowsPerBand = std::max(1, BandPixels / area.Width());
        for (int top = area.Top; top < area.Bottom; top += rowsPerBand) {
            const TRect band{area.Left, top, area.Right, std::min(area.Bottom, top + rowsPerBand)};
            TRect grown{};
            UnionRect(grown, visible, visibleIn(band, render(form, band, fresh), key));
            visible = grown;
        }
    }

    // The window's box: the visible rectangle, in a window of a size that only
    // grows (until a large repaint or an empty frame), placed where the last one
    // was as far as it holds the visible pixels. A cat that changes its picture
    // resizes its window only for a larger one than before, and moves it only
    // as far as the new picture lies outside it.
    const TRect box = boxFor(form, visible, !single);
    shownKey_ = frameKey;
    // The box lies within what was painted (the last box and what is new),
    // unless a large repaint found it; then it is painted once more.
    TRect inside{};
    const bool inArea = single && IntersectRect(inside, box, area) && inside == box;
    if (!box.IsEmpty() && !inArea) render(form, box, fresh);
    const TRect source = inArea ? area : box;

    const int vw = box.Width();
    const int sourceWidth = source.Width();
    const TPoint sourceAt{box.Left - source.Left, box.Top - source.Top};
    const auto sourceRow = [&](int y) {
        return scratch_.data() + static_cast<std::size_t>(sourceAt.y + y) * sourceWidth + sourceAt.x;
    };
    // The same pixels in the same box as the frame shown: nothing to make or send.
    if (!forceNext_ && box == frame_.Area && single) {
        bool same = true;
        for (int y = 0; same && y < box.Height(); ++y)
            same = std::equal(sourceRow(y), sourceRow(y) + vw,
                              framePixels_.begin() + static_cast<std::ptrdiff_t>(y) * vw);
        if (same) return;
    }

    // The new frame's pixels, as painted and as presented, and its shape.
    const std::size_t n = PixelsOf(box);
    nextPixels_.resize(n);
    nextArgb_.resize(n);
    nextShape_.clear();
    RowRuns rows{nextShape_};
    // Outside the visible rectangle every pixel is the key.
    const int shownLeft = visible.Left - box.Left, shownRight = visible.Right - box.Left;
    const int shownTop = visible.Top - box.Top, shownBottom = visible.Bottom - box.Top;
    for (int y = 0; y < box.Height(); ++y) {
        const std::uint32_t* from = sourceRow(y);
        std::uint32_t* painted = nextPixels_.data() + static_cast<std::size_t>(y) * vw;
        std::uint32_t* argb = nextArgb_.data() + static_cast<std::size_t>(y) * vw;
        std::copy_n(from, vw, painted);
        if (y < shownTop || y >= shownBottom) {
            std::fill_n(argb, vw, 0u);
            continue;
        }
        std::fill(argb, argb + shownLeft, 0u);
        std::fill(argb + shownRight, argb + vw, 0u);
        const std::size_t begin = nextShape_.size();
        for (int x = shownLeft; x < shownRight;) {
            const bool shown = (from[x] & 0xFFFFFFu) != key;
            const int start = x;
            x = shown ? EndOfVisible(from, x, shownRight, key) : EndOfKeyed(from, x, shownRight, key);
            if (!shown) {
                std::fill(argb + start, argb + x, 0u);
                continue;
            }
            // Line art comes in runs of one colour: each is converted once.
            for (int i = start; i < x;) {
                const std::uint32_t colour = from[i];
                const std::uint32_t opaque = ColorToRgb(static_cast<TColor>(colour)) | 0xFF000000u;
                for (; i < x && from[i] == colour; ++i)
                    argb[i] = opaque;
            }
            nextShape_.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(x - start), 1});
        }
        rows.finishRow(begin, static_cast<std::int16_t>(y));
    }
    // A large repaint's buffer is not kept: the next paints are small.
    if (!single) std::vector<std::uint32_t>().swap(scratch_);

    const bool same = !forceNext_ && box == frame_.Area && nextArgb_ == frameArgb_;
    forceNext_ = false;
    if (same) return;
    framePixels_.swap(nextPixels_);
    frameArgb_.swap(nextArgb_);
    frameShape_.swap(nextShape_);
    frame_ = {box, frameArgb_, frameShape_};
    frameVisible_ = visible;
    try {
        Backend::Current().PresentFrame(form, frame_);
    } catch (...) {
        // Not on the screen: the next paint shows it, changed or not.
        forceNext_ = true;
        shownKey_ = {};
        throw;
    }
}
