// Backend::Current() for Linux: Qt 6 Widgets on X11. Here: the X connection,
// the application's icon, timers, the overlay's window glue and the pointer's
// ways; the other pieces are in the files QtBackend.h lists.
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <unistd.h>

#include <xcb/xfixes.h>

#include "platform/qt/Overlay.h"
#include "platform/qt/PointerWays.h"
#include "sprites/IconImage.h"

namespace qtshell {

namespace {

// Kept in the timer's Native. It holds a reference to the TTimer, so TimerDestroying must drop it
// before the timer goes.
class TimerTwin final : public NativeTwin {
public:
    explicit TimerTwin(TTimer& timer)
    {
        // Coarse timing lets the system batch wake-ups; 125 ms need no better.
        qtimer_.setTimerType(Qt::CoarseTimer);
        // The connection needs no context object: qtimer_ is both its sender and a member here, so
        // it ends with the twin.
        QObject::connect(&qtimer_, &QTimer::timeout, [&timer] { timer.Fire(); });
        // A timer that is already running when its twin is made starts here, without waiting for a
        // TimerChanged.
        Update(timer);
    }

    // Starting a QTimer that runs restarts it, so each change makes the interval count anew.
    void Update(const TTimer& timer)
    {
        if (timer.Running())
            qtimer_.start(timer.Interval);
        else
            qtimer_.stop();
    }

private:
    QTimer qtimer_;
};

// Null when the form has no twin or one of another kind; callers check before use.
Overlay* OverlayOf(TForm& form) { return dynamic_cast<Overlay*>(form.Native.get()); }

class QtBackend final : public Backend {
public:
    void Initialize(TIcon& appIcon) override
    {
        // Otherwise closing a dialog could end the loop: the overlay is a plain xcb window, which
        // Qt does not count among its own.
        QApplication::setQuitOnLastWindowClosed(false);
        connectX11();
        FollowPrimaryScreen();
        WatchLoop(x11_.connection);

        icon_ = std::make_unique<QIcon>();
        for (int size : LinuxIconSizes) {
            const auto bmp = MakeIconImage(size);
            QImage img(bmp->Width(), bmp->Height(), QImage::Format_RGB32);
            for (int y = 0; y < bmp->Height(); ++y) {
                // RGB32 pixels want the top byte full, hence 0xFF000000. Bits() is read as
                // unpadded rows: at width 16, pixel (3, 2) is entry 2 * 16 + 3 = 35.
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < bmp->Width(); ++x)
                    line[x] = 0xFF000000u | ColorToRgb(static_cast<TColor>(bmp->Bits()[y * bmp->Width() + x]));
            }
            icon_->addPixmap(QPixmap::fromImage(img));
        }
        // Only lent: icon_ owns the icon, and the handle dangles once shutdown() has reset it.
        appIcon.Handle = icon_.get();
        QApplication::setWindowIcon(*icon_);
        CatchSignals();
    }

    SessionClaim TryClaimSession(StartVerb verb) override { return ClaimSession(verb); }
    bool TakesStartVerbs() const override { return true; }
    // Blocks the calling thread: on the loop's thread no timer fires and nothing is painted
    // meanwhile.
    void Pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    void RunLoop() override { QApplication::exec(); }
    // Ends nested loops of the main thread too, such as a modal dialog's; before RunLoop it has no
    // effect.
    void QuitLoop() override { QCoreApplication::exit(0); }
    void ShowErrorBox(TForm* over, const std::string& text) override { qtshell::ShowErrorBox(over, text); }
    void Note(const std::string& line) override { Say(line); }

    void EndNow(int exitCode) override
    {
        // _exit flushes no stdio and runs neither atexit handlers nor static destructors, so what
        // was said is written out by hand.
        std::fflush(stderr);
        ::_exit(exitCode);
    }

