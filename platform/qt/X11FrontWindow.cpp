// The window in front on an X11 desktop, as its window manager tells of it:
// the root's _NET_ACTIVE_WINDOW, and that window's _NET_WM_STATE and place.
// Event-driven: property and structure notices on the root and on that window,
// and a request only once one came.
#include <QObject>

#include <algorithm>
#include <cstddef>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

// Both notices of a window's structure open alike: the window heard on, then the window.
static_assert(offsetof(xcb_configure_notify_event_t, window) == offsetof(xcb_destroy_notify_event_t, window));

// A property's 32-bit values; none when the window or the property is gone.
Reply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    auto r = Answer(c, xcb_get_property_reply, xcb_get_property(c, 0, w, name, type, 0, 64));
    if (r && r->format != 32) r.reset();
    return r;
}

class X11FrontWindow final : public QObject, public XEventFilter {
public:
    // Reports the window in front now, and then whenever it changes.
    X11FrontWindow() : c_(Connection().connection), root_(Connection().root)
    {
        // Qt listens on the root too: its notices are added to, not replaced.
        const auto attrs = Answer(c_, xcb_get_window_attributes_reply, xcb_get_window_attributes(c_, root_));
        const std::uint32_t mask = (attrs ? attrs->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        // Asked after the notices were: no change is missed between.
        follow();
    }

    ~X11FrontWindow() override
    {
        watch(window_, XCB_EVENT_MASK_NO_EVENT);
        xcb_flush(c_);
    }

protected:
    bool Event(const xcb_generic_event_t& ev) override;

private:
    void watch(xcb_window_t window, std::uint32_t mask)
    {
        if (!window || window == root_) return;
        // The window is another program's and may be gone already: its error
        // is of no interest to anyone.
        xcb_discard_reply(c_, xcb_change_window_attributes_checked(c_, window, XCB_CW_EVENT_MASK, &mask).sequence);
    }

    void follow()
    {
        xcb_window_t now = 0;
        if (auto r = Property(c_, root_, activeWindow_, XCB_ATOM_WINDOW); r && xcb_get_property_value_length(r.get()))
            now = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
        if (now != window_) {
            watch(window_, XCB_EVENT_MASK_NO_EVENT);
            window_ = now;
            watch(window_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        report();
    }

    void report();

    xcb_connection_t* c_;
    xcb_window_t root_;
    const xcb_atom_t activeWindow_ = InternAtom(c_, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t state_ = InternAtom(c_, "_NET_WM_STATE");
    const xcb_atom_t fullScreen_ = InternAtom(c_, "_NET_WM_STATE_FULLSCREEN");
    xcb_window_t window_ = 0;  // the one in front, watched
};

void X11FrontWindow::report()
{
    FrontWindow front;
    if (window_ && window_ != root_) {
        const auto geometry = xcb_get_geometry(c_, window_);
        const auto place = xcb_translate_coordinates(c_, window_, root_, 0, 0);
        const auto g = Answer(c_, xcb_get_geometry_reply, geometry);
        const auto at = Answer(c_, xcb_translate_coordinates_reply, place);
        if (g && at) {
            const TPoint from = OnPrimaryScreen({at->dst_x, at->dst_y});
            front.Bounds = {from.x, from.y, from.x + g->width, from.y + g->height};
            if (auto r = Property(c_, window_, state_, XCB_ATOM_ATOM)) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
                const int n = xcb_get_property_value_length(r.get()) / 4;
                front.FullScreen = std::find(atoms, atoms + n, fullScreen_) != atoms + n;
            }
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
    case XCB_CONFIGURE_NOTIFY:
    case XCB_DESTROY_NOTIFY: {
        // Moved, resized or gone; a window manager tells of a move of its
        // frame with a notice of its own.
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(&ev);
        if (e->event != window_ || e->window != window_) return false;
        if ((ev.response_type & 0x7F) == XCB_DESTROY_NOTIFY) window_ = 0;
        report();
        return true;
    }
    default: return false;
    }
}

}  // namespace

std::unique_ptr<QObject> WatchX11Front() { return std::make_unique<X11FrontWindow>(); }

}  // namespace qtshell
