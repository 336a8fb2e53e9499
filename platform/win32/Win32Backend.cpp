#include "platform/win32/Win32Backend.h"

#include <objbase.h>

#include <algorithm>

namespace win32 {

namespace {

// Resource id of the application icon in platform/win32/miaulet.rc.
constexpr int kAppIconId = 1;

// Looked up once: these exist from Windows 10 1607 on (and in Wine), and the
// program should still start on systems without them.
struct DpiFunctions {
    UINT(WINAPI* ForWindow)(HWND) = nullptr;
    UINT(WINAPI* ForSystem)() = nullptr;
    BOOL(WINAPI* AdjustForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI* SetAwarenessContext)(HANDLE) = nullptr;

    DpiFunctions() {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32) return;
        Load(user32, "GetDpiForWindow", ForWindow);
        Load(user32, "GetDpiForSystem", ForSystem);
        Load(user32, "AdjustWindowRectExForDpi", AdjustForDpi);
        Load(user32, "SetProcessDpiAwarenessContext", SetAwarenessContext);
    }
    template <class F>
    static void Load(HMODULE module, const char* name, F& f) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

const DpiFunctions& Dpi() {
    static const DpiFunctions f;
    return f;
}

HICON LoadAppIcon(int size) {
    return static_cast<HICON>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

COLORREF ColorRef(TColor c) {
    if (c == clBtnFace) return GetSysColor(COLOR_BTNFACE);
    if (c == clWindowText) return GetSysColor(COLOR_WINDOWTEXT);
    return static_cast<COLORREF>(c) & 0xFFFFFF;
}

UINT DpiOf(HWND hwnd) {
    if (hwnd && Dpi().ForWindow) return Dpi().ForWindow(hwnd);
    if (Dpi().ForSystem) return Dpi().ForSystem();
    HDC screen = GetDC(nullptr);
    UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return dpi ? dpi : 96;
}

SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    if (Dpi().AdjustForDpi)
        Dpi().AdjustForDpi(&r, style, FALSE, exStyle, dpi);
    else
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

void WindowClass::Register(const WNDCLASSEXW& wc) {
    if (name_) return;
    if (!RegisterClassExW(&wc)) throw Exception("Cannot register a window class");
    name_ = wc.lpszClassName;
    instance_ = wc.hInstance;
}

WindowClass::~WindowClass() {
    if (name_) UnregisterClassW(name_, instance_);
}

// ---------------------------------------------------------------------------

Win32Backend& TheBackend() {
    // Never destroyed: portable objects that outlive main (the application's
    // forms, during static destruction) still call into it.
    static Win32Backend* const backend = new Win32Backend;
    return *backend;
}

void Win32Backend::Initialize(TApplication& app) {
    // The manifest asks for per-monitor awareness; this covers builds whose
    // manifest got lost. Once the manifest has set it, the call just fails.
    if (Dpi().SetAwarenessContext)
        Dpi().SetAwarenessContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // PER_MONITOR_AWARE_V2

    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    // The shell's ShellExecute wants an apartment on the calling thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The colour dialog's custom colours start white, as on a fresh system.
    std::fill(std::begin(customColors_), std::end(customColors_), RGB(255, 255, 255));

    ownSmallIcon_.reset(LoadAppIcon(GetSystemMetrics(SM_CXSMICON)));
    ownLargeIcon_.reset(LoadAppIcon(GetSystemMetrics(SM_CXICON)));
    smallIcon_ = ownSmallIcon_ ? ownSmallIcon_.get() : LoadIconW(nullptr, IDI_APPLICATION);
    HICON large = ownLargeIcon_ ? ownLargeIcon_.get() : LoadIconW(nullptr, IDI_APPLICATION);
    app.Icon.Handle = smallIcon_;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = large;
    wc.hIconSm = smallIcon_;

    wc.lpfnWndProc = &WindowProc<OverlayWindow>;
    wc.lpszClassName = L"MiauletOverlay";
    overlayClass_.Register(wc);

    wc.lpfnWndProc = &WindowProc<DialogWindow>;
    wc.lpszClassName = L"MiauletDialog";
    dialogClass_.Register(wc);

    wc.lpfnWndProc = &WindowProc<TrayWindow>;
    wc.lpszClassName = L"MiauletTray";
    trayClass_.Register(wc);
}

void Win32Backend::Run(TApplication& app, TForm& mainForm) {
    FormWindow& main = Window(mainForm);
    main.Refresh();
    ShowWindow(main.Hwnd(), SW_SHOWNOACTIVATE);
    UpdateWindow(main.Hwnd());
    for (TimerTwin* t : Timers) t->Refresh();

    MSG msg;
    while (!app.Terminated() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The icon must not outlive the loop, even if the forms never get destroyed.
    for (TrayWindow* t : Trays) t->Remove();
}

void Win32Backend::Terminate() { PostQuitMessage(0); }

void Win32Backend::ShowException(const std::string& message) {
    // A handler that fails on every tick must not stack one box per tick.
    if (showingError_) return;
    showingError_ = true;
    MessageBoxW(ModalWindow(), Wide(message).c_str(), L"Miaulet", MB_OK | MB_ICONERROR | MB_TOPMOST);
    showingError_ = false;
}

int Win32Backend::ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
int Win32Backend::ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

TPoint Win32Backend::CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

FormWindow& Win32Backend::Window(TForm& form) {
    if (!form.Native) {
        if (form.BorderStyle == bsNone)
            form.Native = std::make_unique<OverlayWindow>(form);
        else
            form.Native = std::make_unique<DialogWindow>(form);
    }
    return static_cast<FormWindow&>(*form.Native);
}

THandle Win32Backend::Handle(const TForm& form) {
    // The portable form is not const; only the call that reads its handle is.
    return Window(const_cast<TForm&>(form)).Hwnd();
}

int Win32Backend::ShowModal(TForm& form) {
    auto* dialog = dynamic_cast<DialogWindow*>(&Window(form));
    if (!dialog) throw Exception("The window \"" + form.Caption + "\" cannot be shown as a dialog");
    HWND hwnd = dialog->Hwnd();
    HWND owner = GetWindow(hwnd, GW_OWNER);
    modal_.push_back(hwnd);

    // Undoes what showing did, whichever way the loop ends.
    struct Shown {
        Win32Backend& backend;
        TForm& form;
        HWND owner;
        bool ownerWasEnabled;
        ~Shown() {
            // The owner first, so activation returns to it, not to another program.
            if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
            backend.modal_.pop_back();
            for (auto& c : form.Controls) c->Native.reset();
            form.Native.reset();
        }
    } shown{*this, form, owner, owner && IsWindowEnabled(owner) != FALSE};
    if (owner) EnableWindow(owner, FALSE);

    form.ModalResult = mrNone;
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    dialog->FocusFirst();

    MSG msg;
    while (form.ModalResult == mrNone) {
        if (!IsWindow(hwnd)) {
            // Destroyed from outside: nothing left to answer.
            form.ModalResult = mrCancel;
            break;
        }
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The application is ending: give the quit back to the outer loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            form.ModalResult = mrCancel;
            break;
        }
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (IsWindow(hwnd)) ShowWindow(hwnd, SW_HIDE);
    return form.ModalResult;
}

void Win32Backend::FormDestroying(TForm& form) {
    for (auto& c : form.Controls) c->Native.reset();
    form.Native.reset();
}

void Win32Backend::Invalidate(THandle window, const TRect* rect, bool erase) {
    if (!window) return;
    if (rect) {
        RECT r{rect->Left, rect->Top, rect->Right, rect->Bottom};
        ::InvalidateRect(static_cast<HWND>(window), &r, erase ? TRUE : FALSE);
    } else {
        ::InvalidateRect(static_cast<HWND>(window), static_cast<const RECT*>(nullptr), erase ? TRUE : FALSE);
    }
}

TPoint Win32Backend::ScreenToClient(const TForm& form, TPoint p) {
    if (!form.Native) return {p.x - form.Left, p.y - form.Top};
    POINT pt{p.x, p.y};
    ::ScreenToClient(static_cast<const FormWindow&>(*form.Native).Hwnd(), &pt);
    return {pt.x, pt.y};
}

void Win32Backend::TimerCreated(TTimer& timer) { timer.Native = std::make_unique<TimerTwin>(timer); }
void Win32Backend::TimerDestroying(TTimer& timer) { timer.Native.reset(); }

void Win32Backend::TrayChanged(TTrayIcon& tray) {
    if (!tray.Native) tray.Native = std::make_unique<TrayWindow>(tray);
    tray.Native->Refresh();
}

void Win32Backend::TrayDestroying(TTrayIcon& tray) { tray.Native.reset(); }

bool Win32Backend::ExecuteColorDialog(TColorDialog& dialog) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dialog.Owner.Native ? static_cast<FormWindow&>(*dialog.Owner.Native).Hwnd() : ModalWindow();
    cc.rgbResult = static_cast<COLORREF>(dialog.Color) & 0xFFFFFF;
    cc.lpCustColors = customColors_;
    cc.Flags = CC_RGBINIT | CC_ANYCOLOR;
    if (!ChooseColorW(&cc)) return false;
    dialog.Color = static_cast<TColor>(cc.rgbResult);
    return true;
}

std::intptr_t Win32Backend::OpenUrl(const std::string& target) {
    HINSTANCE r = ::ShellExecuteW(static_cast<HWND>(nullptr), L"open", Wide(target).c_str(), nullptr, nullptr,
                                  SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(r);
}

// ---------------------------------------------------------------------------

TimerTwin::TimerTwin(TTimer& timer) : timer_(timer) {
    TheBackend().Timers.push_back(this);
    Refresh();
}

TimerTwin::~TimerTwin() {
    if (id_) KillTimer(nullptr, id_);
    auto& all = TheBackend().Timers;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TimerTwin::Refresh() {
    if (timer_.Interval == interval_ && id_) return;
    interval_ = timer_.Interval;
    if (interval_ <= 0) {
        if (id_) KillTimer(nullptr, id_);
        id_ = 0;
        return;
    }
    // A thread timer: it needs no window, and passing the old id restarts it.
    id_ = SetTimer(nullptr, id_, static_cast<UINT>(interval_), &TimerTwin::Fire);
}

void CALLBACK TimerTwin::Fire(HWND, UINT, UINT_PTR id, DWORD) noexcept {
    for (TimerTwin* t : TheBackend().Timers) {
        if (t->id_ != id) continue;
        if (t->timer_.Interval != t->interval_) t->Refresh();
        if (t->timer_.Enabled && t->timer_.OnTimer) Dispatch(t->timer_.OnTimer, &t->timer_);
        return;
    }
}

}  // namespace win32

Backend& Backend::Current() { return win32::TheBackend(); }
