// The Qt loop's idle step, and the end of an X connection that broke.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <cstdlib>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

xcb_connection_t* watched = nullptr;
QtMessageHandler qtSays = nullptr;

void EndIfBroken()
{
    if (!watched || !xcb_connection_has_error(watched)) return;
    const char* display = std::getenv("DISPLAY");
    Application.DisplayLost(display ? display : "");
}

// Qt tells of a broken connection in words of its own and then calls exit():
// the program's line stands for them, and the program ends there.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    EndIfBroken();
    if (qtSays) qtSays(type, context, text);
}

}  // namespace

void WatchLoop(xcb_connection_t* connection)
{
    watched = connection;
    auto* loop = QAbstractEventDispatcher::instance();
    // Qt's reader thread wakes the loop when the connection breaks.
    QObject::connect(loop, &QAbstractEventDispatcher::awake, qApp, [] { EndIfBroken(); });
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        EndIfBroken();
        Application.Idle();
    });
    qtSays = qInstallMessageHandler(OnQtMessage);
    std::atexit([] { EndIfBroken(); });
}

void StopWatchingLoop()
{
    watched = nullptr;
    if (qtSays) qInstallMessageHandler(qtSays);
    qtSays = nullptr;
}

}  // namespace qtshell
