// Backend::Current() for Linux: Qt 6 Widgets on X11.
#include "platform/qt/QtBackend.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xinput.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/qt/DesktopPointer.h"
#include "platform/qt/Overlay.h"
#include "platform/qt/QtDialog.h"
#include "platform/qt/TrayWatch.h"
#include "platform/qt/X11Pointer.h"
#include "sprites/IconImage.h"

namespace qtshell {

namespace {

// ---------------------------------------------------------------------------
// Native twins of the non-visual components

class TimerTwin final : public NativeTwin {
public:
    explicit TimerTwin(TTimer& timer)
    {
        // Coarse timing lets the system batch wake-ups; 125 ms need no better.
        qtimer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&qtimer_, &QTimer::timeout, [&timer] { timer.Fire(); });
        Update(timer);
    }

    void Update(const TTimer& timer)
    {
        if (timer.Enabled && timer.Interval > 0)
            qtimer_.start(timer.Interval);
        else
            qtimer_.stop();
    }

private:
    QTimer qtimer_;
};

// The major opcode of XInput on the program's connection, or 0.
std::uint8_t InputOpcode()
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(Connection().connection, &xcb_input_id);
    return ext && ext->present ? ext->major_opcode : 0;
}

class TrayTwin final : public NativeTwin, public QObject, public QAbstractNativeEventFilter {
public:
    explicit TrayTwin(TTrayIcon& tray) : tray_(tray), watch_([this] { trayNews(); })
    {
        // Where Qt draws the icon itself, in an X11 (XEmbed) tray, it would
        // pop the menu up on a right press, and while a dialog is open it
        // would not even hear the press. The press is taken from the X events
        // first, and asks for the menu (MenuRequested).
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool Show()
    {
        buildMenu();
        if (!icon_) {
            if (!tray_.Visible()) return true;
            // Qt chooses between the tray on the bus and the X11 one once for
            // the process, as its first tray icon is made (or it is first
            // asked whether a tray is there): made with no tray running, the
            // icon would never go to a StatusNotifierItem host that comes
            // later. So it is made once a tray runs.
            const bool onBus = watch_.HostRuns();
            if (!onBus && !watch_.XEmbedTrayRuns()) return false;
            makeIcon(onBus);
        }
        if (auto* icon = static_cast<QIcon*>(tray_.Icon.Handle)) icon_->setIcon(*icon);
        icon_->setToolTip(QString::fromStdString(tray_.Hint));
        if (!tray_.Visible()) {
            icon_->hide();
            return true;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            missed_ = true;
            icon_->show();
            return false;
        }
        if (missed_) {
            // Shown before the tray was there: show it to the tray that came.
            icon_->hide();
            missed_ = false;
        }
        icon_->show();
        return true;
    }

    int Popup(QPoint at)
    {
        if (menu_.isVisible()) return -1;  // asked again while it is open
        const QScopedValueRollback<bool> showing(showing_, true);
        QAction* chosen = menu_.exec(at);
        const auto found = std::find(actions_.begin(), actions_.end(), chosen);
        return chosen && found != actions_.end() ? static_cast<int>(found - actions_.begin()) : -1;
    }

    ~TrayTwin() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        // Qt hears the pointer through XInput 2 where the server has it, else
        // through the core events.
        bool press = false;
        xcb_window_t window = 0;
        xcb_timestamp_t time = 0;
        QPoint at;
        switch (ev->response_type & 0x7F) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* click = reinterpret_cast<const xcb_button_press_event_t*>(ev);
            if (click->detail != XCB_BUTTON_INDEX_3) return false;
            press = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
            window = click->event;
            time = click->time;
            at = {click->root_x, click->root_y};
            break;
        }
        case XCB_GE_GENERIC: {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
            if (!xinput_ || ge->extension != xinput_ ||
                (ge->event_type != XCB_INPUT_BUTTON_PRESS && ge->event_type != XCB_INPUT_BUTTON_RELEASE))
                return false;
            const auto* click = reinterpret_cast<const xcb_input_button_press_event_t*>(ev);
            if (click->detail != XCB_BUTTON_INDEX_3) return false;
            press = ge->event_type == XCB_INPUT_BUTTON_PRESS;
            window = click->event;
            time = click->time;
            at = {click->root_x >> 16, click->root_y >> 16};  // 16.16 fixed point
            break;
        }
        default: return false;
        }
        // A click may come more than once (XInput 2 reports it for the device
        // it came from and for the pointer), each copy with the same time: what
        // is taken here is taken in every copy.
        if (!press) {
            if (std::exchange(pressTaken_, false)) releasedAt_ = time;
            return time == releasedAt_;
        }
        if (time == takenAt_) return true;
        // The icon's own window: the one whose place is the icon's. A menu
        // that is open takes the press itself, to close.
        const QWidget* target = QWidget::find(window);
        if (!target || !target->isWindow() || !icon_ || !icon_->isVisible() || menu_.isVisible() ||
            QApplication::activePopupWidget() ||
            QRect(target->mapToGlobal(QPoint(0, 0)), target->size()) != icon_->geometry())
            return false;
        takenAt_ = time;
        pressTaken_ = true;
        request(at);
        return true;
    }

