/*
 * Helpers that judge the cat's window by polling its geometry through Xwayland. WaitForRest
 * gathers the windows it sees into one box, and StayedAt later holds the current window against
 * that box by the same limit, one square and a margin on both sides. The pointer check instead
 * drives the caller's moveTo and compares positions exactly.
 */
#include "WaylandScene.h"

#include <algorithm>
#include <cmath>

#include "tests/support/WaitFor.h"

namespace e2e {

using namespace std::chrono_literals;

std::string Str(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string Str(const x11h::Rect& r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

double Distance(const x11h::Rect& r, Point p)
{
    // On each axis at most one outer term is positive, and 0 wins between the sides: with r.x 10
    // and p.x 4, dx is 6.
    const int dx = std::max({r.x - p.x, 0, p.x - r.Right()});
    const int dy = std::max({r.y - p.y, 0, p.y - r.Bottom()});
    return std::hypot(dx, dy);
}

x11h::Rect Union(const x11h::Rect& a, const x11h::Rect& b)
{
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.Right(), b.Right()) - x, std::max(a.Bottom(), b.Bottom()) - y};
}

bool Has(const std::vector<Point>& seen, std::size_t from, Point p)
{
    // A from past the end is clamped, so the search is over an empty range and finds nothing.
    return std::find(seen.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen.size())), seen.end(), p) !=
        seen.end();
}

Rest WaitForRest(x11h::Display& xw, x11h::WindowId cat, std::chrono::milliseconds timeout)
{
    const int most = Square + 2 * Margin;
    Rest r;
    auto since = std::chrono::steady_clock::now();
    r.rested = WaitFor(
        [&] {
            const auto g = xw.Geometry(cat);
            if (!g) return false;
            r.largest = std::max({r.largest, g->w, g->h});
            // A box of width 0 means no window was seen yet; a union with it would wrongly take in
            // the origin.
            const auto grown = r.box.w ? Union(r.box, *g) : *g;
            // The union no longer fits, so the cat moved on: the box and the 2 s start again from
            // this window.
            if (grown.w > most || grown.h > most) {
                r.box = *g;
                since = std::chrono::steady_clock::now();
            } else {
                r.box = grown;
            }
            return r.box.w <= most && r.box.h <= most && std::chrono::steady_clock::now() - since >= 2s;
        },
        timeout, 50ms);
    return r;
}

::testing::AssertionResult StayedAt(x11h::Display& xw, x11h::WindowId cat, const x11h::Rect& box)
{
    const int most = Square + 2 * Margin;
    const auto now = xw.Geometry(cat);
    if (now && Union(box, *now).w <= most && Union(box, *now).h <= most) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the cat moved from " << Str(box) << " to "
                                         << (now ? Str(*now) : "nowhere");
}

::testing::AssertionResult XwaylandHasThePointerOverTheCat(x11h::Display& xw, x11h::WindowId cat, Point far,
                                                           const std::function<void(Point)>& moveTo)
{
    Point onCat{-1, -1};
    const bool had = RepeatUntil(
        [&] {
            const auto g = xw.Geometry(cat);
            const auto rects = xw.ShapeRects(cat, x11h::ShapeKind::Bounding);
            if (!g || rects.empty()) return;
            // The shape's rectangles are relative to the window, hence its origin is added.
            onCat = {g->x + rects[0].x, g->y + rects[0].y};
            // Going far first makes each try enter the cat's window anew.
            moveTo(far);
            moveTo(onCat);
        },
        [&] {
            return xw.PointerPos() == std::pair{onCat.x, onCat.y};
        },
        10s);
    if (had) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Xwayland did not get the pointer over the cat at " << Str(onCat);
}

}  // namespace e2e
