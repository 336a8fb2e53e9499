#include "platform/qt/X11FrontWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace qtshell {

namespace {

// A property's 32-bit values; none when the window or the property is gone.
Reply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 64), &error));
    std::free(error);
    if (r && r->format != 32) r.reset();
    return r;
}

}  // namespace

X11FrontWindow::X11FrontWindow(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root)
{
    activeWindow_ = InternAtom(c_, "_NET_ACTIVE_WINDOW");
    state_ = InternAtom(c_, "_NET_WM_STATE");
    fullScreen_ = InternAtom(c_, "_NET_WM_STATE_FULLSCREEN");
    // Qt listens on the root too: its notices are added to, not replaced.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), &error));
    std::free(error);
    const std::uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // Asked after the notices were: no change is missed between.
    follow();
}

X11FrontWindow::~X11FrontWindow()
{
    watch(window_, XCB_EVENT_MASK_NO_EVENT);
    xcb_flush(c_);
}

void X11FrontWindow::watch(xcb_window_t window, std::uint32_t mask)
{
    if (!window || window == root_) return;
    // The window is another program's and may be gone already: its error is
    // of no interest to anyone.
    xcb_discard_reply(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask).sequence);
}

void X11FrontWindow::follow()
{
    xcb_window_t now = 0;
    if (auto r = Property(c_, root_, activeWindow_, XCB_ATOM_WINDOW); r && xcb_get_property_value_length(r.get()) >= 4)
        now = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    if (now != window_) {
        watch(window_, XCB_EVENT_MASK_NO_EVENT);
        window_ = now;
        watch(window_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    report();
}

void X11FrontWindow::report()
{
    FrontWindow front;
    if (window_ && window_ != root_) {
        if (auto r = Property(c_, window_, state_, XCB_ATOM_ATOM)) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
            const int n = xcb_get_property_value_length(r.get()) / 4;
            for (int i = 0; i < n; ++i)
                front.FullScreen = front.FullScreen || atoms[i] == fullScreen_;
        }
        xcb_generic_error_t* error = nullptr;
        const auto geometry = xcb_get_geometry(c_, window_);
        const auto place = xcb_translate_coordinates(c_, window_, root_, 0, 0);
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, geometry, &error));
        std::free(std::exchange(error, nullptr));
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(c_, place, &error));
        std::free(error);
        if (g && at) {
            // In the primary screen's pixels, as the program's coordinates are.
            const QScreen* primary = QGuiApplication::primaryScreen();
            const QPoint o = primary ? primary->geometry().topLeft() : QPoint();
            const int left = at->dst_x - o.x(), top = at->dst_y - o.y();
            front.Bounds = {left, top, left + g->width, top + g->height};
        } else {
            front.FullScreen = false;
        }
    }
    Application.FrontWindowChanged(front);
}

bool X11FrontWindow::Event(const xcb_generic_event_t& ev)
{
    switch (ev.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(&ev);
        if (e->window == root_) {
            if (e->atom == activeWindow_) follow();
            return false;  // Qt reads the root's properties too
        }
        if (e->window != window_) return false;
        if (e->atom == state_) report();
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Moved or resized; a window manager tells of a move of its frame with
        // a notice of its own.
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(&ev);
        if (e->event != window_ || e->window != window_) return false;
        report();
        return true;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(&ev);
        if (e->event != window_ || e->window != window_) return false;
        window_ = 0;
        report();
        return true;
    }
    default: return false;
    }
}

}  // namespace qtshell
