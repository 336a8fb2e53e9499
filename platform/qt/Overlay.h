#pragma once
// The see-through, click-through, always-on-top window a bsNone form becomes.
// Qt creates the X window and its window-manager hints; the drawing and the X
// shape are done here, in device pixels, so the cat is exactly scale x 32
// pixels whatever the display's scale factor.
#include <QAbstractNativeEventFilter>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/forms.h"

namespace qtshell {

class Overlay final : public NativeTwin, public QAbstractNativeEventFilter {
public:
    explicit Overlay(TForm& form);
    ~Overlay() override;
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    void Show();
    // The form's rectangle or the primary screen changed: cover it again.
    void Moved();
    // Runs the form's painter soon, once for any number of calls.
    void SchedulePaint();
    // Puts one band of a paint on the screen and into the window's shape.
    void Present(const OverlayBand& band);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void place();
    void putRows(const OverlayBand& band);
    // The shape that follows the cat: the input shape under a compositor, else
    // the bounding shape, which then also takes the clicks.
    std::uint8_t shapeKind() const { return alpha_ ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING; }
    // Changes that shape by runs (op: set, union, subtract, intersect).
    xcb_void_cookie_t reshape(std::uint8_t op, std::span<const ShapeRun> runs);
    void scheduleRestack();
    void restack();

    TForm& form_;
    std::unique_ptr<QWindow> window_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t id_ = 0;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 24;
    int redShift_ = 16, greenShift_ = 8, blueShift_ = 0;
    bool swapBytes_ = false;
    // Drawn with an alpha channel (a compositor runs) rather than shaped.
    bool alpha_ = false;
    std::uint32_t opaqueBits_ = 0;
    std::uint32_t maxPutBytes_ = 0;
    // The display takes 0x00RRGGBB in the machine's byte order, with no alpha.
    bool plainRgb_ = false;
    TPoint screenOrigin_{};  // the primary screen's top-left in root coordinates

    bool wantsPaint_ = false;
    // The events Qt asked the server for on this window.
    std::uint32_t eventMask_ = 0;

    // Growing the shape makes the server send Expose for what becomes visible;
    // the paint draws that itself, so those events are recognised by the
    // sequence number of the request that caused them and skipped.
    std::array<std::uint16_t, 8> ownExposeSeq_{};
    std::size_t ownExposeNext_ = 0;

    // Without a window manager no one keeps the window above others.
    bool watchesStacking_ = false;
    bool consumeRootEvents_ = false;
    QTimer restackTimer_;
    std::chrono::steady_clock::time_point lastRestack_{};
};

}  // namespace qtshell
