// The tray icon and its menu: QSystemTrayIcon made once a tray of either kind
// runs (TrayWatch), shown again to a tray that came later or a new bus watcher;
// the menu drawn by Qt at a point, or by a StatusNotifierItem host itself, each
// choice reported to the portable tray; a right press on an XEmbed icon taken
// before Qt, so that the menu is the portable tray's to open.
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <xcb/xinput.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/qt/TrayWatch.h"

namespace qtshell {

namespace {

// The major opcode of XInput on the program's connection, or 0.
std::uint8_t InputOpcode()
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(Connection().connection, &xcb_input_id);
    return ext && ext->present ? ext->major_opcode : 0;
}

// Where Qt draws the icon itself, in an X11 (XEmbed) tray, it would pop the
// menu up on a right press, and while a dialog is open it would not even hear
// the press. The press is taken from the X events first, and asks for the menu
// (MenuRequested).
class TrayTwin final : public NativeTwin, public QObject, public XEventFilter {
public:
    explicit TrayTwin(TTrayIcon& tray) : tray_(tray), watch_([this] { trayNews(); }) {}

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

    bool Event(const xcb_generic_event_t& ev) override
    {
        // Qt hears the pointer through XInput 2 where the server has it, else
        // through the core events.
        bool press = false;
        xcb_window_t window = 0;
        xcb_timestamp_t time = 0;
        QPoint at;
        switch (ev.response_type & 0x7F) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* click = reinterpret_cast<const xcb_button_press_event_t*>(&ev);
            if (click->detail != XCB_BUTTON_INDEX_3) return false;
            press = (ev.response_type & 0x7F) == XCB_BUTTON_PRESS;
            window = click->event;
            time = click->time;
            at = {click->root_x, click->root_y};
            break;
        }
        case XCB_GE_GENERIC: {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(&ev);
            if (!xinput_ || ge->extension != xinput_ ||
                (ge->event_type != XCB_INPUT_BUTTON_PRESS && ge->event_type != XCB_INPUT_BUTTON_RELEASE))
                return false;
            const auto* click = reinterpret_cast<const xcb_input_button_press_event_t*>(&ev);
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

}  // namespace

bool ShowTray(TTrayIcon& tray)
{
    if (!tray.Native) tray.Native = std::make_unique<TrayTwin>(tray);
    return static_cast<TrayTwin&>(*tray.Native).Show();
}

int PopupTrayMenu(TTrayIcon& tray, TPoint at)
{
    return tray.Native ? static_cast<TrayTwin&>(*tray.Native).Popup({at.x, at.y}) : -1;
}

}  // namespace qtshell
