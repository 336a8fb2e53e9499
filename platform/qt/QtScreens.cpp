// The primary screen as Qt tells it (size, work area, DPI), every monitor, and
// every change of a screen that may move, resize or rescale it, told to the
// portable Application.ScreenChanged, which settles a burst of them; and the
// one mapping between X root coordinates and the program's.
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

TRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

ScreenInfo PrimaryScreenInfo()
{
    // Qt does not scale (main turns its scaling off): everything is in
    // device pixels, and the dialogs are laid out for the screen's DPI.
    // While the last monitor is gone there is none: the last one known stands.
    static ScreenInfo last{};
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return last;
    last = {s->geometry().width(), s->geometry().height(), ToRect(s->availableGeometry()),
            std::max(1, static_cast<int>(std::lround(s->logicalDotsPerInch())))};
    return last;
}

std::vector<TRect> MonitorRects()
{
    // Qt makes a screen of each RandR monitor, in root-window pixels.
    const QPoint origin = PrimaryOrigin();
    std::vector<TRect> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors.push_back(ToRect(s->geometry().translated(-origin)));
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

TPoint FromLogical(LogicalLayout desktop, QPointF at)
{
    // The root holds every screen, from (0, 0); Qt keeps their places from
    // X's own notices of a change, so no round trip is made here.
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect all = s ? s->virtualGeometry() : QRect();
    desktop.RootWidth = all.isEmpty() ? 0 : all.right() + 1;
    desktop.RootHeight = all.isEmpty() ? 0 : all.bottom() + 1;
    const TPoint root = LogicalToRoot(desktop, at.x(), at.y());
    return OnPrimaryScreen({root.x, root.y});
}

FrontWindow FrontFromLogical(const LogicalLayout& desktop, bool fullScreen, const QRectF& place)
{
    const TPoint from = FromLogical(desktop, place.topLeft());
    const TPoint to = FromLogical(desktop, place.bottomRight());
    return {{from.x, from.y, to.x, to.y}, fullScreen};
}

}  // namespace qtshell
