#pragma once
// The window in front on an X11 desktop, as its window manager tells of it:
// the root's _NET_ACTIVE_WINDOW, and that window's _NET_WM_STATE and place.
// Event-driven: property and structure notices on the root and on that window,
// and a request only once one came. Internal to platform/qt.
#include "platform/qt/QtBackend.h"

namespace qtshell {

class X11FrontWindow final : public XEventFilter {
public:
    // Reports the window in front now, and then whenever it changes.
    X11FrontWindow(xcb_connection_t* c, xcb_window_t root);
    ~X11FrontWindow() override;

protected:
    bool Event(const xcb_generic_event_t& ev) override;

private:
    void follow();
    void report();
    void watch(xcb_window_t window, std::uint32_t mask);

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_atom_t activeWindow_ = 0, state_ = 0, fullScreen_ = 0;
    xcb_window_t window_ = 0;  // the one in front, watched
};

}  // namespace qtshell
