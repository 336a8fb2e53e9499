// The pointer's place, for a caller that wants it on every tick but should
// cost the X server nothing while the pointer rests.
//
// A connection of its own listens on the root window for XInput2's raw motion
// (every pointer device that moves, whoever grabs it) and for the root's
// motion events (a warp moves the pointer without any device, and reaches the
// root when it lands where no window takes motion). The server is asked where
// the pointer is on the first call; between calls the last answer stands until
// such an event comes. Then motion is no longer listened for, and every call
// asks, until an answer finds the pointer where the one before did: so a
// moving pointer costs one request a call, however often it moves. Without
// XInput 2.0 or later, every call asks. Without that connection (it could not
// be made, or broke), the program's own connection is asked instead.
#include <cstdint>
#include <memory>

#include <xcb/xinput.h>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

class X11Pointer final : public PointerSource {
public:
    X11Pointer() : fallback_(Connection().connection), root_(Connection().root)
    {
        own_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(own_)) {
            xcb_disconnect(own_);
            own_ = nullptr;
            return;
        }
        listening_ = listen();
    }

    ~X11Pointer() override
    {
        if (own_) xcb_disconnect(own_);
    }

    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    std::optional<TPoint> Position() override;

private:
    bool listen()
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(own_, &xcb_input_id);
        if (!ext || !ext->present) return false;
        xinput_ = ext->major_opcode;
        // 2.1 and later deliver raw events through other clients' grabs too;
        // a 2.0 server answers 2.0, which still has them.
        const auto version = Answer(own_, xcb_input_xi_query_version_reply, xcb_input_xi_query_version(own_, 2, 2));
        if (!version || version->major_version < 2) return false;
        return !Reply<xcb_generic_error_t>(xcb_request_check(own_, select(true)));
    }

    // Listens for motion, or stops; checked or not as the caller chooses.
    xcb_void_cookie_t select(bool motion)
    {
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               motion ? XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION : 0u};
        return xcb_input_xi_select_events_checked(own_, root_, 1, &mask.head);
    }

    void takeEvents()
    {
        // Only what is already there: xcb reads the socket without waiting.
        // While motion is not listened for, no event is awaited: what came
        // with the last answer is all.
        while (Reply<xcb_generic_event_t> e{moving_ ? xcb_poll_for_queued_event(own_) : xcb_poll_for_event(own_)}) {
            if ((e->response_type & 0x7F) != XCB_GE_GENERIC) continue;  // MappingNotify, which every client gets
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e.get());
            if (ge->extension == xinput_ &&
                (ge->event_type == XCB_INPUT_RAW_MOTION || ge->event_type == XCB_INPUT_MOTION))
                moved_ = true;
        }
    }

    bool ask(xcb_connection_t* c)
    {
        const auto r = Answer(c, xcb_query_pointer_reply, xcb_query_pointer(c, root_));
        if (r) last_ = {r->root_x, r->root_y};
        return r != nullptr;
    }

    xcb_connection_t* fallback_;
    xcb_window_t root_;
    xcb_connection_t* own_ = nullptr;
    std::uint8_t xinput_ = 0;  // XInput's major opcode on own_
    bool listening_ = false;   // XInput 2 is there
    bool stale_ = true;        // no answer yet
    bool moved_ = false;       // motion was heard since the last call
    bool moving_ = false;      // motion is not listened for: every call asks
    TPoint last_{};            // on the root window
};

std::optional<TPoint> X11Pointer::Position()
{
    if (own_) takeEvents();
    if (own_ && xcb_connection_has_error(own_)) {
        // Lost, and with it what it heard: the program's connection answers
        // from now on, every time.
        xcb_disconnect(own_);
        own_ = nullptr;
        listening_ = false;
    }
    // A pointer heard moving is asked after at every call, unheard: each of its
    // moves would wake the server and bring an event, while only one place a
    // call is wanted. Once an answer finds it where the last one did, motion is
    // listened for again, and the pointer asked after once more behind that
    // request: a move the answer does not tell of brings an event.
    if (listening_) {
        if (moved_ && !moving_) {
            xcb_discard_reply(own_, select(false).sequence);
            moving_ = true;
        }
        moved_ = false;
        if (!moving_ && !stale_) return OnPrimaryScreen({last_.x, last_.y});
    }
    const TPoint before = last_;
    if (!ask(own_ ? own_ : fallback_)) return std::nullopt;
    if (listening_ && moving_ && !stale_ && last_ == before) {
        xcb_discard_reply(own_, select(true).sequence);
        moving_ = !ask(own_);
    }
    stale_ = false;
    return OnPrimaryScreen({last_.x, last_.y});
}

}  // namespace

std::unique_ptr<PointerSource> OpenX11Pointer() { return std::make_unique<X11Pointer>(); }

}  // namespace qtshell
