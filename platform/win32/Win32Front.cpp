// The monitors (EnumDisplayMonitors, in virtual-screen pixels, whose origin is
// the primary monitor's top-left) and the window in front: the foreground
// window's place and whether it has a caption, and the shell's word that a
// full-screen Direct3D program or a presentation runs. Heard through WinEvent
// hooks, out of context: the foreground changing, and the foreground window's
// own moves and resizes. The shell's word comes with no notice, and some
// systems (Wine) send no WinEvents: both are looked at again twice a second,
// slower than the cat's tick, and told only when they changed.
#include <cwchar>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/win32/Win32Backend.h"  // windows.h and shellapi.h first

namespace win32 {

namespace {

struct Unhook {
    void operator()(HWINEVENTHOOK hook) const { UnhookWinEvent(hook); }
};
using UniqueHook = std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, Unhook>;

// The desktop itself is a caption-less window as large as its monitor.
bool IsDesktop(HWND w)
{
    wchar_t name[16] = {};
    GetClassNameW(w, name, 16);
    return w == GetShellWindow() || w == GetDesktopWindow() || std::wcscmp(name, L"Progman") == 0 ||
        std::wcscmp(name, L"WorkerW") == 0;
}

class FrontWatch {
public:
    FrontWatch()
    {
        foreground_.reset(SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &OnEvent, 0, 0,
                                          WINEVENT_OUTOFCONTEXT));
        timer_ = SetTimer(nullptr, 0, LookAgainMs, &OnTimer);
        follow(GetForegroundWindow());
    }
    ~FrontWatch()
    {
        if (timer_) KillTimer(nullptr, timer_);
    }
    FrontWatch(const FrontWatch&) = delete;
    FrontWatch& operator=(const FrontWatch&) = delete;
    bool Watching() const { return foreground_ || timer_; }

private:
    static constexpr UINT LookAgainMs = 500;
    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG, DWORD, DWORD) noexcept;
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) noexcept;

    // A new window in front: its own moves are heard from now on, and no other's.
    void follow(HWND w)
    {
        window_ = w;
        moves_.reset();
        DWORD process = 0;
        const DWORD thread = w ? GetWindowThreadProcessId(w, &process) : 0;
        if (thread)
            moves_.reset(SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, &OnEvent,
                                         process, thread, WINEVENT_OUTOFCONTEXT));
        report();
    }

    void report()
    {
        FrontWindow front;
        RECT r{};
        if (window_ && !IsDesktop(window_) && GetWindowRect(window_, &r)) {
            front.Bounds = {r.left, r.top, r.right, r.bottom};
            front.FullScreen = (GetWindowLongW(window_, GWL_STYLE) & WS_CAPTION) != WS_CAPTION;
        }
        QUERY_USER_NOTIFICATION_STATE state{};
        if (SHQueryUserNotificationState(&state) == S_OK)
            front.Everywhere = state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
        // Heard between messages: what the program asked to repaint goes out now.
        if (Application.FrontWindowChanged(front)) TheBackend().FlushPaints();
    }

    UniqueHook foreground_, moves_;
    UINT_PTR timer_ = 0;
    HWND window_ = nullptr;
};

std::unique_ptr<FrontWatch> watch;

void CALLBACK FrontWatch::OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG, DWORD, DWORD) noexcept
{
    if (!watch) return;
    if (event == EVENT_SYSTEM_FOREGROUND)
        watch->follow(hwnd);
    else if (object == OBJID_WINDOW && hwnd == watch->window_)
        watch->report();
}

void CALLBACK FrontWatch::OnTimer(HWND, UINT, UINT_PTR, DWORD) noexcept
{
    if (!watch) return;
    if (HWND now = GetForegroundWindow(); now != watch->window_)
        watch->follow(now);
    else
        watch->report();
}

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT r, LPARAM into)
{
    reinterpret_cast<std::vector<TRect>*>(into)->push_back({r->left, r->top, r->right, r->bottom});
    return TRUE;
}

}  // namespace

std::vector<TRect> Win32Backend::Monitors()
{
    std::vector<TRect> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

bool Win32Backend::WatchFrontWindow()
{
    if (!watch) watch = std::make_unique<FrontWatch>();
    return watch->Watching();
}

}  // namespace win32
