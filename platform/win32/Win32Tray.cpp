#include <algorithm>

#include "platform/win32/Win32Backend.h"

namespace win32 {

namespace {

constexpr UINT IconId = 1;
constexpr UINT CallbackMessage = WM_APP + 1;

UINT TaskbarCreated()
{
    static const UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
    return msg;
}

}  // namespace

TrayWindow::TrayWindow(TTrayIcon& tray) : tray_(tray)
{
    // A hidden top-level window (not message-only): only those hear the
    // "TaskbarCreated" broadcast.
    hwnd_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, TheBackend().TrayClass(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                Instance(), this));
    if (!hwnd_) throw Exception("Cannot create the tray icon's window");
    // Run as administrator, the window would not hear these from the shell or
    // from a second start at a lower integrity level.
    for (UINT registered : {TaskbarCreated(), SecondStartMessage()})
        if (registered) ChangeWindowMessageFilterEx(hwnd_.get(), registered, MSGFLT_ALLOW, nullptr);
    TheBackend().Trays.push_back(this);
}

TrayWindow::~TrayWindow()
{
    Remove();
    auto& all = TheBackend().Trays;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    hwnd_.reset();
}

NOTIFYICONDATAW TrayWindow::IconData(UINT flags) const
{
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_.get();
    nid.uID = IconId;
    nid.uFlags = flags;
    nid.uCallbackMessage = CallbackMessage;
    nid.hIcon = TheBackend().TrayIcon(tray_.Icon.Handle);
    std::wstring tip = Wide(tray_.Hint);
    tip.resize(std::min<std::size_t>(tip.size(), std::size(nid.szTip) - 1));
    std::copy(tip.begin(), tip.end(), nid.szTip);
    return nid;
}

bool TrayWindow::Add()
{
    NOTIFYICONDATAW nid = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    // An add refused because the icon is there already (TaskbarCreated also
    // comes when the shell kept its icons: a DPI change, a remote connect), or
    // one that timed out at logon yet took effect: if the shell updates it,
    // the icon is there.
    if (!Shell_NotifyIconW(NIM_ADD, &nid) && !Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
    nid.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
    added_ = true;
    return true;
}

bool TrayWindow::Show(bool afresh)
{
    if (afresh) added_ = false;
    if (!tray_.Visible()) {
        Remove();
        return true;
    }
    if (!added_) return Add();
    NOTIFYICONDATAW nid = IconData(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
    return true;
}

void TrayWindow::Remove()
{
    if (!hwnd_ || !added_) return;
    NOTIFYICONDATAW nid = IconData(0);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    added_ = false;
}

LRESULT TrayWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == SecondStartMessage() && msg != 0) {
        Application.SecondStartRequested();
        return 0;
    }
    if (msg == TaskbarCreated() && TaskbarCreated() != 0) {
        // A new shell, or the same one at a new DPI: the icon in the size it
        // now wants, for the portable tray to give it afresh.
        TheBackend().ReloadTrayIcon();
        tray_.TrayReplaced();
        return 0;
    }
    switch (msg) {
    case CallbackMessage: {
        // Version 4 packs the event into the low word of lParam and the anchor
        // point into wParam; older shells send the mouse message itself.
        const UINT event = version4_ ? LOWORD(lp) : static_cast<UINT>(lp);
        const bool wantsMenu = version4_ ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
        if (wantsMenu) {
            POINT at;
            if (version4_) {
                at = {static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp))};
            } else {
                GetCursorPos(&at);
            }
            tray_.MenuRequested({at.x, at.y});
        }
        return 0;
    }
    // Hidden, yet a top-level window of the program: a request to close it
    // is the main form's close box, as one to the overlay is.
    case WM_CLOSE: tray_.Owner.CloseBoxClicked(); return 0;
    // However the window ends, its icon goes with it: the shell would keep a
    // ghost until the pointer passes over it.
    case WM_DESTROY: Remove(); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int TrayWindow::Popup(POINT at)
{
    if (!tray_.PopupMenu) return -1;
    const auto& items = tray_.PopupMenu->Items;
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->IsLine())
            AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu.get(), MF_STRING, i + 1, Wide(items[i]->Caption).c_str());
    }
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the posted message lets it close on the first click outside.
    SetForegroundWindow(hwnd_.get());
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto chosen = static_cast<int>(
        TrackPopupMenu(menu.get(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
                       0, hwnd_.get(), nullptr));
    PostMessageW(hwnd_.get(), WM_NULL, 0, 0);
    return chosen - 1;  // 0, nothing chosen, gives -1
}

}  // namespace win32
