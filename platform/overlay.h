#pragma once
// The overlay's paint, decided once for every backend: what waits to be
// repainted, the bands a large repaint is cut into, which frames are skipped
// because their pixels did not change, and the runs of pixels that make the
// window's visible and input shape. A backend only puts the bands it is handed
// on the screen. Portable: standard C++ only.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics.h"

class TForm;

// One horizontal run of pixels, or a stack of equal runs on consecutive rows,
// in window coordinates. The layout is that of an X rectangle.
struct ShapeRun {
    std::int16_t x, y;
    std::uint16_t width, height;
};

// One band of a paint, ready for the screen.
struct OverlayBand {
    TRect Area{};  // in window coordinates
    // Area's pixels row by row (Area.Width() a row), 0x00BBGGRR. The backend
    // may overwrite them; they are not read again.
    std::uint32_t* Pixels = nullptr;
    // The rows (from Area.Top) and columns (from Area.Left) that must reach
    // the screen: where the window's shape comes from runs, only the smallest
    // rectangle holding every visible pixel, else all.
    int FirstRow = 0, Rows = 0;
    int FirstColumn = 0, Columns = 0;
    // With shapes from runs: the band's visible pixels join the shape and its
    // key-coloured ones leave it. Together they cover the band exactly, so
    // nothing outside the band changes and nothing that stays visible blinks.
    std::span<const ShapeRun> Opaque, Keyed;
    // Nothing outside the band is visible: Opaque is then the window's whole
    // new shape, and Keyed is left empty.
    bool ReplacesShape = false;
};

class OverlayPainter {
public:
    // A larger repaint (the first one covers the screen) is cut into bands of
    // at most this many pixels, so the buffers stay small.
    static constexpr int BandPixels = 256 * 1024;
    // An unchanged frame is not sent again, but every this many paints it is,
    // so that a loss the window system reported in a way no one could tell
    // apart still heals.
    static constexpr int RefreshEvery = 8;

    // Adds client pixels to what the next paint covers (clipped to the client).
    void Invalidate(const TForm& form, const TRect& area);
    // The window system lost these pixels: the next paint sends them even when
    // they did not change.
    void Expose(const TForm& form, const TRect& area);
    const TRect& Pending() const { return pending_; }
    bool Exposed() const { return exposed_; }
    // Paints what is pending: each band starts in the form's colour, the form's
    // OnPaint draws on it, and the bands that changed go to the backend.
    void Paint(TForm& form);
    // Forgets what is pending and what was last sent.
    void Clear();

private:
    void paintBand(TForm& form, const TRect& band, bool mayReuse);

    TRect pending_{};
    bool exposed_ = false;
    int sinceRefresh_ = 0;
    std::vector<std::uint32_t> buffer_;
    TCanvas canvas_;
    TRect lastArea_{};
    std::vector<std::uint32_t> lastPixels_;
    std::vector<ShapeRun> opaque_, keyed_;
    // Holds every visible pixel of the window as last presented (empty: none).
    TRect shapeBounds_{};
};
