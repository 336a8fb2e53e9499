#include "platform/win32/Win32Backend.h"

#include <objbase.h>

#include <algorithm>

namespace win32 {

namespace {

// Resource id of the application icon in platform/win32/miaulet.rc.
constexpr int AppIconId = 1;

// Looked up once: these exist from Windows 10 1607 on (and in Wine), and the
// program should still start on systems without them.
struct DpiFunctions {
    UINT(WINAPI* ForWindow)(HWND) = nullptr;
    UINT(WINAPI* ForSystem)() = nullptr;
    BOOL(WINAPI* AdjustForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    BOOL(WINAPI* SetAwarenessContext)(HANDLE) = nullptr;
    int(WINAPI* MetricsForDpi)(int, UINT) = nullptr;

    DpiFunctions()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32) return;
        Load(user32, "GetDpiForWindow", ForWindow);
        Load(user32, "GetDpiForSystem", ForSystem);
        Load(user32, "AdjustWindowRectExForDpi", AdjustForDpi);
        Load(user32, "SetProcessDpiAwarenessContext", SetAwarenessContext);
        Load(user32, "GetSystemMetricsForDpi", MetricsForDpi);
    }
    template <class F>
    static void Load(HMODULE module, const char* name, F& f)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

const DpiFunctions& Dpi()
{
    static const DpiFunctions f;
    return f;
}

HICON LoadAppIcon(int size)
{
    return static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(AppIconId), IMAGE_ICON, size, size,
                                         LR_DEFAULTCOLOR));
}

// The icon drawn for this size, or else shrunk from a larger one (sharper than
// the system's stretching of a smaller one). LoadIconWithScaleDown is in
// Common Controls 6 only, which the manifest asks for.
HICON LoadAppIconScaledDown(int size)
{
    using ScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    static const auto scaleDown = [] {
        HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
        return comctl
            ? reinterpret_cast<ScaleDown>(reinterpret_cast<void*>(GetProcAddress(comctl, "LoadIconWithScaleDown")))
            : nullptr;
    }();
    HICON icon = nullptr;
    if (scaleDown && SUCCEEDED(scaleDown(Instance(), MAKEINTRESOURCEW(AppIconId), size, size, &icon)) && icon)
        return icon;
    return LoadAppIcon(size);
}

// The notification area's small-icon size, at the DPI of the taskbar that
// shows it.
int TrayIconSize()
{
    if (Dpi().MetricsForDpi) {
        HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
        const int size = Dpi().MetricsForDpi(SM_CXSMICON, DpiOf(taskbar));
        if (size > 0) return size;
    }
    return GetSystemMetrics(SM_CXSMICON);
}

// The dialogs' hidden owner. Hidden, yet a top-level window of the program: a
// request to close it is the main form's close box, as one to the overlay is.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept
{
    if (msg != WM_CLOSE) return DefWindowProcW(hwnd, msg, wp, lp);
    try {
        if (Application.MainForm) Application.MainForm->CloseBoxClicked();
    } catch (...) {
        Application.HandleException();
    }
    return 0;
}

}  // namespace

TShiftState ShiftState()
{
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    return shift;
}

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

COLORREF ColorRef(TColor c)
{
    if (c == clBtnFace) return GetSysColor(COLOR_BTNFACE);
    if (c == clWindowText) return GetSysColor(COLOR_WINDOWTEXT);
    return static_cast<COLORREF>(c) & 0xFFFFFF;
}

UINT DpiOf(HWND hwnd)
{
    if (hwnd && Dpi().ForWindow) return Dpi().ForWindow(hwnd);
    if (Dpi().ForSystem) return Dpi().ForSystem();
    HDC screen = GetDC(nullptr);
    UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    return dpi ? dpi : 96;
}

