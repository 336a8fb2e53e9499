#pragma once
// The monitors, as the program sees them: which make the play area, which one
// the cat is on, and whether a full-screen program is in front there. Decided
// here for every backend; a backend only reports the monitors and the window
// in front. Portable: standard C++ and platform/graphics only.
#include <span>
#include <vector>

#include "platform/graphics.h"

// The window in front, as the window system tells of it.
struct FrontWindow {
    // Where it is, in the primary screen's device pixels; empty: none is known.
    TRect Bounds{};
    // It is in the desktop's full-screen state, or (where the desktop has no
    // such state) it has no caption.
    bool FullScreen = false;
    // The system itself says a full-screen program or a presentation runs,
    // without saying on which monitor: in front on every one.
    bool Everywhere = false;
    friend bool operator==(const FrontWindow&, const FrontWindow&) = default;
};

struct PlayLayout {
    // The overlay's rectangle in the primary screen's device pixels: the
    // primary screen itself, or the smallest rectangle that holds every monitor.
    TRect Window{};
    // The monitors in the overlay's client coordinates when they make the
    // play area; empty when the play area is the whole window.
    std::vector<TRect> Monitors;
};

// The play area on a primary screen of width x height, alone or with every
// monitor (in the primary's device pixels; empty ones are left out, and with
// none the primary stands alone).
PlayLayout LayOutPlayArea(int width, int height, std::span<const TRect> monitors, bool allScreens);

// The monitor the cat's square is on: the first one that holds the middle of
// the square, else the one it overlaps most, else the first. All in the same
// coordinates; no monitor: an empty rectangle.
TRect MonitorOf(const TRect& square, std::span<const TRect> monitors);

// A full-screen program is in front on that monitor: the system says one runs,
// or the window in front is full-screen and covers the whole monitor.
bool FullScreenOver(const FrontWindow& front, const TRect& monitor);