private:
    // onBus: a StatusNotifierItem host runs, which is what Qt asks the bus
    // as it makes the icon.
    void makeIcon(bool onBus)
    {
        onBus_ = onBus;
        watch_.ClearWatcherReplaced();
        icon_ = std::make_unique<QSystemTrayIcon>();
        // A StatusNotifierItem host (KDE, GNOME with its AppIndicator
        // extension) draws the icon's menu itself, from the one Qt exports,
        // and the choice comes back through ItemChosen. Qt exports the context
        // menu only, and only once one is set; and it does not tell which kind
        // of tray it took. So the menu is set whatever the tray.
        icon_->setContextMenu(&menu_);
        // A tray that asks for the menu without drawing it; Qt's own X11 icon
        // has drawn it by then, should a press have got past the filter.
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Context && !menu_.isVisible()) request(QCursor::pos());
        });
    }

    void trayNews()
    {
        // A new watcher on the bus knows nothing of the icon. Qt tells it of
        // the icon as soon as it takes the watcher's name, which may be before
        // it answers (and the telling is lost then); the icon is shown anew,
        // which tells it again, once the watcher answers with a host.
        if (icon_ && onBus_ && watch_.WatcherReplaced() && watch_.HostRuns()) {
            watch_.ClearWatcherReplaced();
            if (icon_->isVisible()) {
                icon_->hide();
                icon_->show();
            }
        }
        tray_.TrayStarted();
    }

    void request(QPoint at)
    {
        // From the loop: the menu runs a loop of its own.
        QTimer::singleShot(0, this, [this, at] { tray_.MenuRequested({at.x(), at.y()}); });
    }

    void buildMenu()
    {
        if (built_ || !tray_.PopupMenu) return;
        built_ = true;
        for (std::size_t i = 0; i < tray_.PopupMenu->Items.size(); ++i) {
            const TMenuItem& item = *tray_.PopupMenu->Items[i];
            QAction* a = item.IsLine() ? menu_.addSeparator() : menu_.addAction(QString::fromStdString(item.Caption));
            actions_.push_back(a);
            if (!item.IsLine())
                QObject::connect(a, &QAction::triggered, this, [this, i] {
                    // The menu shown here answers through Popup.
                    if (showing_) return;
                    // From the loop: what the item opens runs a loop of its own.
                    QTimer::singleShot(0, this, [this, i] { tray_.ItemChosen(i); });
                });
        }
    }

    TTrayIcon& tray_;
    QMenu menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;  // made once a tray runs
    bool onBus_ = false;                     // made for a StatusNotifierItem host
    TrayWatch watch_;
    std::vector<QAction*> actions_;
    bool built_ = false;
    bool missed_ = false;
    bool showing_ = false;
    // The right press taken last, and its release (X times; 0: none yet).
    xcb_timestamp_t takenAt_ = 0, releasedAt_ = 0;
    bool pressTaken_ = false;
    std::uint8_t xinput_ = InputOpcode();
};

