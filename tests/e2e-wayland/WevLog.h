#pragma once
// What wev logged of its pointer, in its surface's coordinates: every place the
// pointer entered or moved to, its motions alone, and each press of the left
// button with where the pointer then was (a press tells no place of its own).
// And whether each of its toplevel's configures had it full-screen.
// Only whole lines count; the last may be half written.
#include <string>
#include <vector>

#include "tests/e2e-x11/WaylandScene.h"

namespace e2e {

struct WevLog {
    std::vector<Point> places, motions, presses;
    std::vector<bool> fullScreen;

    explicit WevLog(const std::string& text);
};

}  // namespace e2e
