// The smallest Windows program that wakes as often as the cat does asleep: a
// message-only window, a 125 ms timer whose handler asks where the pointer is,
// and a message loop. bench/sample-wine.sh measures it beside miaulet.exe, in
// the same Wine prefix on the same X server.
#include <windows.h>

namespace {

constexpr UINT kTickMs = 125;

LRESULT CALLBACK PeerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER) {
        POINT at;
        GetCursorPos(&at);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW type{};
    type.lpfnWndProc = PeerProc;
    type.hInstance = instance;
    type.lpszClassName = L"MiauletTickPeer";
    if (!RegisterClassW(&type))
        return 1;
    HWND window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window || !SetTimer(window, 1, kTickMs, nullptr))
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
