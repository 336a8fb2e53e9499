#include <algorithm>

#include "platform/win32/Win32Backend.h"

namespace win32 {

namespace {

// The largest back buffer a paint uses, in pixels; a larger update area (the
// whole screen after the settings change) is painted in bands of this size.
constexpr int kMaxBufferPixels = 256 * 1024;

DWORD OverlayExStyle(const TForm& form) {
    DWORD ex = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    if (form.FormStyle == fsStayOnTop) ex |= WS_EX_TOPMOST;
    return ex;
}

// The canvas works in 0x00BBGGRR, a 32-bit DIB holds 0x00RRGGBB.
void SwapRedBlue(std::uint32_t* row, int width, int height, int stride) {
    for (int y = 0; y < height; ++y, row += stride)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            row[x] = (p & 0x00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        }
}

}  // namespace

OverlayWindow::OverlayWindow(TForm& form) : form_(form) {
    hwnd_.reset(CreateWindowExW(OverlayExStyle(form), TheBackend().OverlayClass(), Wide(form.Caption).c_str(),
                                WS_POPUP, form.Left, form.Top, form.ClientWidth, form.ClientHeight, nullptr, nullptr,
                                Instance(), this));
    if (!hwnd_) throw Exception("Cannot create the overlay window");
    Refresh();
}

OverlayWindow::~OverlayWindow() { hwnd_.reset(); }

void OverlayWindow::Refresh() {
    HWND hwnd = hwnd_.get();
    SetWindowTextW(hwnd, Wide(form_.Caption).c_str());
    background_.reset(CreateSolidBrush(ColorRef(form_.Color)));
    if (form_.TransparentColor)
        SetLayeredWindowAttributes(hwnd, ColorRef(form_.TransparentColorValue), 255, LWA_COLORKEY);
    else
        SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    SetWindowPos(hwnd, form_.FormStyle == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, form_.Left, form_.Top,
                 form_.ClientWidth, form_.ClientHeight, SWP_NOACTIVATE);
}

LRESULT OverlayWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_ERASEBKGND: {
            RECT r;
            GetClipBox(reinterpret_cast<HDC>(wp), &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, background_.get());
            return 1;
        }
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_CLOSE:
            // The main window closing ends the program, as the Exit command does.
            Application.Terminate();
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void OverlayWindow::Paint(HWND hwnd) {
    struct Painting {
        HWND hwnd;
        PAINTSTRUCT ps;
        Painting(HWND h) : hwnd(h) { BeginPaint(hwnd, &ps); }
        ~Painting() { EndPaint(hwnd, &ps); }
    } painting(hwnd);
    HDC dc = painting.ps.hdc;
    const RECT area = painting.ps.rcPaint;
    const int width = area.right - area.left;
    if (width > 0 && area.bottom > area.top) {
        const int bandHeight = std::max(1, kMaxBufferPixels / width);
        ReserveBuffer(dc, width, std::min<int>(bandHeight, area.bottom - area.top));
        for (int top = area.top; top < area.bottom; top += bandHeight)
            PaintBand(dc, RECT{area.left, top, area.right, std::min<int>(top + bandHeight, area.bottom)});
    }
}

void OverlayWindow::PaintBand(HDC target, const RECT& band) {
    const int w = band.right - band.left, h = band.bottom - band.top;
    GdiFlush();  // the previous band's blit may still be reading the buffer
    // The band's pixels at the window's own coordinates: the program draws where
    // the cat is, the canvas finds the buffer pixel.
    canvas_.Reset(bits_, w, h, bufferWidth_, TPoint{band.left, band.top});
    canvas_.Brush.Color = form_.Color;
    canvas_.FillRect(TRect{band.left, band.top, band.right, band.bottom});
    form_.PaintCanvas = &canvas_;
    Dispatch(form_.OnPaint, &form_);
    form_.PaintCanvas = nullptr;
    SwapRedBlue(bits_, w, h, bufferWidth_);
    BitBlt(target, band.left, band.top, w, h, bufferDc_.get(), 0, 0, SRCCOPY);
}

void OverlayWindow::ReserveBuffer(HDC like, int width, int height) {
    if (buffer_ && width <= bufferWidth_ && height <= bufferHeight_) return;
    const int w = std::max(width, bufferWidth_), h = std::max(height, bufferHeight_);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down: rows in the canvas's order
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap dib(CreateDIBSection(like, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib) throw Exception("Cannot create the overlay's paint buffer");
    if (!bufferDc_) bufferDc_.reset(CreateCompatibleDC(like));
    // The DC's original bitmap is never needed again, so nothing is put back.
    SelectObject(bufferDc_.get(), dib.get());
    buffer_ = std::move(dib);
    bits_ = static_cast<std::uint32_t*>(bits);
    bufferWidth_ = w;
    bufferHeight_ = h;
}

}  // namespace win32
