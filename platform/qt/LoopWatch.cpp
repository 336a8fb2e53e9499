#include "platform/qt/LoopWatch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/forms.h"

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
    if (watched) return;
    watched = connection;
    auto* loop = QAbstractEventDispatcher::instance();
    // Qt's reader thread wakes the loop when the connection breaks.
    QObject::connect(loop, &QAbstractEventDispatcher::awake, qApp, [] { EndIfBroken(); });
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        EndIfBroken();
        Application.Idle();
    });
    qtSays = qInstallMessageHandler(OnQtMessage);
    static bool atExit = false;
    if (!std::exchange(atExit, true)) std::atexit([] { EndIfBroken(); });
}

void StopWatchingLoop()
{
    watched = nullptr;
    if (qtSays) qInstallMessageHandler(qtSays);
    qtSays = nullptr;
}

}  // namespace qtshell