    bool Notify(const std::string& text, const std::string& action, std::function<void()> onAction) override
    {
        return ShowNotification(QString::fromStdString(text), QString::fromStdString(action), std::move(onAction));
    }

    bool TurnHelperOn(const std::string& way) override { return way == GnomeExtensionWay && EnableGnomeExtension(); }

    ScreenInfo PrimaryScreen() override { return PrimaryScreenInfo(); }

    std::vector<TRect> Monitors() override { return MonitorRects(); }
    // Tries the sources in turn and keeps the watcher in front_, which replaces an earlier one.
    // True means that the front window's state will be told.
    bool WatchFrontWindow() override
    {
        if (!WaylandSession()) {
            front_ = WatchX11Front();
            return true;
        }
        // Through XWayland only the X windows' state would be known: the
        // compositor tells where it can.
        if ((front_ = WatchSwayFront(qEnvironmentVariable("SWAYSOCK").toStdString()))) return true;
        // A GNOME watcher may exist and yet not tell: it is kept all the same, its answer is
        // returned, and KWin is not tried.
        bool tells = false;
        if ((front_ = WatchGnomeFront(tells))) return tells;
        // KWin's script tells it with the pointer.
        return WatchKWinFront();
    }

    std::vector<PointerWay> PointerWays() override
    {
        return {
            {KWinScriptWay, true},
            {GnomeExtensionWay, true, GnomeExtensionNote, GnomeExtensionOffNotice, GnomeExtensionOnAction,
             GnomeExtensionUnseenNotice},
            {X11Way},
        };
    }

    // Takes the names that PointerWays() lists, compared by their text; an unknown one gives an
    // empty result.
    OpenedPointer OpenPointer(const std::string& way) override
    {
        if (way == KWinScriptWay) return OpenKWinPointer();
        if (way == GnomeExtensionWay) return OpenGnomePointer();
        if (way == X11Way) return {PointerOffer::Opened, OpenX11Pointer()};
        return {};
    }

    void CreateOverlay(TForm& form) override
    {
        FollowPrimaryScreen();
        // The constructor throws when the display cannot be opened or has under 24-bit colour.
        // Native then keeps what it had, and neither watch below is started.
        form.Native = std::make_unique<Overlay>(form);
        WatchScreens();
        sessionWatch_ = WatchSession();
    }

    void OverlayMoved(TForm& form) override
    {
        FollowPrimaryScreen();
        // Moved() only forgets the last place; the next Present sends position and size again,
        // even if they are the same.
        if (Overlay* overlay = OverlayOf(form)) overlay->Moved();
    }

    // Painted when the loop is about to wait (WatchLoop): once for any number
    // of requests, and without a timer to register each time.
    void PaintRequested(TForm&) override {}

    void PresentFrame(TForm& form, const OverlayFrame& frame) override
    {
        if (Overlay* overlay = OverlayOf(form)) overlay->Present(frame);
    }

    // Destroys the twin while the form still lives, as an Overlay holds a reference to it.
    void FormDestroying(TForm& form) override { form.Native.reset(); }

    void RunModal(TForm& form) override { ShowModalDialog(form); }
    void BringToFront(TForm& form) override { RaiseDialog(form); }

    void TimerCreated(TTimer& timer) override { timer.Native = std::make_unique<TimerTwin>(timer); }
    void TimerDestroying(TTimer& timer) override { timer.Native.reset(); }
    void TimerChanged(TTimer& timer) override
    {
        // The cast holds because TimerCreated puts nothing but a TimerTwin there. Without a twin
        // the change is skipped: a twin made later reads the timer's state itself.
        if (timer.Native) static_cast<TimerTwin&>(*timer.Native).Update(timer);
    }

    bool TrayChanged(TTrayIcon& tray, bool afresh) override { return ShowTray(tray, afresh); }
    void TrayDestroying(TTrayIcon& tray) override { tray.Native.reset(); }
    int PopupMenu(TTrayIcon& tray, TPoint at) override { return PopupTrayMenu(tray, at); }

