#pragma once
// The pointer's place on the root window, for a caller that wants it on every
// tick but should cost the X server nothing while the pointer rests. Internal
// to platform/qt.
#include <cstdint>

#include <xcb/xcb.h>

#include "platform/backend.h"
#include "platform/graphics.h"

namespace qtshell {

// A connection of its own listens on the root window for XInput2's raw motion
// (every pointer device that moves, whoever grabs it) and for the root's
// motion events (a warp moves the pointer without any device, and reaches the
// root when it lands where no window takes motion). The server is asked where
// the pointer is on the first call and after each such event; between them the
// last answer stands. Without XInput 2.0 or later, every call asks. When that
// connection fails, or gives no answer, the caller's connection is asked instead.
class X11Pointer {
public:
    // fallback: the program's own connection, and root the root window of its screen.
    X11Pointer(xcb_connection_t* fallback, xcb_window_t root);
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Where the pointer is, in root coordinates; the last place known while the
    // server does not answer.
    TPoint RootPosition();
    // Whether motion is listened for, so that a pointer at rest is not asked after.
    bool Listening() const { return listening_; }

private:
    bool listen();
    void takeEvents();
    bool ask(xcb_connection_t* c);

    xcb_connection_t* fallback_;
    xcb_window_t root_;
    xcb_connection_t* own_ = nullptr;
    std::uint8_t xinput_ = 0;  // XInput's major opcode on own_
    bool listening_ = false;
    bool stale_ = true;  // the pointer may have moved since the last answer
    TPoint last_{};
};

// The pointer as the X server sees it, on the primary screen.
class X11PointerSource final : public PointerSource {
public:
    X11PointerSource(xcb_connection_t* fallback, xcb_window_t root) : pointer_(fallback, root) {}
    std::optional<TPoint> Position() override;

private:
    X11Pointer pointer_;
};

}  // namespace qtshell
