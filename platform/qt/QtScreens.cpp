// The primary screen as Qt tells it (size, work area, DPI), every monitor, and every change
// of a screen that may move, resize or rescale it, told to the portable
// Application.ScreenChanged, which settles a burst of them.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

// The primary screen's top-left on the root window, as Qt tells it now.
QPoint PrimaryOrigin()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint();
}

// The same, as the backend last followed it.
QPoint followed;

}  // namespace

ScreenInfo PrimaryScreenInfo()
{
    // Qt does not scale (main turns its scaling off): everything is in
    // device pixels, and the dialogs are laid out for the screen's DPI.
    // While the last monitor is gone there is none: the last one known stands.
    static ScreenInfo last{};
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return last;
    const QRect work = s->availableGeometry();
    last = {s->geometry().width(), s->geometry().height(),
            {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()},
            std::max(1, static_cast<int>(std::lround(s->logicalDotsPerInch())))};
    return last;
}

std::vector<TRect> MonitorRects()
{
    // Qt makes a screen of each RandR monitor, in root-window pixels.
    const QPoint origin = PrimaryOrigin();
    std::vector<TRect> monitors;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry().translated(-origin);
        monitors.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    return monitors;
}

void WatchScreens()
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

void FollowPrimaryScreen() { followed = PrimaryOrigin(); }

TPoint OnPrimaryScreen(QPoint root) { return {root.x() - followed.x(), root.y() - followed.y()}; }

QPoint OnRoot(TPoint client) { return followed + QPoint(client.x, client.y); }

}  // namespace qtshell
