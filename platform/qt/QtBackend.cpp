// Backend::Current() for Linux: Qt 6 Widgets on X11.
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/Overlay.h"
#include "platform/qt/QtDialog.h"
#include "sprites/IconImage.h"

namespace qtshell {

namespace {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};

// ---------------------------------------------------------------------------
// Native twins of the non-visual components

class TimerTwin final : public NativeTwin {
public:
    explicit TimerTwin(TTimer& timer) : timer_(timer)
    {
        // Coarse timing lets the system batch wake-ups; 125 ms need no better.
        qtimer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&qtimer_, &QTimer::timeout, [this] {
            if (qtimer_.interval() != timer_.Interval)
                qtimer_.setInterval(timer_.Interval);
            if (timer_.Enabled)
                Dispatch(timer_.OnTimer, &timer_);
        });
        Refresh();
    }
    void Refresh() override
    {
        qtimer_.setInterval(timer_.Interval);
        if (timer_.Interval > 0)
            qtimer_.start();
        else
            qtimer_.stop();
    }

private:
    TTimer& timer_;
    QTimer qtimer_;
};

class TrayTwin final : public NativeTwin, public QObject {
public:
    explicit TrayTwin(TTrayIcon& tray) : tray_(tray)
    {
        // Qt turns a press into a double click when it follows the last press
        // of the same button at the same spot within the double-click time,
        // whatever came in between. The press that opened the menu counts, so
        // a right click soon after a dialog opened from the menu is closed
        // arrives as a double click, which the X11 tray icon answers with
        // nothing. Here it opens the menu, as the press it stands for would.
        qApp->installEventFilter(this);
        // A tray that starts after the program is looked for once a second.
        trayPoll_.setInterval(1000);
        QObject::connect(&trayPoll_, &QTimer::timeout, [this] {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                return;
            trayPoll_.stop();
            if (tray_.Visible()) {
                icon_.hide();
                icon_.show();
            }
        });
    }

    void Refresh() override
    {
        if (auto* icon = static_cast<QIcon*>(tray_.Icon.Handle))
            icon_.setIcon(*icon);
        icon_.setToolTip(QString::fromStdString(tray_.Hint));
        menu_.clear();
        if (tray_.PopupMenu) {
            for (const auto& item : tray_.PopupMenu->Items) {
                if (item->IsLine()) {
                    menu_.addSeparator();
                    continue;
                }
                QAction* a = menu_.addAction(QString::fromStdString(item->Caption));
                TMenuItem* target = item.get();
                QObject::connect(a, &QAction::triggered, [target] { target->Click(); });
            }
            icon_.setContextMenu(&menu_);
        }
        if (!tray_.Visible()) {
            icon_.hide();
            trayPoll_.stop();
            return;
        }
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            if (!warned_)
                Say("no system tray found: Settings and Exit need one (they appear once a tray starts); "
                    "Ctrl+C or SIGTERM ends the program");
            warned_ = true;
            trayPoll_.start();
        }
        icon_.show();
    }

    ~TrayTwin() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick || !target->isWidgetType() ||
            !static_cast<QWidget*>(target)->isWindow() || !icon_.isVisible() || !icon_.contextMenu() ||
            icon_.contextMenu()->isVisible() || QApplication::activePopupWidget())
            return false;
        const auto* click = static_cast<QMouseEvent*>(event);
        const QPoint at = click->globalPosition().toPoint();
        if (click->button() != Qt::RightButton || !icon_.geometry().contains(at))
            return false;
        icon_.contextMenu()->popup(at);
        return true;
    }

private:
    TTrayIcon& tray_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    QTimer trayPoll_;
    bool warned_ = false;
};

// Handle() of a modal dialog while it is open.
class DialogTwin final : public NativeTwin {};

// ---------------------------------------------------------------------------
// SIGINT and SIGTERM end the program the way Exit does: the handler only
// writes to a pipe, the event loop reads it.

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

class QtBackend final : public Backend {
public:
    void Initialize(TApplication& app) override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        connectX11();

        icon_ = std::make_unique<QIcon>();
        for (int size : {16, 32, 48, 64}) {
            const auto bmp = MakeIconImage(size);
            QImage img(bmp->Width(), bmp->Height(), QImage::Format_RGB32);
            for (int y = 0; y < bmp->Height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < bmp->Width(); ++x) {
                    const std::uint32_t c = bmp->Bits()[y * bmp->Width() + x];
                    line[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
                }
            }
            icon_->addPixmap(QPixmap::fromImage(img));
        }
        app.Icon.Handle = icon_.get();
        QApplication::setWindowIcon(*icon_);

