#pragma once
// The overlay's paint, decided once for every backend. To the program the
// overlay is a form as large as the primary screen; what reaches the window
// system is only what is visible: one frame, a rectangle just around every
// visible pixel, with its pixels, their alpha and their shape. A backend
// places one native window there and gives it those pixels; nothing
// screen-sized reaches the window system. Portable: standard C++ only.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/graphics.h"

class TForm;

// One horizontal run of pixels, or a stack of equal runs on consecutive rows.
// The layout is that of an X rectangle.
struct ShapeRun {
    std::int16_t x, y;
    std::uint16_t width, height;
};

// What the overlay shows, as the window system must show it.
struct OverlayFrame {
    // In client coordinates (the primary screen's, at the form's Left, Top):
    // the smallest rectangle that holds every visible pixel, grown to the
    // largest such size since the last large repaint or empty frame, and moved
    // no more than it must to hold them: a picture that changes in place does
    // not change the window's size, nor its place while the box holds it.
    // Always within the client.
    // Empty: nothing is visible, and no window need be shown.
    TRect Area{};
    // Area's pixels row by row, Area.Width() a row, as 0xAARRGGBB with
    // premultiplied alpha: a visible pixel has alpha 255, a key-coloured one
    // is 0 (transparent black). This is the layout of a 32-bit top-down DIB
    // and of Qt's ARGB32_Premultiplied image on a little-endian machine.
    std::span<const std::uint32_t> Argb;
    // The visible pixels as runs relative to Area's top-left, equal rows
    // stacked: the window's shape where no alpha channel is used.
    std::span<const ShapeRun> Shape;
};

// What decides every pixel a form paints, as the form tells it with a repaint
// (InvalidateRect with a key): two paints for equal keys paint the same
// pixels. The values are the form's own; only their equality counts.
struct FrameKey {
    std::array<std::int64_t, 6> Values{};
    bool operator==(const FrameKey&) const = default;
};

class OverlayPainter {
public:
    // A larger repaint (the first one covers the screen) is painted in bands
    // of at most this many pixels, so the buffers stay small.
    static constexpr int BandPixels = 16 * 1024;

    // What the program asked for last (InvalidateRect, or Invalidate: Whole).
    struct Request {
        TRect Rect{};
        bool Whole = false;
        bool Erase = false;
        // Set: the form's pixels all follow from it, and the request covers
        // whatever differs between them and the frame shown, so the form
        // paints nothing new if the frame shown was painted for an equal key.
        std::optional<FrameKey> Key{};
    };

    // Adds client pixels to what the next paint covers (clipped to the client).
    void Invalidate(const TForm& form, const Request& request);
    const Request& LastRequest() const { return lastRequest_; }
    const TRect& Pending() const { return pending_; }
    // Whether the next Paint has anything to do.
    bool Waiting() const { return !pending_.IsEmpty() || forceNext_; }
    // Paints what is pending: it starts in the form's colour and the form's
    // OnPaint draws on it; what lies outside it keeps what the last frame
    // showed there. The new frame goes to the backend unless it equals the
    // one shown, place and pixels: then nothing is sent. When every request
    // since the last paint carried the key the frame shown was painted for,
    // nothing is painted at all.
    void Paint(TForm& form);
    // The frame the window shows now, for a backend that must show it again
    // (its window was remade, or the window system lost its pixels).
    const OverlayFrame& Frame() const { return frame_; }
    // Forgets what is pending and what is shown: the next paint starts from
    // an empty screen and presents its frame in any case.
    void Clear();

private:
    // Paints area into scratch_ (area's size): the last frame's pixels, then
    // the part of it that is pending anew. Returns a rectangle that holds
    // every visible pixel of it.
    TRect render(TForm& form, const TRect& area, const TRect& fresh);
    // The smallest rectangle around scratch_'s visible pixels (those of area,
    // all of them within within), in client coordinates.
    TRect visibleIn(const TRect& area, const TRect& within, std::uint32_t key) const;
    // The frame's rectangle around the visible one (see Paint); large: found
    // by a large repaint, which starts the box's size anew.
    TRect boxFor(const TForm& form, const TRect& visible, bool large);

    TRect pending_{};
    Request lastRequest_{};
    bool forceNext_ = false;
    // The key the frame shown was painted for (none: unknown, or a request
    // without a key); the last pending request's; whether a pending one
    // carried another key than the shown one's, or none.
    std::optional<FrameKey> shownKey_, pendingKey_;
    bool newKey_ = false;
    int boxWidth_ = 0, boxHeight_ = 0;  // the size the frame's rectangle has grown to
    std::vector<std::uint32_t> scratch_;
    TCanvas canvas_;
    // The frame shown: its pixels as painted (0x00BBGGRR), and as presented.
    OverlayFrame frame_{};
    TRect frameVisible_{};  // the smallest rectangle around its visible pixels
    std::vector<std::uint32_t> framePixels_, frameArgb_;
    std::vector<ShapeRun> frameShape_;
    // The next frame while it is built.
    std::vector<std::uint32_t> nextPixels_, nextArgb_;
    std::vector<ShapeRun> nextShape_;
};
