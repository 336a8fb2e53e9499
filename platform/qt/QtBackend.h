#pragma once
// The Linux backend: the portable forms layer on Qt 6 Widgets, with the overlay
// drawn straight to its X window. Internal to platform/qt; one file a piece
// (tray, session, signals, screens, dialogs, overlay, pointer), each opening
// with what it does, and this header for what they share.
#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "platform/backend.h"

class QObject;
class QString;

namespace qtshell {

// The program's X connection (Qt's own) and the root window of its screen.
struct X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int screen = 0;
};
const X11& Connection();

// An xcb reply or event, which the caller frees.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;
// The reply to a request; null on an error, which is taken here so that it
// reaches no one's event queue.
template <class R, class Cookie>
Reply<R> Answer(xcb_connection_t* c, R* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply<R> r(reply(c, cookie, &error));
    std::free(error);
    return r;
}
xcb_atom_t InternAtom(xcb_connection_t* c, std::string_view name);       // XCB_ATOM_NONE when the server says none
xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection);  // 0: none, or no answer
// Asks XFixes to tell the root's client on c of the selection's changes in
// mask; the code of the events it sends, or 0 where the server has no XFixes.
std::uint8_t WatchSelection(xcb_connection_t* c, xcb_window_t root, xcb_atom_t selection, std::uint32_t mask);

// Sees each X event of the program's connection before Qt does, for as long
// as it lives; Event returns true to take it from Qt.
class XEventFilter : public QAbstractNativeEventFilter {
public:
    XEventFilter();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) final;

protected:
    virtual bool Event(const xcb_generic_event_t& ev) = 0;
};

// Writes one line to stderr, prefixed with the program's name.
void Say(const std::string& line);

// Releases what the backend holds of Qt before the QApplication goes.
void Shutdown();

// LoopWatch.cpp: from now on, each time the loop is about to wait, what waits
// to be painted is painted (Application.Idle). And once the X connection
// breaks (the server ended), however Qt or the program comes to know it, the
// program says so in one line and ends with exit code 1
// (Application.DisplayLost) before anything is destroyed: Qt would call
// exit(), whose destructors of static objects ask a dead connection to let
// windows go. StopWatchingLoop: before the connection is closed.
void WatchLoop(xcb_connection_t* connection);
void StopWatchingLoop();

// X11Pointer.cpp: the pointer as the X server sees it, on the primary screen.
std::unique_ptr<PointerSource> OpenX11Pointer();
// X11FrontWindow.cpp and SwayFrontWindow.cpp: the window in front, reported
// through Application.FrontWindowChanged for the returned object's lifetime;
// sway's null when its socket cannot be reached.
std::unique_ptr<QObject> WatchX11Front();
std::unique_ptr<QObject> WatchSwayFront(const std::string& socketPath);

// QtTray.cpp: Backend::TrayChanged and PopupMenu.
bool ShowTray(TTrayIcon& tray, bool afresh);
int PopupTrayMenu(TTrayIcon& tray, TPoint at);

// QtSession.cpp: Backend::TryClaimSession; what the claim holds goes at Shutdown.
SessionClaim ClaimSession(StartVerb verb);
void ReleaseSession();

// QtSignals.cpp: the signals that end the program, heard from the loop.
void CatchSignals();
void ReleaseSignals();

// QtScreens.cpp: Backend::PrimaryScreen and Monitors, and Application.ScreenChanged on every change of a screen.
ScreenInfo PrimaryScreenInfo();
std::vector<TRect> MonitorRects();
void WatchScreens();
// The one mapping between X root coordinates and the program's (the primary
// screen's device pixels), through the primary screen's place as the backend
// last followed it: at the start, and as the overlay is made or follows a new
// layout, so that the pointer and the cat's window change layout together.
void FollowPrimaryScreen();
TPoint OnPrimaryScreen(QPoint root);
QPoint OnRoot(TPoint client);
// A place a desktop's helper told in its logical units, with the bounds of
// the desktop it told in them, as the primary screen's device pixels.
TPoint FromLogical(LogicalLayout desktop, QPointF at);
// The window in front as a desktop's helper told it: full-screen or not, and
// then its place in the helper's logical units, within the desktop's bounds.
FrontWindow FrontFromLogical(const LogicalLayout& desktop, bool fullScreen, const QRectF& place);

// KWinPointer.cpp and GnomePointer.cpp: the pointer on a Wayland session,
// where an X client sees it only over X windows: the desktops' own helpers
// tell it over the session bus (the ways are in PointerWays.h).
// KDE Plasma: a script that KWin runs for the program's lifetime, pushing the
// pointer's place as it moves.
OpenedPointer OpenKWinPointer();
// From now on the script also tells the window in front (Application.
// FrontWindowChanged) for as long as it runs: asked before the pointer is
// opened. True where KWin runs.
bool WatchKWinFront();
// GNOME Shell: the program's shell extension, which signals the pointer's place.
OpenedPointer OpenGnomePointer();
// The window in front on GNOME, as the extension tells it, reported through
// Application.FrontWindowChanged for the returned object's lifetime; null
// where no GNOME Shell runs. tells: the extension is on now (else the object
// waits for it).
std::unique_ptr<QObject> WatchGnomeFront(bool& tells);
// Backend::TurnHelperOn for the extension.
bool EnableGnomeExtension();

// Notification.cpp: Backend::Notify, under the program's name.
bool ShowNotification(const QString& text, const QString& action, std::function<void()> onAction);

// SessionWatch.cpp: whether anyone can see the session, told to
// Application.SessionChanged for the returned object's lifetime.
std::unique_ptr<QObject> WatchSession();

// QtDialog.cpp: Backend::RunModal, BringToFront, ShowErrorBox and PickColor.
void ShowModalDialog(TForm& form);
void RaiseDialog(TForm& form);
void ShowErrorBox(TForm* over, const std::string& text);
bool PickColor(TForm* over, TColor& color);

}  // namespace qtshell
