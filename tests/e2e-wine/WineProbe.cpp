// A small Windows program the Wine tests run beside miaulet.exe: the settings
// file through the Windows half of the file calls, the attributes Windows keeps
// beside a file's bytes, and text measured in the font the dialogs use. One
// command a run; what it finds goes to standard output, one line.
//
//   read <file>                         the Speed in [Settings], or "default"
//   profile <file> <section> <key>      the integer that Windows' own profile
//                                       functions read there, or "default"
//   save <file> <speed>                 "saved", or the error the program would show
//   save-held <file> <speed> <ms>       the same while another handle holds the
//                                       file, without sharing it for writing or
//                                       deleting, for <ms> milliseconds from
//                                       before the save; "not held" when the
//                                       system lets a writer in all the same
//   settings-files <exe>                where an executable at <exe> would read
//                                       its settings, and where it would save
//                                       them, tab-separated
//   roaming                             the user's roaming application data folder
//   attributes <file>                   the file's attributes, hexadecimal
//   set-attributes <file> <hex>
//   text <face> <height> <width> <text> the face used, the width of the text's
//                                       widest line, the height it takes in a
//                                       label that wide, and one line's height
//   window <class> <title>              the styles of another program's window
//                                       that tell how the system treats it, by
//                                       name, "region" when it has one and
//                                       "minimised" when it is; or "none" when
//                                       there is no such window
//   minimise <class> <title>            minimises another program's window, as
//                                       the task bar does: "minimised", or "none"
//   fullscreen                          a caption-less window as large as the
//                                       primary monitor, brought in front, until
//                                       it is sent WM_CLOSE (class
//                                       MiauletProbeFullScreen): "closed"
//   post <class> <message> [<wparam>]   posts WM_CLOSE, WM_WTSSESSION_CHANGE, or
//                                       the message registered under that name,
//                                       to the first window of the class, hidden
//                                       ones too: "posted", or "none" when there
//                                       is no such window
//   tray-icons                          the icons the shell's tray shows: their
//                                       number, then each one's screen rectangle
//                                       as x,y,w,h, space-separated
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "settings/SettingsPlace.h"

namespace {

void Say(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// As the dialogs choose it: the face asked for where it is installed, else the
// system's message face.
std::wstring FaceFor(const std::wstring& face)
{
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &lf, &NoteFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    if (found) return face;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return ncm.lfMessageFont.lfFaceName;
    return face;
}

int Text(const std::wstring& face, int height, int width, const std::wstring& text)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    const std::wstring used = FaceFor(face);
    lstrcpynW(lf.lfFaceName, used.c_str(), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ before = SelectObject(dc, font);
    // The widest of its own lines.
    LONG widest = 0;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str() + start, static_cast<int>(end - start), &extent);
        widest = std::max(widest, extent.cx);
        start = end + 2;
    }
    // A static control with SS_LEFT breaks its lines as DrawText does.
    RECT box{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    DeleteDC(dc);
    DeleteObject(font);
    Say(WideToUtf8(used) + "\t" + std::to_string(widest) + "\t" + std::to_string(box.bottom) + "\t" +
        std::to_string(metrics.tmHeight));
    return 0;
}

int Save(const SystemPath& path, int speed)
{
    TIniFile ini(path);
    ini.WriteInteger("Settings", "Speed", speed);
    ini.UpdateFile();
    Say("saved");
    return 0;
}

// As an antivirus scan or the indexer may hold it: open for reading, shared for reading only.
int SaveHeld(const SystemPath& path, int speed, DWORD holdMs)
{
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        Say("cannot hold: error " + std::to_string(GetLastError()));
        return 1;
    }
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
        CloseHandle(held);
        Say("not held");
        return 0;
    }
    std::thread release([&] {
        Sleep(holdMs);
        CloseHandle(held);
    });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } join{release};
    return Save(path, speed);
}

int Window(const wchar_t* windowClass, const wchar_t* title)
{
    HWND hwnd = FindWindowW(windowClass, title);
    if (!hwnd) {
        Say("none");
        return 0;
    }
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    const struct {
        DWORD bits;
        bool extended;
        const char* name;
    } flags[] = {
        {WS_POPUP, false, "popup"},           {WS_CAPTION, false, "caption"},
        {WS_EX_TOPMOST, true, "topmost"},     {WS_EX_TOOLWINDOW, true, "toolwindow"},
        {WS_EX_APPWINDOW, true, "appwindow"}, {WS_EX_NOACTIVATE, true, "noactivate"},
        {WS_EX_LAYERED, true, "layered"},     {WS_EX_TRANSPARENT, true, "transparent"},
    };
    std::string line;
    for (const auto& f : flags)
        if (((f.extended ? ex : style) & f.bits) == f.bits) line += (line.empty() ? "" : " ") + std::string(f.name);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(hwnd, region) != ERROR) line += " region";
    DeleteObject(region);
    if (IsIconic(hwnd)) line += " minimised";
    Say(line);
    return 0;
}

