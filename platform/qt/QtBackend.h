#pragma once
// The Linux backend: the portable forms layer on Qt 6 Widgets, with the overlay
// drawn straight to its X window. Internal to platform/qt.
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "platform/backend.h"

class QIcon;

namespace qtshell {

// The program's X connection (Qt's own) and the root window of its screen.
struct X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int screen = 0;
};
const X11& Connection();

// Writes one line to stderr, prefixed with the program's name.
void Say(const std::string& line);

// Releases what the backend holds of Qt before the QApplication goes.
void Shutdown();

}  // namespace qtshell