// A request to close the overlay's window (WM_DELETE_WINDOW, which any client
// may send) is the form's close box. Left to Qt, it would destroy the window
// and leave the program running without its cat.
class CloseFilter final : public QObject {
public:
    explicit CloseFilter(TForm& form) : form_(form) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close) return false;
        event->ignore();
        form_.CloseBoxClicked();
        return true;
    }

private:
    TForm& form_;
};

// ---------------------------------------------------------------------------
// A second start's knock on the session window.

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

class SessionFilter final : public QAbstractNativeEventFilter {
public:
    SessionFilter(xcb_window_t window, xcb_atom_t knock) : window_(window), knock_(knock)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SessionFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto* msg = reinterpret_cast<const xcb_client_message_event_t*>(ev);
        if (msg->window != window_ || msg->type != knock_) return false;
        // The verb rides in the first field; one this program does not know is a plain start.
        const std::uint32_t value = msg->data.data32[0];
        const StartVerb verb = value <= static_cast<std::uint32_t>(StartVerb::Quit) ? static_cast<StartVerb>(value)
                                                                                    : StartVerb::None;
        // From the loop: what it opens runs a loop of its own.
        QTimer::singleShot(0, [verb] { Application.SecondStartRequested(verb); });
        return true;
    }

private:
    xcb_window_t window_;
    xcb_atom_t knock_;
};

// ---------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP (the terminal or the session it was started from
// has ended) end the program the way Exit does: the handler only writes to a
// pipe, the event loop reads it. A SIGHUP ignored from the start (nohup) stays
// ignored.

int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

class QtBackend final : public Backend {
public:
    void Initialize(TIcon& appIcon) override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        connectX11();

