#pragma once
// What the Wayland suites look for on the screen: points and windows as the
// failures print them, the cat's square, and the cat's window at rest. Xwayland
// tells the cat's window; the native clients beside it tell points.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/CatState.h"
#include "tests/support/X11Harness.h"

namespace e2e {

constexpr int Square = SpriteSize * 2;  // a new cat's zoom
constexpr int Margin = 2;               // the repaint margin around the cat's square
constexpr int LeftButton = 272;         // BTN_LEFT, as Wayland names the first button

struct Point {
    int x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};

std::string Str(Point p);
std::string Str(const x11h::Rect& r);

// How far p lies from r: 0 within it.
double Distance(const x11h::Rect& r, Point p);

// The smallest rectangle that holds both.
x11h::Rect Union(const x11h::Rect& a, const x11h::Rect& b);

// Whether p is among seen from index from on.
bool Has(const std::vector<Point>& seen, std::size_t from, Point p);

// How the cat's window came to rest: within one square and margin for 2 s, in
// box, the smallest rectangle that held every window seen since the last one
// that did not fit; largest is the longest side of any window seen.
struct Rest {
    bool rested = false;
    x11h::Rect box;
    int largest = 0;
};

// Watches the cat's window until it rests or timeout passes. A new cat may
// first run to where Xwayland last saw the pointer.
Rest WaitForRest(x11h::Display& xw, x11h::WindowId cat, std::chrono::milliseconds timeout);

// Whether the cat's window, which rested in box, is still within one square
// and margin of it: the cat did not stir.
::testing::AssertionResult StayedAt(x11h::Display& xw, x11h::WindowId cat, const x11h::Rect& box);

// Over the cat's own pixels the pointer is Xwayland's: moveTo (in Xwayland's
// coordinates) takes it to far, then onto a pixel of the cat, until Xwayland
// has it there. The pixel is found again at each try, as a resting cat's
// frames differ.
::testing::AssertionResult XwaylandHasThePointerOverTheCat(x11h::Display& xw, x11h::WindowId cat, Point far,
                                                           const std::function<void(Point)>& moveTo);

}  // namespace e2e
