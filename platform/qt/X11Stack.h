#pragma once
// The overlay kept on top on X: the root window's children read as the
// portable planner takes them (platform/stacking.h), and its moves made.
#include <xcb/xcb.h>

namespace qtshell {

// Restacks the overlay's window as PlanRestack says, among the root's children
// and the program's visible dialogs; true when anything moved.
bool RestackOverlay(xcb_connection_t* c, xcb_window_t root, xcb_window_t overlay);

}  // namespace qtshell
