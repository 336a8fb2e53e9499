#include "platform/overlay.h"

#include <algorithm>

#include "platform/forms.h"

namespace {

// Adds the runs of one row of a band; when the row repeats the one above it
// run for run (every enlarged sprite row does), the rows above grow instead.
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

int EndOfVisible(const std::uint32_t* row, int x, int w, std::uint32_t key)
{
    while (x < w && (row[x] & 0xFFFFFFu) != key)
        ++x;
    return x;
}

// Whether outer holds all of inner; an empty inner is held by anything.
bool Holds(const TRect& outer, const TRect& inner)
{
    return inner.IsEmpty() ||
        (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom);
}

}  // namespace

void OverlayPainter::Invalidate(const TForm& form, const TRect& area)
{
    TRect clipped{};
    if (!IntersectRect(clipped, area, ClientOf(form))) return;
    TRect merged{};
    UnionRect(merged, pending_, clipped);
    pending_ = merged;
}

void OverlayPainter::Expose(const TForm& form, const TRect& area)
{
    TRect clipped{};
    if (!IntersectRect(clipped, area, ClientOf(form))) return;
    Invalidate(form, clipped);
    exposed_ = true;
}

void OverlayPainter::Clear()
{
    pending_ = {};
    exposed_ = false;
    lastArea_ = {};
}

void OverlayPainter::Paint(TForm& form)
{
    const TRect area = pending_;
    const bool exposed = exposed_;
    pending_ = {};
    exposed_ = false;
    if (area.IsEmpty()) return;
    // A window that shrank keeps nothing beyond its client.
    TRect kept{};
    IntersectRect(kept, shapeBounds_, ClientOf(form));
    shapeBounds_ = kept;
    const int rowsPerBand = std::max(1, BandPixels / area.Width());
    const bool single = area.Height() <= rowsPerBand;
    const bool mayReuse = single && !exposed && ++sinceRefresh_ % RefreshEvery != 0;
    if (!single) lastArea_ = {};
    for (int top = area.Top; top < area.Bottom; top += rowsPerBand)
        paintBand(form, {area.Left, top, area.Right, std::min(area.Bottom, top + rowsPerBand)}, mayReuse);
}

void OverlayPainter::paintBand(TForm& form, const TRect& band, bool mayReuse)
{
    const int w = band.Width();
    const int h = band.Height();
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (buffer_.size() < n) buffer_.resize(n);
    canvas_.Reset(buffer_.data(), w, h, w, {band.Left, band.Top});
    canvas_.Brush.Color = form.Color;
    canvas_.FillRect(band);
    form.PaintCanvas = &canvas_;
    Dispatch(form.OnPaint, &form);
    form.PaintCanvas = nullptr;

    const auto pixels = buffer_.begin();
    const auto end = pixels + static_cast<std::ptrdiff_t>(n);
    if (mayReuse && band == lastArea_ && std::equal(pixels, end, lastPixels_.begin())) return;
    if (n <= static_cast<std::size_t>(BandPixels)) {
        lastArea_ = band;
        lastPixels_.assign(pixels, end);
    }

    Backend& backend = Backend::Current();
    OverlayBand out{band, buffer_.data(), 0, h, 0, w, {}, {}, false};
    if (backend.ShapesFromRuns()) {
        // When everything visible lies in this band, its visible runs are the
        // whole new shape: the key-coloured ones need not be found or sent.
        const bool replaces = Holds(band, shapeBounds_);
        const std::uint32_t key =
            form.TransparentColor ? static_cast<std::uint32_t>(form.TransparentColorValue) & 0xFFFFFFu : 0xFFFFFFFFu;
        opaque_.clear();
        keyed_.clear();
        // A row holds at most a run of each kind per two pixels, and one more.
        // Room for that is made before the runs are found, so that no band
        // grows them: once the first paint has covered the client in full
        // bands, painting allocates nothing.
        const std::size_t most = static_cast<std::size_t>(h) * (static_cast<std::size_t>(w) / 2 + 1);
        opaque_.reserve(most);
        keyed_.reserve(most);
        RowRuns opaqueRows{opaque_};
        RowRuns keyedRows{keyed_};
        int firstOpaqueRow = -1, lastOpaqueRow = -1;
        int firstOpaqueColumn = w, endOpaqueColumn = 0;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* row = buffer_.data() + static_cast<std::size_t>(y) * w;
            const std::size_t opaqueBegin = opaque_.size();
            const std::size_t keyedBegin = keyed_.size();
            const auto ry = static_cast<std::int16_t>(band.Top + y);
            for (int x = 0; x < w;) {
                const bool visible = (row[x] & 0xFFFFFFu) != key;
                const int start = x;
                x = visible ? EndOfVisible(row, x, w, key) : EndOfKeyed(row, x, w, key);
                if (visible) {
                    firstOpaqueColumn = std::min(firstOpaqueColumn, start);
                    endOpaqueColumn = std::max(endOpaqueColumn, x);
                } else if (replaces) {
                    continue;
                }
                (visible ? opaque_ : keyed_)
                    .push_back({static_cast<std::int16_t>(band.Left + start), ry, static_cast<std::uint16_t>(x - start),
                                1});
            }
            if (opaque_.size() > opaqueBegin) {
                if (firstOpaqueRow < 0) firstOpaqueRow = y;
                lastOpaqueRow = y;
            }
            opaqueRows.finishRow(opaqueBegin, ry);
            keyedRows.finishRow(keyedBegin, ry);
        }
        const bool any = firstOpaqueRow >= 0;
        out.FirstRow = any ? firstOpaqueRow : 0;
        out.Rows = any ? lastOpaqueRow - firstOpaqueRow + 1 : 0;
        out.FirstColumn = any ? firstOpaqueColumn : 0;
        out.Columns = any ? endOpaqueColumn - firstOpaqueColumn : 0;
        out.Opaque = opaque_;
        out.Keyed = keyed_;
        out.ReplacesShape = replaces;
        const TRect visible = any ? TRect{band.Left + out.FirstColumn, band.Top + out.FirstRow,
                                          band.Left + endOpaqueColumn, band.Top + lastOpaqueRow + 1}
                                  : TRect{};
        if (replaces) {
            shapeBounds_ = visible;
        } else {
            TRect grown{};
            UnionRect(grown, shapeBounds_, visible);
            shapeBounds_ = grown;
        }
    }
    backend.PresentBand(form, out);
}