        icon_ = std::make_unique<QIcon>();
        for (int size : {16, 32, 48, 64}) {
            const auto bmp = MakeIconImage(size);
            QImage img(bmp->Width(), bmp->Height(), QImage::Format_RGB32);
            for (int y = 0; y < bmp->Height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < bmp->Width(); ++x)
                    line[x] = 0xFF000000u | ColorToRgb(static_cast<TColor>(bmp->Bits()[y * bmp->Width() + x]));
            }
            icon_->addPixmap(QPixmap::fromImage(img));
        }
        appIcon.Handle = icon_.get();
        QApplication::setWindowIcon(*icon_);

        if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction sa {};
            sa.sa_handler = OnSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sigaction(SIGINT, &sa, nullptr);
            sigaction(SIGTERM, &sa, nullptr);
            struct sigaction hup {};
            if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
            signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
            QObject::connect(signals_.get(), &QSocketNotifier::activated, [] {
                char buf[64];
                while (::read(signalPipe[0], buf, sizeof buf) > 0) {
                }
                Application.Terminate();
            });
        }
    }

    // The session's one Miaulet owns an X selection named after the screen;
    // the server lets it go when the process ends, however it ends.
    SessionClaim TryClaimSession(StartVerb verb) override
    {
        xcb_connection_t* c = x11_.connection;
        const std::string screen = std::to_string(x11_.screen);
        const xcb_atom_t selection = InternAtom(c, ("_MIAULET_SESSION_S" + screen).c_str());
        showSettings_ = InternAtom(c, "_MIAULET_SHOW_SETTINGS");
        if (xcb_window_t running = selectionOwner(selection)) return knock(running, verb);
        session_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, session_, x11_.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, session_, selection, XCB_CURRENT_TIME);
        // Two starts at once: the server says who won.
        if (xcb_window_t owner = selectionOwner(selection); owner != session_) {
            xcb_destroy_window(c, session_);
            session_ = 0;
            return owner ? knock(owner, verb) : SessionClaim::Untold;
        }
        sessionFilter_ = std::make_unique<SessionFilter>(session_, showSettings_);
        return SessionClaim::Claimed;
    }

    void Pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

    void RunLoop() override { QApplication::exec(); }
    void QuitLoop() override { QCoreApplication::exit(0); }

    void ShowErrorBox(const std::string& text) override
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Miaulet"), QString::fromStdString(text), QMessageBox::Ok,
                        DialogOf(Application.ModalForm()));
        box.setWindowFlag(Qt::WindowStaysOnTopHint);  // above the cat
        box.exec();
    }

    void Note(const std::string& line) override { Say(line); }

    ScreenInfo PrimaryScreen() override
    {
        // Qt does not scale (main turns its scaling off): everything is in
        // device pixels, and the dialogs are laid out for the screen's DPI.
        // While the last monitor is gone there is none: the last one known stands.
        const QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return lastScreen_;
        const QRect work = s->availableGeometry();
        lastScreen_ = {s->geometry().width(), s->geometry().height(),
                       {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()},
                       std::max(1, static_cast<int>(std::lround(s->logicalDotsPerInch())))};
        return lastScreen_;
    }

    OpenedPointer OpenPointer(PointerKind kind) override
    {
        switch (kind) {
        case PointerKind::KWinScript: return OpenKWinPointer();
        case PointerKind::GnomeShellExtension: return OpenGnomePointer();
        case PointerKind::Native: break;
        }
        // The pointer is wanted on every tick, and asked for only once it moved.
        return {PointerOffer::Opened, std::make_unique<X11PointerSource>(x11_.connection, x11_.root)};
    }

    void CreateOverlay(TForm& form) override
    {
        const QWindowList before = QGuiApplication::topLevelWindows();
        form.Native = std::make_unique<Overlay>(form);
        overlayClose_ = std::make_unique<CloseFilter>(form);
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (!before.contains(w)) w->installEventFilter(overlayClose_.get());
        watchScreens();
    }

    void OverlayMoved(TForm& form) override
    {
        if (auto* overlay = dynamic_cast<Overlay*>(form.Native.get())) overlay->Moved();
    }

    void PaintRequested(TForm& form) override
    {
        if (auto* overlay = dynamic_cast<Overlay*>(form.Native.get())) overlay->SchedulePaint();
    }

    void PresentFrame(TForm& form, const OverlayFrame& frame) override
    {
        if (auto* overlay = dynamic_cast<Overlay*>(form.Native.get())) overlay->Present(frame);
    }

    void FormDestroying(TForm& form) override
    {
        if (dynamic_cast<Overlay*>(form.Native.get())) overlayClose_.reset();
        form.Native.reset();
    }

    void RunModal(TForm& form) override { ShowModalDialog(form); }

    void BringToFront(TForm& form) override { RaiseDialog(form); }

    void TimerCreated(TTimer& timer) override { timer.Native = std::make_unique<TimerTwin>(timer); }
    void TimerDestroying(TTimer& timer) override { timer.Native.reset(); }
    void TimerChanged(TTimer& timer) override
    {
        if (timer.Native) static_cast<TimerTwin&>(*timer.Native).Update(timer);
    }

    bool TrayChanged(TTrayIcon& tray) override
    {
        if (!tray.Native) tray.Native = std::make_unique<TrayTwin>(tray);
        return static_cast<TrayTwin&>(*tray.Native).Show();
    }
    void TrayDestroying(TTrayIcon& tray) override { tray.Native.reset(); }

    int PopupMenu(TTrayIcon& tray, TPoint at) override
    {
        return tray.Native ? static_cast<TrayTwin&>(*tray.Native).Popup({at.x, at.y}) : -1;
    }

    bool PickColor(TForm* owner, TColor& color) override
    {
        QWidget* parent = DialogOf(owner);
        QColorDialog dialog(QColor::fromRgb(ColorToRgb(color)), parent ? parent : DialogOf(Application.ModalForm()));
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);  // above the cat
        if (dialog.exec() != QDialog::Accepted) return false;
        const QColor chosen = dialog.selectedColor();
        if (!chosen.isValid()) return false;
        color = RgbToColor(chosen.rgb());
        return true;
    }

    std::intptr_t OpenUrl(const std::string& target) override
    {
        // The desktop's own opener decides what to start; like the shell's
        // ShellExecute, more than 32 means it took the request.
        const QUrl url(QString::fromStdString(target), QUrl::TolerantMode);
        return !target.empty() && QDesktopServices::openUrl(url) ? 42 : 31;
    }

    const X11& x11() { return x11_; }

    void shutdown()
    {
        overlayClose_.reset();
        sessionFilter_.reset();
        if (session_) xcb_destroy_window(x11_.connection, session_);
        session_ = 0;
        signals_.reset();
        icon_.reset();
    }

