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
// the pointer is on the first call; between calls the last answer stands until
// such an event comes. Then motion is no longer listened for, and every call
// asks, until an answer finds the pointer where the one before did: so a
// moving pointer costs one request a call, however often it moves. Without
// XInput 2.0 or later, every call asks. When that connection fails, or gives
// no answer, the caller's connection is asked instead.
class X11Pointer {
public:
    // fallback: the program's own connection, and root the root window of its screen.
    X11Pointer(xcb_connection_t* fallback, xcb_window_t root);
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Where the pointer is, in root coordinates; nullopt when the server does
    // not answer (where it was last seen is the caller's to keep).
    std::optional<TPoint> RootPosition();
    // Whether XInput 2 tells of motion, so that a pointer at rest is not asked after.
    bool Listening() const { return listening_; }

private:
    bool listen();
    // Listens for motion, or stops; checked or not as the caller chooses.
    xcb_void_cookie_t select(bool motion);
    void takeEvents();
    bool ask(xcb_connection_t* c);

    xcb_connection_t* fallback_;
    xcb_window_t root_;
    xcb_connection_t* own_ = nullptr;
    std::uint8_t xinput_ = 0;  // XInput's major opcode on own_
    bool listening_ = false;  // XInput 2 is there
    bool stale_ = true;       // no answer yet
    bool moved_ = false;      // motion was heard since the last call
    bool moving_ = false;     // motion is not listened for: every call asks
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
