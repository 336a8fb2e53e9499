// The tray icon and its menu: QSystemTrayIcon made once a tray of either kind
// runs (TrayWatch), shown again to a tray that came later, and afresh to a new
// bus watcher when the portable tray says so;
// the menu drawn by Qt at a point, or by a StatusNotifierItem host itself, each
// choice reported to the portable tray, which also decides what a right
// click on the icon opens.
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/qt/TrayWatch.h"

namespace qtshell {

namespace {

class TrayTwin final : public NativeTwin, public QObject {
public:
    explicit TrayTwin(TTrayIcon& tray) : tray_(tray), watch_([this] { trayNews(); }) {}

    bool Show(bool afresh)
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
        if (missed_ || afresh) {
            // Shown before the tray was there, or to one that is gone: shown
            // anew, which tells the tray that is there now.
            icon_->hide();
            missed_ = false;
        }
        icon_->show();
        return true;
    }

    int Popup(QPoint at)
    {
        const QScopedValueRollback<bool> showing(showing_, true);
        QAction* chosen = menu_.exec(at);
        const auto found = std::find(actions_.begin(), actions_.end(), chosen);
        return found != actions_.end() ? static_cast<int>(found - actions_.begin()) : -1;
    }

    // Qt's own X11 icon makes a right press within the double-click time of
    // the one before a double click, which it drops: that press too asks for
    // the menu.
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonDblClick) return false;
        const auto* click = static_cast<const QMouseEvent*>(e);
        const auto* w = qobject_cast<const QWidget*>(target);
        if (click->button() != Qt::RightButton || !w || !w->isWindow() || !icon_ ||
            QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) != icon_->geometry())
            return false;
        request(click->globalPosition().toPoint());
        return true;
    }

private:
    // onBus: a StatusNotifierItem host runs, which is what Qt asks the bus
    // as it makes the icon, and then makes it for the bus.
    void makeIcon(bool onBus)
    {
        onBus_ = onBus;
        watch_.ClearWatcherReplaced();
        icon_ = std::make_unique<QSystemTrayIcon>();
        // A StatusNotifierItem host (KDE, GNOME with its AppIndicator
        // extension) draws the icon's menu itself, from the one Qt exports
        // (only once one is set), and the choice comes back through ItemChosen.
        // Qt's own X11 icon would pop a menu that is set up on a right press by
        // itself: there the press only asks for the menu (MenuRequested), and the
        // portable tray decides what it opens.
        if (onBus)
            icon_->setContextMenu(&menu_);
        else
            qApp->installEventFilter(this);
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Context) request(QCursor::pos());
        });
    }

    void trayNews()
    {
        // A new watcher on the bus knows nothing of the icon. Qt tells it of
        // the icon as soon as it takes the watcher's name, which may be before
        // it answers (and the telling is lost then): a new tray is there once
        // the watcher answers with a host.
        if (icon_ && onBus_ && watch_.WatcherReplaced() && watch_.HostRuns()) {
            watch_.ClearWatcherReplaced();
            tray_.TrayReplaced();
        } else {
            tray_.TrayStarted();
        }
    }

    void request(QPoint at)
    {
        // From the loop: the menu runs a loop of its own.
        QTimer::singleShot(0, this, [this, at] { tray_.MenuRequested({at.x(), at.y()}); });
    }

    void buildMenu()
    {
        if (!actions_.empty() || !tray_.PopupMenu) return;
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
    bool missed_ = false;
    bool showing_ = false;
};

}  // namespace

bool ShowTray(TTrayIcon& tray, bool afresh)
{
    if (!tray.Native) tray.Native = std::make_unique<TrayTwin>(tray);
    return static_cast<TrayTwin&>(*tray.Native).Show(afresh);
}

int PopupTrayMenu(TTrayIcon& tray, TPoint at)
{
    return tray.Native ? static_cast<TrayTwin&>(*tray.Native).Popup({at.x, at.y}) : -1;
}

}  // namespace qtshell
