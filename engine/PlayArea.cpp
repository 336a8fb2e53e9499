#include "engine/PlayArea.h"

#include <algorithm>
#include <deque>

namespace {

using i64 = std::int64_t;

i64 Clamp(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Squared distances in floating point: across the int range they pass 2^63.
double Square(i64 v) { return static_cast<double>(v) * static_cast<double>(v); }

// The distinct left and right (or top and bottom) edges of the monitors.
std::vector<i64> Edges(std::span<const TRect> monitors, bool vertical)
{
    std::vector<i64> edges;
    for (const TRect& m : monitors) {
        if (m.IsEmpty()) continue;
        edges.push_back(vertical ? m.Left : m.Top);
        edges.push_back(vertical ? m.Right : m.Bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// On two ranges of one axis: a coordinate of their overlap, or the near ends.
std::pair<i64, i64> Closest(i64 lo1, i64 hi1, i64 lo2, i64 hi2)
{
    if (hi1 < lo2) return {hi1, lo2};
    if (hi2 < lo1) return {lo1, hi2};
    const i64 c = std::max(lo1, lo2);
    return {c, c};
}

}  // namespace

PlayArea::PlayArea(std::span<const TRect> all, i64 extent)
{
    const std::span<const TRect> monitors = all.first(std::min(all.size(), MostMonitors));
    // The union of the monitors on a grid of their edges: which cells it
    // covers, and, summed from the top-left, how many it leaves out.
    const std::vector<i64> xs = Edges(monitors, true), ys = Edges(monitors, false);
    if (xs.size() < 2 || ys.size() < 2 || extent <= 0) return;
    const std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
    std::vector<int> holes((nx + 1) * (ny + 1), 0);
    const auto hole = [&](std::size_t cx, std::size_t cy) -> int& { return holes[cy * (nx + 1) + cx]; };
    for (std::size_t cy = 0; cy < ny; ++cy)
        for (std::size_t cx = 0; cx < nx; ++cx) {
            const bool covered = std::any_of(monitors.begin(), monitors.end(), [&](const TRect& m) {
                return !m.IsEmpty() && m.Left <= xs[cx] && xs[cx] < m.Right && m.Top <= ys[cy] && ys[cy] < m.Bottom;
            });
            hole(cx + 1, cy + 1) = (covered ? 0 : 1) + hole(cx, cy + 1) + hole(cx + 1, cy) - hole(cx, cy);
        }
    // Cells x0..x1-1 by y0..y1-1 lie wholly in the union.
    const auto whole = [&](std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        return hole(x1, y1) - hole(x0, y1) - hole(x1, y0) + hole(x0, y0) == 0;
    };
    // Every rectangle of the union that no larger one holds, and large enough
    // for the square: a square on the monitors lies in one of them.
    for (std::size_t x0 = 0; x0 < nx; ++x0)
        for (std::size_t x1 = x0 + 1; x1 <= nx; ++x1) {
            if (xs[x1] - xs[x0] < extent) continue;
            for (std::size_t y0 = 0; y0 < ny; ++y0)
                for (std::size_t y1 = y0 + 1; y1 <= ny; ++y1) {
                    if (!whole(x0, y0, x1, y1)) break;
                    if (ys[y1] - ys[y0] < extent) continue;
                    const bool larger = (x0 > 0 && whole(x0 - 1, y0, x1, y1)) ||
                        (x1 < nx && whole(x0, y0, x1 + 1, y1)) || (y0 > 0 && whole(x0, y0 - 1, x1, y1)) ||
                        (y1 < ny && whole(x0, y0, x1, y1 + 1));
                    if (!larger) places_.push_back({xs[x0], ys[y0], xs[x1] - extent, ys[y1] - extent});
                }
        }

    // Places that overlap are walked between; the stretches of monitors that
    // no walk joins are joined by a leap between their nearest places.
    const std::size_t n = places_.size();
    links_.assign(n * n, Link{});
    std::vector<bool> linked(n * n, false);
    std::vector<std::size_t> stretch(n);
    for (std::size_t i = 0; i < n; ++i)
        stretch[i] = i;
    const auto root = [&](std::size_t i) {
        while (stretch[i] != i)
            i = stretch[i];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const Place &a = places_[i], &b = places_[j];
            if (i == j || a.X0 > b.X1 || b.X0 > a.X1 || a.Y0 > b.Y1 || b.Y0 > a.Y1) continue;
            linked[index(i, j)] = true;
            stretch[root(i)] = root(j);
        }
    for (bool joined = false; !joined;) {
        // The nearest two places of different stretches, until one stretch is left.
        joined = true;
        double best = -1;
        std::size_t bi = 0, bj = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                if (root(i) == root(j)) continue;
                const Place &a = places_[i], &b = places_[j];
                const auto [ax, bx] = Closest(a.X0, a.X1, b.X0, b.X1);
                const auto [ay, by] = Closest(a.Y0, a.Y1, b.Y0, b.Y1);
                const double d = Square(ax - bx) + Square(ay - by);
                if (best < 0 || d < best) best = d, bi = i, bj = j;
            }
        if (best < 0) break;
        joined = false;
        const Place &a = places_[bi], &b = places_[bj];
        const auto [ax, bx] = Closest(a.X0, a.X1, b.X0, b.X1);
        const auto [ay, by] = Closest(a.Y0, a.Y1, b.Y0, b.Y1);
        const TPoint pa{static_cast<int>(ax), static_cast<int>(ay)}, pb{static_cast<int>(bx), static_cast<int>(by)};
        links_[index(bi, bj)] = {true, pa, pb};
        links_[index(bj, bi)] = {true, pb, pa};
        linked[index(bi, bj)] = linked[index(bj, bi)] = true;
        stretch[root(bi)] = root(bj);
    }

    // The fewest places on the way from each to each, and the first of them.
    hops_.assign(n * n, Unreachable);
    next_.assign(n * n, 0);
    for (std::size_t s = 0; s < n; ++s) {
        std::deque<std::size_t> queue{s};
        hops_[index(s, s)] = 0;
        next_[index(s, s)] = static_cast<std::uint16_t>(s);
        while (!queue.empty()) {
            const std::size_t at = queue.front();
            queue.pop_front();
            for (std::size_t to = 0; to < n; ++to) {
                if (!linked[index(at, to)] || hops_[index(s, to)] != Unreachable) continue;
                hops_[index(s, to)] = static_cast<std::uint16_t>(hops_[index(s, at)] + 1);
                next_[index(s, to)] = at == s ? static_cast<std::uint16_t>(to) : next_[index(s, at)];
                queue.push_back(to);
            }
        }
    }
}

bool PlayArea::Allows(i64 x, i64 y) const
{
    return std::any_of(places_.begin(), places_.end(), [&](const Place& p) { return p.Holds(x, y); });
}

TPoint PlayArea::Nearest(i64 x, i64 y) const
{
    if (places_.empty()) return {static_cast<int>(x), static_cast<int>(y)};
    double best = -1;
    TPoint nearest{};
    for (const Place& p : places_) {
        const i64 cx = Clamp(x, p.X0, p.X1), cy = Clamp(y, p.Y0, p.Y1);
        const double d = Square(cx - x) + Square(cy - y);
        if (best < 0 || d < best) {
            best = d;
            nearest = {static_cast<int>(cx), static_cast<int>(cy)};
        }
    }
    return nearest;
}

PlayArea::Leg PlayArea::Route(TPoint from, TPoint goal) const
{
    const std::size_t n = places_.size();
    std::uint16_t best = Unreachable;
    std::size_t bi = 0, bj = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!places_[i].Holds(from.x, from.y)) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (!places_[j].Holds(goal.x, goal.y)) continue;
            if (i == j) return {true, false, {}, static_cast<int>(i)};
            if (hops_[index(i, j)] < best) best = hops_[index(i, j)], bi = i, bj = j;
        }
    }
    if (best == Unreachable) return {};
    const std::size_t k = next_[index(bi, bj)];
    const Link& link = links_[index(bi, k)];
    const int within = static_cast<int>(bi);
    if (link.Leap) {
        if (from == link.From) return {false, true, link.To, -1};
        return {false, false, link.From, within};
    }
    // Into the overlap of the two places, the shortest way.
    const Place &a = places_[bi], &b = places_[k];
    return {false,
            false,
            {static_cast<int>(Clamp(from.x, std::max(a.X0, b.X0), std::min(a.X1, b.X1))),
             static_cast<int>(Clamp(from.y, std::max(a.Y0, b.Y0), std::min(a.Y1, b.Y1)))},
            within};
}

TPoint PlayArea::Keep(const Leg& leg, i64 x, i64 y) const
{
    if (leg.Within < 0 || static_cast<std::size_t>(leg.Within) >= places_.size()) return Nearest(x, y);
    const Place& p = places_[static_cast<std::size_t>(leg.Within)];
    return {static_cast<int>(Clamp(x, p.X0, p.X1)), static_cast<int>(Clamp(y, p.Y0, p.Y1))};
}
