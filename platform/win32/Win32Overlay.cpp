#include <algorithm>
#include <cstring>

#include "platform/win32/Win32Backend.h"
// After windows.h.
#include <wtsapi32.h>

namespace win32 {

namespace {

// A per-pixel-alpha layered window: the system keeps its pixels, composes only
// the cat's rectangle, and lets clicks on its fully transparent pixels through
// to whatever lies below.
DWORD OverlayExStyle(const TForm& form)
{
    DWORD ex = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED;
    if (form.FormStyle == fsStayOnTop) ex |= WS_EX_TOPMOST;
    return ex;
}

// The display's power state: data 0 off, 1 on, 2 dimmed.
constexpr GUID ConsoleDisplayState{0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

}  // namespace

OverlayWindow::OverlayWindow(TForm& form) : form_(form)
{
    // Not visible and of no size: the first frame gives it both.
    hwnd_.reset(CreateWindowExW(OverlayExStyle(form), TheBackend().OverlayClass(), Wide(form.Caption).c_str(), WS_POPUP,
                                form.Left, form.Top, 0, 0, nullptr, nullptr, Instance(), this));
    if (!hwnd_) throw Exception("Cannot create the overlay window");
    dc_.reset(CreateCompatibleDC(nullptr));
    if (!dc_) throw Exception("Cannot create the overlay window");
    Refresh();
    // Told when the session is locked or disconnected, and when the display
    // goes off or on (the current state arrives at once). Without them the
    // cat just never pauses.
    sessionNotes_ = WTSRegisterSessionNotification(hwnd_.get(), NOTIFY_FOR_THIS_SESSION) != FALSE;
    displayNotes_ = RegisterPowerSettingNotification(hwnd_.get(), &ConsoleDisplayState, DEVICE_NOTIFY_WINDOW_HANDLE);
}

OverlayWindow::~OverlayWindow()
{
    if (displayNotes_) UnregisterPowerSettingNotification(displayNotes_);
    if (sessionNotes_) WTSUnRegisterSessionNotification(hwnd_.get());
    hwnd_.reset();
}

HWND OverlayWindow::ZOrder() const
{
    // Right below an open dialog, which the cat does not own (see
    // Win32Backend::DialogOwner) and so does not keep above it; else on top.
    HWND dialog = TheBackend().ModalWindow();
    if (dialog && IsWindowVisible(dialog)) return dialog;
    return form_.FormStyle == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST;
}

void OverlayWindow::Refresh()
{
    HWND hwnd = hwnd_.get();
    SetWindowTextW(hwnd, Wide(form_.Caption).c_str());
    SetWindowPos(hwnd, ZOrder(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void OverlayWindow::Moved()
{
    Refresh();
    // The frame is in client coordinates: a form that moved takes it along.
    const OverlayFrame& frame = form_.Painter.Frame();
    if (!frame.Area.IsEmpty() && (form_.Left != origin_.x || form_.Top != origin_.y)) Present(frame);
}

bool OverlayWindow::Hold(int width, int height)
{
    if (dib_ && width <= dibWidth_ && height <= dibHeight_) return true;
    // Grown to hold both the old and the new frame, so a cat that turns or
    // changes its zoom back and forth settles on one bitmap.
    const int w = std::max(width, dibWidth_);
    const int h = std::max(height, dibHeight_);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down: rows in the painter's order
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap dib(CreateDIBSection(dc_.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return false;
    dib_ = std::move(dib);
    dibBits_ = static_cast<std::uint32_t*>(bits);
    dibWidth_ = w;
    dibHeight_ = h;
    return true;
}

void OverlayWindow::Present(const OverlayFrame& frame)
{
    HWND hwnd = hwnd_.get();
    const TRect& a = frame.Area;
    origin_ = {form_.Left, form_.Top};
    if (a.IsEmpty()) {
        // Nothing to show: hidden rather than kept as one transparent pixel,
        // so the system has no window to compose or to hit-test; the next
        // frame puts its pixels in place before the window shows again.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        placedSize_ = {};
        return;
    }
    const int w = a.Width();
    const int h = a.Height();
    if (!Hold(w, h)) return;
    // The painter's rows are already the DIB's layout, alpha premultiplied.
    GdiFlush();
    for (int y = 0; y < h; ++y)
        std::memcpy(dibBits_ + static_cast<std::size_t>(y) * dibWidth_,
                    frame.Argb.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w) * 4);
    // Place, size and pixels in one update: the cat never shows at the old
    // place with the new picture, or the other way round. A place or size that
    // stays is not given again (the painter keeps the size while it can).
    POINT to{form_.Left + a.Left, form_.Top + a.Top};
    SIZE size{w, h};
    const bool sameSize = size.cx == placedSize_.cx && size.cy == placedSize_.cy;
    const bool samePlace = sameSize && to.x == placed_.x && to.y == placed_.y;
    POINT from{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    {
        Selected bitmap(dc_.get(), dib_.get());
        if (!UpdateLayeredWindow(hwnd, nullptr, samePlace ? nullptr : &to, sameSize ? nullptr : &size, dc_.get(),
                                 &from, 0, &blend, ULW_ALPHA)) {
            placedSize_ = {};
            return;
        }
    }
    placed_ = to;
    placedSize_ = size;
    // Shown once it holds its pixels, and never through ShowWindow: the first
    // call of a process may take its command from how the process was started.
    if (!IsWindowVisible(hwnd))
        SetWindowPos(hwnd, ZOrder(), 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

LRESULT OverlayWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
        // The program places the window itself once the change settles; a
        // new DPI leaves the cat's size in pixels as it was.
        Application.ScreenChanged();
        return 0;
    case WM_SETTINGCHANGE:
        if (wp == SPI_SETWORKAREA) Application.ScreenChanged();
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_WTSSESSION_CHANGE:
        switch (wp) {
        case WTS_SESSION_LOCK: Application.SessionChanged(TApplication::SessionEvent::Locked); break;
        case WTS_SESSION_UNLOCK: Application.SessionChanged(TApplication::SessionEvent::Unlocked); break;
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT: Application.SessionChanged(TApplication::SessionEvent::Disconnected); break;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT: Application.SessionChanged(TApplication::SessionEvent::Connected); break;
        default: break;
        }
        return 0;
    case WM_POWERBROADCAST:
        if (wp == PBT_POWERSETTINGCHANGE && lp) {
            const auto& setting = *reinterpret_cast<const POWERBROADCAST_SETTING*>(lp);
            if (IsEqualGUID(setting.PowerSetting, ConsoleDisplayState) && setting.DataLength >= sizeof(DWORD)) {
                DWORD state;
                std::memcpy(&state, setting.Data, sizeof state);
                Application.SessionChanged(state == 0 ? TApplication::SessionEvent::DisplayOff
                                                      : TApplication::SessionEvent::DisplayOn);
            }
        }
        return TRUE;
    case WM_CLOSE:
        // A request to close it (the Restart Manager, taskkill without /F) is
        // its form's close box.
        form_.CloseBoxClicked();
        return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace win32
