#pragma once
// Owners for the Win32 handles the backend creates, and the plumbing shared by
// its window classes. Every handle has exactly one owner; none is closed twice.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/backend.h"

namespace win32 {

template <class H, class Traits>
class Unique {
public:
    Unique() = default;
    explicit Unique(H h) : h_(h) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : h_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept
    {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Unique() { reset(); }

    H get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    H release() { return std::exchange(h_, nullptr); }
    void reset(H h = nullptr)
    {
        if (H old = std::exchange(h_, h)) Traits::Close(old);
    }

private:
    H h_ = nullptr;
};

struct GdiTraits {
    static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct MenuTraits {
    static void Close(HMENU h) { DestroyMenu(h); }
};
struct IconTraits {
    static void Close(HICON h) { DestroyIcon(h); }
};
struct DcTraits {
    static void Close(HDC h) { DeleteDC(h); }
};
// A window's procedure must not reach its C++ object once the object is on its
// way out, so the link is cut before the window goes.
struct WindowTraits {
    static void Close(HWND h)
    {
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        DestroyWindow(h);
    }
};

struct KernelTraits {
    static void Close(HANDLE h) { CloseHandle(h); }
};

using UniqueHandle = Unique<HANDLE, KernelTraits>;
using UniqueFont = Unique<HFONT, GdiTraits>;
using UniqueBrush = Unique<HBRUSH, GdiTraits>;
using UniqueBitmap = Unique<HBITMAP, GdiTraits>;
using UniqueMenu = Unique<HMENU, MenuTraits>;
using UniqueIcon = Unique<HICON, IconTraits>;
using UniqueDc = Unique<HDC, DcTraits>;
using UniqueWindow = Unique<HWND, WindowTraits>;

// Puts an object into a DC for the guard's lifetime.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ obj) : dc_(dc), old_(SelectObject(dc, obj)) {}
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    ~Selected() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The message a second start posts to the running program's tray window.
UINT SecondStartMessage();

// A registered window class, unregistered with its owner.
class WindowClass {
public:
    WindowClass() = default;
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;
    ~WindowClass();
    void Register(const WNDCLASSEXW& wc);
    const wchar_t* Name() const { return name_; }

private:
    const wchar_t* name_ = nullptr;
    HINSTANCE instance_ = nullptr;
};

// The one window procedure of a window class: it finds the C++ object that owns
// the window and hands it the message. No exception leaves it; an error goes to
// the application's handler and the message counts as handled.
template <class Self>
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept
{
    Self* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<Self*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Self*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->WindowGone();
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    try {
        return self->OnMessage(hwnd, msg, wp, lp);
    } catch (...) {
        Application.HandleException();
        return 0;
    }
}

HINSTANCE Instance();
std::wstring Wide(const std::string& utf8);

// TColor and COLORREF share the 0x00BBGGRR layout; the few system colours of
// the portable layer stand for the user's current theme colours.
COLORREF ColorRef(TColor c);

// Per-monitor DPI, looked up at run time so the program still starts on systems
// that predate the calls.
UINT DpiOf(HWND hwnd);
inline int Scale(int v, UINT dpi) { return MulDiv(v, static_cast<int>(dpi), 96); }
// The window rectangle (at 0, 0) that has the given client size.
SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace win32