    bool PickColor(TForm* over, TColor& color) override { return qtshell::PickColor(over, color); }

    std::intptr_t OpenUrl(const std::string& target) override
    {
        // The desktop's own opener decides what to start; like the shell's
        // ShellExecute, more than 32 means it took the request.
        const QUrl url(QString::fromStdString(target), QUrl::TolerantMode);
        // An empty target gives 31 without asking the desktop.
        return !target.empty() && QDesktopServices::openUrl(url) ? 42 : 31;
    }

    const X11& x11() { return x11_; }

    // Must run while the QApplication still exists: the backend is a static, and its Qt objects
    // would otherwise outlive the application. The loop's watch stops first, so the exit handler
    // finds no connection to check.
    void shutdown()
    {
        StopWatchingLoop();
        sessionWatch_.reset();
        front_.reset();
        ReleaseSession();
        ReleaseSignals();
        icon_.reset();
    }

private:
    void connectX11()
    {
        // main made sure that Qt runs on X11.
        x11_.connection = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        // A null name means DISPLAY: ":0.1" gives screen 1. On success the host string is the
        // caller's to free; on failure screen 0 is used.
        if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
        x11_.screen = screen;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(x11_.connection));
        // Stops at the last screen, since stepping past it would leave it.data pointing beyond the
        // list. With two screens and screen 1, one step leaves rem at 1.
        for (int i = 0; i < screen && it.rem > 1; ++i)
            xcb_screen_next(&it);
        x11_.root = it.data->root;
    }

    X11 x11_;
    std::unique_ptr<QObject> sessionWatch_;
    std::unique_ptr<QObject> front_;  // what tells the window in front
    std::unique_ptr<QIcon> icon_;
};

QtBackend& TheBackend()
{
    // Built on first use, so before Initialize can register WatchLoop's exit handler. Exit runs in
    // reverse order: that handler comes before this object's destructor.
    static QtBackend b;
    return b;
}

}  // namespace

// Filled in by Initialize, so of use only after it.
const X11& Connection() { return TheBackend().x11(); }

xcb_atom_t InternAtom(xcb_connection_t* c, std::string_view name)
{
    // The 0 has the server create a name it does not know yet, so NONE means that the request
    // failed. Each call waits for the server's answer.
    const auto r =
        Answer(c, xcb_intern_atom_reply, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection)
{
    const auto r = Answer(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, selection));
    // NONE stands both for a selection without an owner and for a failed request.
    return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Returns the event code to compare with response_type & 0x7F, or 0 when nothing is watched. 0 is
// also the code of errors, so callers must test for it first, as Overlay::handle does.
std::uint8_t WatchSelection(xcb_connection_t* c, xcb_window_t root, xcb_atom_t selection, std::uint32_t mask)
{
    // The reply belongs to xcb's cache and must not be freed.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (selection == XCB_ATOM_NONE || !ext || !ext->present) return 0;
    // The version is asked before any other request of the extension.
    const auto version = Answer(c, xcb_xfixes_query_version_reply,
                                xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION));
    if (!version) return 0;
    xcb_xfixes_select_selection_input(c, root, selection, mask);
    xcb_flush(c);
    return static_cast<std::uint8_t>(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
}

// Qt's own destructor takes the filter out again.
XEventFilter::XEventFilter() { QCoreApplication::instance()->installNativeEventFilter(this); }

bool XEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // True keeps the event from Qt. The type is tested first, because message is an xcb event only
    // under that name.
    return eventType == "xcb_generic_event_t" && Event(*static_cast<const xcb_generic_event_t*>(message));
}

void Say(const std::string& line)
{
    std::fprintf(stderr, "miaulet: %s\n", line.c_str());
    std::fflush(stderr);
}

void Shutdown() { TheBackend().shutdown(); }

}  // namespace qtshell

Backend& Backend::Current() { return qtshell::TheBackend(); }
