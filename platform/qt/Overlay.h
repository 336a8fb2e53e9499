#pragma once
// The window that shows the overlay's frame: one override-redirect Qt window
// just around the cat, painted through Qt's backing store and shaped to the
// cat's pixels, so that it shows and takes clicks only there. No window
// manager moves, frames or constrains it; it is kept above other windows here.
#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

#include "platform/backend.h"

namespace qtshell {

class Overlay final : public NativeTwin, public QAbstractNativeEventFilter {
public:
    explicit Overlay(TForm& form);
    ~Overlay() override;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // The form's rectangle or the primary screen changed.
    void Moved();
    void Present(const OverlayFrame& frame);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    class Window;
    void flush();
    void scheduleRestack();
    void restack();

    TForm& form_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<QBackingStore> store_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t id_ = 0;
    QPoint screenOrigin_;  // the primary screen's top-left on the root window
    bool shown_ = false;
    // The window's place on the root window while it shows something.
    QRect placed_;
    // The shape last given to the window, relative to it.
    std::vector<ShapeRun> shape_;

    bool consumeRootEvents_ = false;
    QTimer restackTimer_;
    std::chrono::steady_clock::time_point lastRestack_{};
};

}  // namespace qtshell
