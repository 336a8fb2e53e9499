#pragma once
// The window that shows the overlay's frame: one override-redirect X window
// just around the cat, on a connection of the overlay's own, given each
// frame's place, shape and pixels through xcb in one batch, and shaped to the
// cat's pixels, so that it shows and takes clicks only there. No window
// manager moves, frames or constrains it; it is kept above other windows here.
// Qt keeps the dialogs and the tray icon.
#include <QPoint>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include "platform/backend.h"

namespace qtshell {

class Overlay final : public NativeTwin {
public:
    explicit Overlay(TForm& form);
    ~Overlay() override;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // The form's rectangle or the primary screen changed.
    void Moved();
    void Present(const OverlayFrame& frame);

private:
    // Takes the events that came, without waiting for any: those xcb has
    // read already (Queued), or those in the socket too.
    enum class Take { Queued, Socket };
    void takeEvents(Take take);
    void handle(const xcb_generic_event_t* ev);
    void makeWindow();
    void remakeWindow();
    // Puts the frame's pixels in the window.
    void put(const OverlayFrame& frame);
    void scheduleRestack();
    void restack();

    TForm& form_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t id_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 0;
    xcb_visualid_t visual_ = 0;
    xcb_colormap_t colormap_ = 0;
    bool ownColormap_ = false;  // made for the alpha channel's visual
    std::vector<xcb_atom_t> atoms_;  // the names of its properties, in the order makeWindow gives them
    xcb_atom_t deleteWindow_ = 0;  // WM_DELETE_WINDOW
    std::uint8_t compositorNotify_ = 0;  // the code of XFixes' news of the compositing manager's selection
    bool shown_ = false;
    // The window's place on the root window while it shows something.
    QRect placed_;
    // The shape last given to the window, relative to it, and the buffer it is sent from.
    std::vector<ShapeRun> shape_;
    std::vector<xcb_rectangle_t> rects_;
    // The sequence number of the last request that put a whole frame: an
    // exposure the server reported before it is painted over already.
    std::uint16_t lastPut_ = 0;
    bool exposed_ = false;
    // The connection's events are taken whenever the loop is about to wait; it
    // also wakes the loop, but only while the window has not moved since: a
    // moving cat's own window's events wait for the next tick.
    std::unique_ptr<QSocketNotifier> notifier_;
    bool movedSinceWait_ = false;

    QTimer restackTimer_;
    std::chrono::steady_clock::time_point lastRestack_{};
};

}  // namespace qtshell
