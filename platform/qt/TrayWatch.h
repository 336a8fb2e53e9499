#pragma once
// Whether a system tray runs, of either kind Qt's tray icon serves: a
// StatusNotifierItem host on the session bus (KDE Plasma, sway's bar, GNOME
// with its AppIndicator extension), or an XEmbed tray on the X screen (the
// owner of its _NET_SYSTEM_TRAY_S selection). Internal to platform/qt.
#include <QObject>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/qt/QtBackend.h"

namespace qtshell {

class TrayWatch final : public QObject, public XEventFilter {
public:
    // `changed` is called from the event loop, once for a burst of news, when
    // a tray of either kind may have started or gone.
    explicit TrayWatch(std::function<void()> changed);

    // Asked now: a StatusNotifierItem host registered with the bus's
    // watcher; an owner of the X screen's tray selection.
    bool HostRuns();
    bool XEmbedTrayRuns();
    // Whether a watcher took the bus's name since this was last cleared: after
    // one that held the icon, a new one that knows nothing of it.
    bool WatcherReplaced() const { return watcherReplaced_; }
    void ClearWatcherReplaced() { watcherReplaced_ = false; }

    bool Event(const xcb_generic_event_t& ev) override;

private:
    QTimer news_;
    bool watcherReplaced_ = false;
    // What the notices told, so that a desktop without a tray is not asked
    // again and again: whether the watcher's name has an owner, and, where
    // XFixes tells, whether the tray selection has one.
    bool watcherOwned_ = false;
    bool xembedOwned_ = false;
    // The watcher's last answer on a host, until news of the bus.
    std::optional<bool> hostRuns_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    std::uint8_t selectionNotify_ = 0;  // the XFixes event that tells of its owner, or 0
};

}  // namespace qtshell