SIZE WindowSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi)
{
    RECT r{0, 0, clientWidth, clientHeight};
    if (Dpi().AdjustForDpi)
        Dpi().AdjustForDpi(&r, style, FALSE, exStyle, dpi);
    else
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

void WindowClass::Register(const WNDCLASSEXW& wc)
{
    if (name_) return;
    if (!RegisterClassExW(&wc)) throw Exception("Cannot register a window class");
    name_ = wc.lpszClassName;
    instance_ = wc.hInstance;
}

WindowClass::~WindowClass()
{
    if (name_) UnregisterClassW(name_, instance_);
}

// ---------------------------------------------------------------------------

Win32Backend& TheBackend()
{
    // Never destroyed: portable objects that outlive main (the application's
    // forms, during static destruction) still call into it.
    static Win32Backend* const backend = new Win32Backend;
    return *backend;
}

void Win32Backend::Initialize(TIcon& appIcon)
{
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
    appIcon.Handle = smallIcon_;
    ReloadTrayIcon();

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

    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = L"MiauletOwner";
    ownerClass_.Register(wc);
}

HWND Win32Backend::DialogOwner()
{
    // Not the overlay: Wine's X11 driver hands the owner of a window that the
    // window manager manages (a dialog with a caption) to the window manager
    // too, which would frame the cat, list it among the windows and keep it to
    // one workspace, for good. An owner keeps its dialogs off the taskbar.
    if (!dialogOwner_)
        dialogOwner_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, OwnerClass(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                           Instance(), nullptr));
    return dialogOwner_.get();
}

void Win32Backend::ReloadTrayIcon()
{
    UniqueIcon icon(LoadAppIconScaledDown(TrayIconSize()));
    if (icon) ownTrayIcon_ = std::move(icon);
}

HICON Win32Backend::TrayIcon(void* asked) const
{
    // The application's own icon is shown in the tray's size.
    if (asked && asked != smallIcon_) return static_cast<HICON>(asked);
    return ownTrayIcon_ ? ownTrayIcon_.get() : smallIcon_;
}

void Win32Backend::RunLoop()
{
    FlushPaints();
    MSG msg;
    while (!Application.Terminated() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        FlushPaints();
    }
    // The icon must not outlive the loop, even if the forms never get destroyed.
    for (TrayWindow* t : Trays)
        t->Remove();
}

void Win32Backend::QuitLoop() { PostQuitMessage(0); }

UINT SecondStartMessage()
{
    static const UINT msg = RegisterWindowMessageW(L"Miaulet.SecondStart");
    return msg;
}

SessionClaim Win32Backend::TryClaimSession(StartVerb)
{
    // A named mutex in the logon session's namespace; the system closes it with
    // the process, however the process ends.
    session_.reset(CreateMutexW(nullptr, FALSE, L"Local\\Miaulet.Session"));
    if (session_ && GetLastError() != ERROR_ALREADY_EXISTS) return SessionClaim::Claimed;
    session_.reset();
    // The running one listens once its tray window is made.
    HWND running = FindWindowW(TrayClass(), nullptr);
    // The running one may then bring its dialog forward: this process has
    // the foreground (the user just started it), which it hands on.
    DWORD runningProcess = 0;
    if (running && GetWindowThreadProcessId(running, &runningProcess) && runningProcess)
        AllowSetForegroundWindow(runningProcess);
    return running && PostMessageW(running, SecondStartMessage(), 0, 0) ? SessionClaim::Told : SessionClaim::Untold;
}

void Win32Backend::Pause(int milliseconds) { Sleep(static_cast<DWORD>(std::max(0, milliseconds))); }

void Win32Backend::Note(const std::string& line) { OutputDebugStringW(Wide("miaulet: " + line + "\n").c_str()); }

void Win32Backend::EndNow(int exitCode) { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode)); }

