#include "platform/qt/TrayWatch.h"

#include <QDBusVariant>

#include <xcb/xfixes.h>

#include <string>
#include <utility>

#include "platform/qt/SessionBus.h"

namespace qtshell {

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The wait for the watcher's answer: one that is slow to give it is asked
// again on the next news or the next offer of the icon.
constexpr int AnswerTimeout = 500;

}  // namespace

TrayWatch::TrayWatch(std::function<void()> changed)
{
    news_.setSingleShot(true);
    QObject::connect(&news_, &QTimer::timeout, this, std::move(changed));
    const auto tell = [this] { news_.start(0); };

    // The bus: the watcher that comes or goes, and the hosts that register
    // with it (a watcher may run long before any host).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        WatchOwner(bus, WatcherService, this, [this, tell](const QString& owner) {
            watcherOwned_ = !owner.isEmpty();
            hostRuns_.reset();
            if (watcherOwned_) watcherReplaced_ = true;
            tell();
        });
        watcherOwned_ = !OwnerOf(bus, WatcherService).isEmpty();
        Hear(bus, WatcherService, WatcherPath, WatcherService, QStringLiteral("StatusNotifierHostRegistered"),
             QString(), this, [this, tell](const QVariantList&) {
                 hostRuns_.reset();
                 tell();
             });
    }

    // The X screen: XFixes tells when the tray's selection changes hands.
    const X11& x11 = Connection();
    xcb_connection_t* c = x11.connection;
    selection_ = InternAtom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(x11.screen));
    selectionNotify_ = WatchSelection(c, x11.root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Asked once, after the notices were asked for: none is missed between.
    if (selectionNotify_) xembedOwned_ = SelectionOwner(c, selection_) != XCB_WINDOW_NONE;
}

bool TrayWatch::Event(const xcb_generic_event_t& ev)
{
    if (!selectionNotify_ || (ev.response_type & 0x7F) != selectionNotify_) return false;
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(ev);
    if (notify.selection == selection_) {
        xembedOwned_ = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
            notify.owner != XCB_WINDOW_NONE;
        news_.start(0);
    }
    return false;  // Qt hears it too
}

// A watcher with a host registered: what Qt itself asks before it makes an
// icon for the bus.
bool TrayWatch::HostRuns()
{
    if (!watcherOwned_) return false;  // also where there is no session bus
    if (hostRuns_) return *hostRuns_;
    const QDBusMessage ask = MethodCall(WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"),
                                        {WatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    // No answer yet (a watcher still starting) is asked again next time; an
    // answer stands until the watcher tells of a host, or another takes its name.
    const std::optional<QVariant> runs = FirstOf(QDBusConnection::sessionBus().call(ask, QDBus::Block, AnswerTimeout));
    if (!runs) return false;
    hostRuns_ = qvariant_cast<QDBusVariant>(*runs).variant().toBool();
    return *hostRuns_;
}

bool TrayWatch::XEmbedTrayRuns()
{
    if (selection_ == XCB_ATOM_NONE) return false;
    if (selectionNotify_) return xembedOwned_;
    return SelectionOwner(Connection().connection, selection_) != XCB_WINDOW_NONE;
}

}  // namespace qtshell