private:
    void connectX11()
    {
        if (x11_.connection) return;
        auto* native = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!native || !native->connection()) throw Exception("Miaulet needs an X11 display");
        x11_.connection = native->connection();
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
        x11_.screen = screen;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(x11_.connection));
        for (int i = 0; i < screen && it.rem > 1; ++i)
            xcb_screen_next(&it);
        x11_.root = it.data->root;
    }

    // Every change of a screen that may move, resize or rescale the primary one.
    void watchScreens()
    {
        const auto changed = [] { Application.ScreenChanged(); };
        const auto watch = [changed](QScreen* s) {
            QObject::connect(s, &QScreen::geometryChanged, qApp, changed);
            QObject::connect(s, &QScreen::physicalDotsPerInchChanged, qApp, changed);
            QObject::connect(s, &QScreen::logicalDotsPerInchChanged, qApp, changed);
        };
        for (QScreen* s : QGuiApplication::screens())
            watch(s);
        QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, qApp, changed);
        QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [watch, changed](QScreen* s) {
            watch(s);
            changed();
        });
        QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, changed);
    }

    xcb_window_t selectionOwner(xcb_atom_t selection)
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, FreeDeleter> r(xcb_get_selection_owner_reply(
            x11_.connection, xcb_get_selection_owner(x11_.connection, selection), nullptr));
        return r ? r->owner : 0;
    }

    SessionClaim knock(xcb_window_t running, StartVerb verb)
    {
        xcb_client_message_event_t msg{};
        msg.response_type = XCB_CLIENT_MESSAGE;
        msg.format = 32;
        msg.window = running;
        msg.type = showSettings_;
        msg.data.data32[0] = static_cast<std::uint32_t>(verb);
        // Checked: a window gone meanwhile, its program ending, hears nothing.
        const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
            x11_.connection, xcb_send_event_checked(x11_.connection, 0, running, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&msg))));
        return error ? SessionClaim::Untold : SessionClaim::Told;
    }

    X11 x11_;
    ScreenInfo lastScreen_{};
    xcb_window_t session_ = 0;
    xcb_atom_t showSettings_ = 0;
    std::unique_ptr<SessionFilter> sessionFilter_;
    std::unique_ptr<CloseFilter> overlayClose_;
    std::unique_ptr<QIcon> icon_;
    std::unique_ptr<QSocketNotifier> signals_;
};

QtBackend& TheBackend()
{
    static QtBackend b;
    return b;
}

}  // namespace

const X11& Connection() { return TheBackend().x11(); }

void Say(const std::string& line)
{
    std::fprintf(stderr, "miaulet: %s\n", line.c_str());
    std::fflush(stderr);
}

void Shutdown() { TheBackend().shutdown(); }

}  // namespace qtshell

Backend& Backend::Current() { return qtshell::TheBackend(); }