int Minimise(const wchar_t* windowClass, const wchar_t* title)
{
    HWND hwnd = FindWindowW(windowClass, title);
    if (!hwnd) {
        Say("none");
        return 0;
    }
    ShowWindow(hwnd, SW_MINIMIZE);
    Say(IsIconic(hwnd) ? "minimised" : "not minimised");
    return 0;
}

int Post(const wchar_t* windowClass, const std::wstring& message, WPARAM wp)
{
    HWND hwnd = FindWindowW(windowClass, nullptr);
    if (!hwnd) {
        Say("none");
        return 0;
    }
    const UINT msg = message == L"WM_CLOSE"  ? WM_CLOSE
        : message == L"WM_WTSSESSION_CHANGE" ? 0x02B1
                                             : RegisterWindowMessageW(message.c_str());
    Say(msg && PostMessageW(hwnd, msg, wp, 0) ? "posted" : "not posted: error " + std::to_string(GetLastError()));
    return 0;
}

LRESULT CALLBACK FullScreenProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int FullScreen()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = FullScreenProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"MiauletProbeFullScreen";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"full screen", WS_POPUP | WS_VISIBLE, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                wc.hInstance, nullptr);
    SetForegroundWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    Say("closed");
    return 0;
}

// The tray belongs to the shell, the process that owns the taskbar's window
// (Shell_TrayWnd, which Wine makes whether or not it shows it). Each icon it
// shows is a visible child window of one of the shell's visible top-level
// windows; a tray window may outlive its last icon on screen.
struct TrayIcons {
    DWORD shell = 0;
    std::string rects;
    int count = 0;
};

BOOL CALLBACK NoteIcon(HWND hwnd, LPARAM found)
{
    auto& icons = *reinterpret_cast<TrayIcons*>(found);
    if (!IsWindowVisible(hwnd) || !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) return TRUE;
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return TRUE;
    ++icons.count;
    icons.rects += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) +
        "," + std::to_string(r.bottom - r.top);
    return TRUE;
}

BOOL CALLBACK NoteShellWindow(HWND hwnd, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == reinterpret_cast<TrayIcons*>(found)->shell && IsWindowVisible(hwnd))
        EnumChildWindows(hwnd, NoteIcon, found);
    return TRUE;
}

int ListTrayIcons()
{
    // Rectangles in the screen's own pixels, whatever the DPI.
    SetProcessDPIAware();
    TrayIcons icons;
    if (HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) GetWindowThreadProcessId(taskbar, &icons.shell);
    if (icons.shell) EnumWindows(NoteShellWindow, reinterpret_cast<LPARAM>(&icons));
    Say(std::to_string(icons.count) + icons.rects);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const SystemPath path = argc > 2 ? argv[2] : L"";
    try {
        if (command == L"read" && argc == 3) {
            const int speed = TIniFile(path).ReadInteger("Settings", "Speed", -1);
            Say(speed == -1 ? "default" : std::to_string(speed));
            return 0;
        }
        if (command == L"profile" && argc == 5) {
            const UINT value = GetPrivateProfileIntW(argv[3], argv[4], -1, path.c_str());
            Say(static_cast<int>(value) == -1 ? "default" : std::to_string(static_cast<int>(value)));
            return 0;
        }
        if (command == L"save" && argc == 4) return Save(path, std::stoi(argv[3]));
        if (command == L"save-held" && argc == 5)
            return SaveHeld(path, std::stoi(argv[3]), static_cast<DWORD>(std::stoul(argv[4])));
        if (command == L"settings-files" && argc == 3) {
            const SettingsFiles files = SettingsFilesFor(WideToUtf8(path));
            Say(WideToUtf8(files.ReadPath()) + "\t" + WideToUtf8(files.SavePath()));
            return 0;
        }
        if (command == L"roaming" && argc == 2) {
            Say(WideToUtf8(RoamingAppDataFolder()));
            return 0;
        }
        if (command == L"attributes" && argc == 3) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(GetFileAttributesW(argv[2])));
            Say(hex);
            return 0;
        }
        if (command == L"set-attributes" && argc == 4)
            return SetFileAttributesW(argv[2], std::wcstoul(argv[3], nullptr, 16)) ? 0 : 1;
        if (command == L"text" && argc == 6) return Text(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), argv[5]);
        if (command == L"window" && argc == 4) return Window(argv[2], argv[3]);
        if (command == L"minimise" && argc == 4) return Minimise(argv[2], argv[3]);
        if (command == L"fullscreen" && argc == 2) return FullScreen();
        if (command == L"tray-icons" && argc == 2) return ListTrayIcons();
        if (command == L"post" && (argc == 4 || argc == 5))
            return Post(argv[2], argv[3], argc == 5 ? std::stoul(argv[4]) : 0);
    } catch (const Exception& e) {
        Say(e.Message);
        return 0;
    }
    Say("usage: see the top of WineProbe.cpp");
    return 2;
}
