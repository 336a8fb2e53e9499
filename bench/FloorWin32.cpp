// The cheapest Windows program that does the cat's visible job, and nothing
// else, for bench/sample-wine.sh to measure beside miaulet.exe: a 64 x 64
// layered window, and a 125 ms timer whose handler asks where the pointer is.
// While the pointer moves, or the window is not yet on it, the window is
// "running": moved 16 px towards the pointer and repainted every tick, place and
// pixels in one UpdateLayeredWindow. Otherwise it is "asleep": repainted every
// 4th tick where it stands. Not part of the program.
#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr UINT kTickMs = 125;
constexpr int kSize = 64;
constexpr int kStep = 16;

struct Floor {
    HWND window = nullptr;
    HDC dc = nullptr;
    HBITMAP pictures[2] = {};
    POINT at{0, 0}, last{-1, -1};
    unsigned tick = 0;
};
Floor floor_;

// A disk in two colours, premultiplied; outside the disk transparent.
HBITMAP Picture(int which)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSize;
    bi.bmiHeader.biHeight = -kSize;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(floor_.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const std::uint32_t ink = which ? 0xFF202020u : 0xFF404040u;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
            pixels[y * kSize + x] = dx * dx + dy * dy <= kSize * kSize ? ink : 0u;
        }
    return bitmap;
}

void Tick()
{
    ++floor_.tick;
    POINT p;
    if (!GetCursorPos(&p))
        return;
    p.x -= kSize / 2;
    p.y -= kSize / 2;
    const bool running =
        p.x != floor_.last.x || p.y != floor_.last.y || p.x != floor_.at.x || p.y != floor_.at.y;
    floor_.last = p;
    if (!running && floor_.tick % 4)
        return;
    if (running) {
        floor_.at.x += std::clamp<LONG>(p.x - floor_.at.x, -kStep, kStep);
        floor_.at.y += std::clamp<LONG>(p.y - floor_.at.y, -kStep, kStep);
    }
    HGDIOBJ old = SelectObject(floor_.dc, floor_.pictures[floor_.tick / (running ? 1 : 4) % 2]);
    SIZE size{kSize, kSize};
    POINT from{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(floor_.window, nullptr, running ? &floor_.at : nullptr, &size, floor_.dc, &from, 0, &blend,
                        ULW_ALPHA);
    SelectObject(floor_.dc, old);
}

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER) {
        Tick();
        return 0;
    }
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW type{};
    type.lpfnWndProc = FloorProc;
    type.hInstance = instance;
    type.lpszClassName = L"MiauletFloor";
    if (!RegisterClassW(&type))
        return 1;
    floor_.window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOPMOST,
                                    type.lpszClassName, L"Miaulet floor", WS_POPUP, 0, 0, kSize, kSize, nullptr,
                                    nullptr, instance, nullptr);
    floor_.dc = CreateCompatibleDC(nullptr);
    if (!floor_.window || !floor_.dc)
        return 1;
    floor_.pictures[0] = Picture(0);
    floor_.pictures[1] = Picture(1);
    if (!floor_.pictures[0] || !floor_.pictures[1])
        return 1;
    Tick();
    SetWindowPos(floor_.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    if (!SetTimer(floor_.window, 1, kTickMs, nullptr))
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
