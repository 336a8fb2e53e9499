#pragma once
// A play area made of several monitors: where the cat's square may be (wholly
// on what the monitors show, across the seam of two that touch), the place of
// it nearest to any point, and the way from one monitor to another, around the
// corners where monitors of different sizes meet and over the gaps between
// those that do not touch. Plain data, built when the monitors or the cat's
// size change; asking it allocates nothing.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics.h"

class PlayArea {
public:
    PlayArea() = default;
    // The monitors in play-area coordinates, and the edge of the cat's square.
    // Only the first MostMonitors count: the work grows with the fourth power
    // of their number.
    PlayArea(std::span<const TRect> monitors, std::int64_t extent);
    static constexpr std::size_t MostMonitors = 16;

    // No monitor holds the whole square (or none was given).
    bool Empty() const { return places_.empty(); }
    // The square with its top-left at (x, y) lies wholly on the monitors.
    bool Allows(std::int64_t x, std::int64_t y) const;
    // The top-left nearest to (x, y) whose square lies on the monitors (the
    // first place's when two are as near). Empty(): (x, y) itself.
    TPoint Nearest(std::int64_t x, std::int64_t y) const;

    // Where a cat at `from` heads for on its way to `goal` (both allowed).
    // Direct: one stretch of monitors holds both, so it runs straight at what
    // it chases. Otherwise it runs to Toward, the next corner or the edge
    // before a gap; Leap: it stands at that edge, and Toward is the place
    // across the gap where it lands. Either way its step stays in one of the
    // union's rectangles, Within (-1: any).
    struct Leg {
        bool Direct = true;
        bool Leap = false;
        TPoint Toward{};
        int Within = -1;
    };
    Leg Route(TPoint from, TPoint goal) const;
    // The place nearest to (x, y) in the rectangle the leg stays in.
    TPoint Keep(const Leg& leg, std::int64_t x, std::int64_t y) const;

private:
    // The top-lefts a square may have on one rectangle of the monitors'
    // union: X0..X1 and Y0..Y1, both ends included.
    struct Place {
        std::int64_t X0, Y0, X1, Y1;
        bool Holds(std::int64_t x, std::int64_t y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
    };
    // How a cat goes from one place to the next: through their overlap, or
    // by a leap from one point to another.
    struct Link {
        bool Leap = false;
        TPoint From{}, To{};
    };
    std::size_t index(std::size_t i, std::size_t j) const { return i * places_.size() + j; }

    std::vector<Place> places_;
    std::vector<Link> links_;          // places_.size() squared
    std::vector<std::uint16_t> hops_;  // hops from i to j; Unreachable when none
    std::vector<std::uint16_t> next_;  // the place after i on the way to j
    static constexpr std::uint16_t Unreachable = 0xFFFF;
};
