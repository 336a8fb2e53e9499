#include "platform/qt/X11Pointer.h"

#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xinput.h>

#include "platform/qt/DesktopPointer.h"

namespace qtshell {

X11Pointer::X11Pointer(xcb_connection_t* fallback, xcb_window_t root) : fallback_(fallback), root_(root)
{
    own_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(own_)) {
        xcb_disconnect(own_);
        own_ = nullptr;
        return;
    }
    listening_ = listen();
}

X11Pointer::~X11Pointer()
{
    if (own_) xcb_disconnect(own_);
}

bool X11Pointer::listen()
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(own_, &xcb_input_id);
    if (!ext || !ext->present) return false;
    xinput_ = ext->major_opcode;
    // 2.1 and later deliver raw events through other clients' grabs too;
    // a 2.0 server answers 2.0, which still has them.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(own_, xcb_input_xi_query_version(own_, 2, 2), nullptr));
    if (!version || version->major_version < 2) return false;
    return !Reply<xcb_generic_error_t>(xcb_request_check(own_, select(true)));
}

xcb_void_cookie_t X11Pointer::select(bool motion)
{
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           motion ? XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION : 0u};
    return xcb_input_xi_select_events_checked(own_, root_, 1, &mask.head);
}

void X11Pointer::takeEvents()
{
    // Only what is already there: xcb reads the socket without waiting.
    while (Reply<xcb_generic_event_t> e{xcb_poll_for_event(own_)}) {
        if ((e->response_type & 0x7F) != XCB_GE_GENERIC) continue;  // MappingNotify, which every client gets
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e.get());
        if (ge->extension == xinput_ && (ge->event_type == XCB_INPUT_RAW_MOTION || ge->event_type == XCB_INPUT_MOTION))
            moved_ = true;
    }
}

bool X11Pointer::ask(xcb_connection_t* c)
{
    if (!c) return false;
    xcb_generic_error_t* error = nullptr;  // taken here, so that it reaches no one's event queue
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), &error));
    std::free(error);
    if (!r) return false;
    last_ = {r->root_x, r->root_y};
    return true;
}

std::optional<TPoint> X11Pointer::RootPosition()
{
    if (own_) takeEvents();
    if (own_ && xcb_connection_has_error(own_)) {
        // Lost, and with it what it heard: the caller's connection answers
        // from now on, every time.
        xcb_disconnect(own_);
        own_ = nullptr;
        listening_ = false;
    }
    if (!listening_) {
        if (!ask(own_) && !ask(fallback_)) return std::nullopt;
        return last_;
    }
    // A pointer heard moving is asked after at every call, unheard: each of its
    // moves would wake the server and bring an event, while only one place a
    // call is wanted. Once an answer finds it where the last one did, motion is
    // listened for again, and the pointer asked after once more behind that
    // request: a move the answer does not tell of brings an event.
    if (moved_ && !moving_) {
        xcb_discard_reply(own_, select(false).sequence);
        moving_ = true;
    }
    moved_ = false;
    if (!moving_ && !stale_) return last_;
    const TPoint before = last_;
    const bool answered = ask(own_);
    if (!answered && !ask(fallback_)) return std::nullopt;
    if (answered && moving_ && !stale_ && last_.x == before.x && last_.y == before.y) {
        xcb_discard_reply(own_, select(true).sequence);
        moving_ = !ask(own_);
    }
    stale_ = false;
    return last_;
}

std::optional<TPoint> X11PointerSource::Position()
{
    const std::optional<TPoint> at = pointer_.RootPosition();
    if (!at) return std::nullopt;
    return OnPrimaryScreen({at->x, at->y});
}

TPoint FromLogical(LogicalLayout desktop, QPointF at)
{
    // The root holds every screen, from (0, 0); Qt keeps their places from
    // X's own notices of a change, so no round trip is made here.
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect all = s ? s->virtualGeometry() : QRect();
    desktop.RootWidth = all.isEmpty() ? 0 : all.right() + 1;
    desktop.RootHeight = all.isEmpty() ? 0 : all.bottom() + 1;
    const TPoint root = LogicalToRoot(desktop, at.x(), at.y());
    return OnPrimaryScreen({root.x, root.y});
}

FrontWindow FrontFromLogical(const LogicalLayout& desktop, bool fullScreen, const QRectF& place)
{
    // Only a full-screen window's place counts.
    if (!fullScreen) return {};
    const TPoint from = FromLogical(desktop, place.topLeft());
    const TPoint to = FromLogical(desktop, place.bottomRight());
    return {{from.x, from.y, to.x, to.y}, true};
}

}  // namespace qtshell
