#pragma once
// Where the overlay goes among the screen's windows. A window that no window
// manager stacks (as the overlay is) stays on top only if it restacks itself
// whenever another window is shown or restacked (any other, as a frame that
// no window manager stacks may hold a window too): above every other
// program's window, and below the program's own dialogs and boxes. Decided here for every backend
// that must do so; the backend reads the windows and makes the moves.
// Portable: standard C++ only.
#include <cstdint>
#include <span>
#include <vector>

// One window on the screen, as the window system tells of it.
struct StackedWindow {
    std::uint32_t id = 0;
    bool overlay = false;  // the overlay's own window
    bool own = false;      // holds one of the program's dialogs or boxes (or is one)
    // No window manager stacks it (an override-redirect window on X): menus
    // and tooltips, which stay where they are, but also the frames some
    // window managers make that way around the windows they manage.
    bool unmanaged = false;
    // It holds a window that a window manager manages: it is a frame.
    bool holdsClient = false;
    friend bool operator==(const StackedWindow&, const StackedWindow&) = default;
};

// Put `window` right above `sibling`, or right below it.
struct StackMove {
    std::uint32_t window = 0;
    std::uint32_t sibling = 0;
    bool above = true;
    friend bool operator==(const StackMove&, const StackMove&) = default;
};

// The moves that put the overlay above every other program's window (frames
// included, a window manager's or not), leaving menus and tooltips above it,
// and the program's own windows above it again. `stack`: the screen's visible
// top-level windows, bottom to top. `ownFramed`: a window manager frames the
// program's dialogs and stacks them itself, and may refuse to raise one for
// the program: then the overlay goes right below the lowest of them instead.
// Nothing when all is in order already, or the overlay is not in the stack.
std::vector<StackMove> PlanRestack(std::span<const StackedWindow> stack, bool ownFramed);