void Win32Backend::ShowErrorBox(TForm* over, const std::string& text)
{
    MessageBoxW(WindowOf(over), Wide(text).c_str(), L"Miaulet", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

ScreenInfo Win32Backend::PrimaryScreen()
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& w = mi.rcWork;
    return {GetSystemMetrics(SM_CXSCREEN),
            GetSystemMetrics(SM_CYSCREEN),
            {w.left, w.top, w.right, w.bottom},
            static_cast<int>(DpiOf(nullptr))};
}

// Windows has one way: GetCursorPos, in the primary screen's pixels.
OpenedPointer Win32Backend::OpenPointer(const std::string& way)
{
    struct CursorPos final : PointerSource {
        std::optional<TPoint> Position() override
        {
            // Fails while the input desktop is another one (the lock screen, an
            // elevation prompt, Ctrl+Alt+Del, a disconnected remote session).
            POINT p{};
            if (!GetCursorPos(&p)) return std::nullopt;
            return TPoint{p.x, p.y};
        }
    };
    if (way != CursorPosWay) return {};
    return {PointerOffer::Opened, std::make_unique<CursorPos>()};
}

HWND Win32Backend::WindowOf(const TForm* form)
{
    return form && form->Native ? static_cast<const FormWindow&>(*form->Native).Hwnd() : nullptr;
}

HWND Win32Backend::ModalWindow() const { return WindowOf(Application.ModalForm()); }

void Win32Backend::CreateOverlay(TForm& form)
{
    // Shown by its first frame.
    auto window = std::make_unique<OverlayWindow>(form);
    overlay_ = window.get();
    form.Native = std::move(window);
}

void Win32Backend::FlushPaints()
{
    // At the end of each message: in-process, so an unchanged frame costs the
    // window system nothing.
    Application.Idle();
}

void Win32Backend::OverlayMoved(TForm& form)
{
    if (auto* overlay = dynamic_cast<OverlayWindow*>(form.Native.get())) overlay->Moved();
}

// Every message and tick ends in FlushPaints.
void Win32Backend::PaintRequested(TForm&) {}

void Win32Backend::PresentFrame(TForm& form, const OverlayFrame& frame)
{
    if (auto* overlay = dynamic_cast<OverlayWindow*>(form.Native.get())) overlay->Present(frame);
}

void Win32Backend::RunModal(TForm& form)
{
    auto window = std::make_unique<DialogWindow>(form);
    DialogWindow& dialog = *window;
    HWND hwnd = dialog.Hwnd();
    HWND owner = GetWindow(hwnd, GW_OWNER);
    form.Native = std::move(window);

    // Undoes what showing did, whichever way the loop ends.
    struct Shown {
        TForm& form;
        HWND hwnd;
        HWND owner;
        bool ownerWasEnabled;
        HWND overlay;
        bool overlayWasEnabled;
        ~Shown()
        {
            // The owner is enabled before the dialog is hidden: the system
            // then activates the owner (a dialog this one was opened from).
            // The overlay only once it is hidden: the system never activates
            // a disabled window, and Wine would otherwise activate the cat,
            // for all its WS_EX_NOACTIVATE, and hand it to the window manager.
            if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
            if (IsWindow(hwnd)) ShowWindow(hwnd, SW_HIDE);
            if (overlay && overlayWasEnabled) EnableWindow(overlay, TRUE);
            for (auto& c : form.Controls)
                c->Native.reset();
            form.Native.reset();
        }
    };
    // The program's other windows take no input while the dialog is open.
    HWND overlay = overlay_ ? overlay_->Hwnd() : nullptr;
    if (overlay == owner) overlay = nullptr;
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner) != FALSE;
    const bool overlayWasEnabled = overlay && IsWindowEnabled(overlay) != FALSE;
    Shown shown{form, hwnd, owner, ownerWasEnabled, overlay, overlayWasEnabled};
    if (owner) EnableWindow(owner, FALSE);
    if (overlay) EnableWindow(overlay, FALSE);

    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    dialog.FocusFirst();

    MSG msg;
    while (!form.ModalEnded() && !Application.Terminated()) {
        if (!IsWindow(hwnd)) {
            // Destroyed from outside: nothing left to answer.
            form.CloseBoxClicked();
            break;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The application is ending: give the quit back to the outer loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Enter and Esc are the portable dialog's, unless a drop-down list is
        // open; one it does not answer goes on to the system's own handling.
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
            (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) && (msg.hwnd == hwnd || IsChild(hwnd, msg.hwnd))) {
            HWND focus = GetFocus();
            const bool listOpen = focus && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) == TRUE &&
                dynamic_cast<TComboBox*>(dialog.ControlOf(focus));
            if (!listOpen &&
                form.DialogKeyPressed(msg.wParam == VK_RETURN ? DialogKey::Enter : DialogKey::Escape,
                                      dialog.ControlOf(focus), ShiftState()))
                continue;
        }
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        FlushPaints();
    }
}