        if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction sa {};
            sa.sa_handler = onSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sigaction(SIGINT, &sa, nullptr);
            sigaction(SIGTERM, &sa, nullptr);
            signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
            QObject::connect(signals_.get(), &QSocketNotifier::activated, [] {
                char buf[64];
                while (::read(signalPipe[0], buf, sizeof buf) > 0) {
                }
                Application.Terminate();
            });
        }
    }

    void Run(TApplication& app, TForm& mainForm) override
    {
        overlayOf(mainForm).Show();
        if (!app.Terminated())
            QApplication::exec();
    }

    void Terminate() override { QCoreApplication::exit(0); }

    void ShowException(const std::string& message) override
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Miaulet"), QString::fromStdString(message),
                        QMessageBox::Ok, QApplication::activeModalWidget());
        box.exec();
    }

    int ScreenWidth() override { return screenSize().width(); }
    int ScreenHeight() override { return screenSize().height(); }

    TPoint CursorPos() override
    {
        xcb_connection_t* c = pointer_ ? pointer_ : x11_.connection;
        std::unique_ptr<xcb_query_pointer_reply_t, FreeDeleter<xcb_query_pointer_reply_t>> r(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, x11_.root), nullptr));
        if (!r)
            return {};
        const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
        return {r->root_x - origin.x(), r->root_y - origin.y()};
    }

    int ShowModal(TForm& form) override
    {
        form.Native = std::make_unique<DialogTwin>();
        struct Reset {
            TForm& f;
            ~Reset() { f.Native.reset(); }
        } reset{form};
        return ShowModalDialog(form);
    }

    void FormDestroying(TForm& form) override { form.Native.reset(); }

    void Invalidate(THandle window, const TRect* rect, bool erase) override
    {
        if (auto* overlay = dynamic_cast<Overlay*>(static_cast<NativeTwin*>(window)))
            overlay->Invalidate(rect, erase);
    }

    TPoint ScreenToClient(const TForm& form, TPoint p) override { return {p.x - form.Left, p.y - form.Top}; }

    THandle Handle(const TForm& form) override
    {
        if (!form.Native && form.BorderStyle == bsNone)
            return &overlayOf(const_cast<TForm&>(form));
        return form.Native.get();
    }

    void TimerCreated(TTimer& timer) override { timer.Native = std::make_unique<TimerTwin>(timer); }
    void TimerDestroying(TTimer& timer) override { timer.Native.reset(); }

    void TrayChanged(TTrayIcon& tray) override
    {
        if (!tray.Native)
            tray.Native = std::make_unique<TrayTwin>(tray);
        tray.Native->Refresh();
    }
    void TrayDestroying(TTrayIcon& tray) override { tray.Native.reset(); }

    bool ExecuteColorDialog(TColorDialog& dialog) override
    {
        const TColor c = dialog.Color;
        const QColor chosen =
            QColorDialog::getColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF), QApplication::activeModalWidget());
        if (!chosen.isValid())
            return false;
        dialog.Color = static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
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
        signals_.reset();
        icon_.reset();
        if (pointer_)
            xcb_disconnect(pointer_);
        pointer_ = nullptr;
    }

private:
    void connectX11()
    {
        if (x11_.connection)
            return;
        auto* native = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!native || !native->connection())
            throw Exception("Miaulet needs an X11 display");
        x11_.connection = native->connection();
        int screen = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen))
            std::free(host);
        x11_.screen = screen;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(x11_.connection));
        for (int i = 0; i < screen && it.rem > 1; ++i)
            xcb_screen_next(&it);
        x11_.root = it.data->root;

        // The pointer is asked for on every tick. On Qt's connection each reply
        // wakes Qt's reader thread and then this one; a connection of its own is
        // answered on this thread alone, which halves the cost of a resting tick.
        pointer_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(pointer_)) {
            xcb_disconnect(pointer_);
            pointer_ = nullptr;
        }
    }

    // The primary screen in device pixels.
    static QSize screenSize()
    {
        const QScreen* s = QGuiApplication::primaryScreen();
        const qreal dpr = s->devicePixelRatio();
        return {static_cast<int>(std::lround(s->geometry().width() * dpr)),
                static_cast<int>(std::lround(s->geometry().height() * dpr))};
    }

    Overlay& overlayOf(TForm& form)
    {
        if (!form.Native)
            form.Native = std::make_unique<Overlay>(form);
        return static_cast<Overlay&>(*form.Native);
    }

    X11 x11_;
    xcb_connection_t* pointer_ = nullptr;
    std::unique_ptr<QIcon> icon_;
    std::unique_ptr<QSocketNotifier> signals_;
};

QtBackend& backend()
{
    static QtBackend b;
    return b;
}

}  // namespace

const X11& Connection() { return backend().x11(); }

void Say(const std::string& line)
{
    std::fprintf(stderr, "miaulet: %s\n", line.c_str());
    std::fflush(stderr);
}

void Shutdown() { backend().shutdown(); }

}  // namespace qtshell

Backend& Backend::Current() { return qtshell::backend(); }