void Win32Backend::BringToFront(TForm& form)
{
    HWND hwnd = WindowOf(&form);
    if (!hwnd) return;
    // Minimised all the same (another program may do it): restored first.
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

void Win32Backend::FormDestroying(TForm& form)
{
    if (overlay_ && form.Native.get() == overlay_) overlay_ = nullptr;
    for (auto& c : form.Controls)
        c->Native.reset();
    form.Native.reset();
}

void Win32Backend::TimerCreated(TTimer& timer) { timer.Native = std::make_unique<TimerTwin>(timer); }
void Win32Backend::TimerDestroying(TTimer& timer) { timer.Native.reset(); }
void Win32Backend::TimerChanged(TTimer& timer)
{
    if (timer.Native) static_cast<TimerTwin&>(*timer.Native).Update();
}

bool Win32Backend::TrayChanged(TTrayIcon& tray, bool afresh)
{
    if (!tray.Native) tray.Native = std::make_unique<TrayWindow>(tray);
    return static_cast<TrayWindow&>(*tray.Native).Show(afresh);
}

void Win32Backend::TrayDestroying(TTrayIcon& tray) { tray.Native.reset(); }

int Win32Backend::PopupMenu(TTrayIcon& tray, TPoint at)
{
    return tray.Native ? static_cast<TrayWindow&>(*tray.Native).Popup(POINT{at.x, at.y}) : -1;
}

bool Win32Backend::PickColor(TForm* over, TColor& color)
{
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = WindowOf(over);
    cc.rgbResult = ColorRef(color);
    cc.lpCustColors = customColors_;
    cc.Flags = CC_RGBINIT | CC_ANYCOLOR;
    if (!ChooseColorW(&cc)) return false;
    color = static_cast<TColor>(cc.rgbResult);
    return true;
}

std::intptr_t Win32Backend::OpenUrl(const std::string& target)
{
    HINSTANCE r =
        ::ShellExecuteW(static_cast<HWND>(nullptr), L"open", Wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(r);
}

// ---------------------------------------------------------------------------

TimerTwin::TimerTwin(TTimer& timer) : timer_(timer)
{
    TheBackend().Timers.push_back(this);
    Update();
}

void TimerTwin::Update()
{
    if (id_) KillTimer(nullptr, id_);
    id_ = 0;
    // A thread timer: it needs no window.
    if (timer_.Running()) id_ = SetTimer(nullptr, 0, static_cast<UINT>(timer_.Interval), &TimerTwin::Fire);
}

TimerTwin::~TimerTwin()
{
    if (id_) KillTimer(nullptr, id_);
    auto& all = TheBackend().Timers;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CALLBACK TimerTwin::Fire(HWND, UINT, UINT_PTR id, DWORD) noexcept
{
    for (TimerTwin* t : TheBackend().Timers) {
        if (t->id_ != id) continue;
        t->timer_.Fire();
        // Also inside the system's own loops (a message box, a menu, the colour dialog).
        TheBackend().FlushPaints();
        return;
    }
}

}  // namespace win32

Backend& Backend::Current() { return win32::TheBackend(); }
