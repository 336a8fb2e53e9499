// SIGINT, SIGTERM and SIGHUP (the terminal or the session it was started from
// has ended) end the program the way Exit does: the handler only writes to a
// pipe, the event loop reads it. A SIGHUP ignored from the start (nohup) stays
// ignored.
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

int signalPipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> notifier;

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void CatchSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
    notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char buf[64];
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        Application.Terminate();
    });
}

void ReleaseSignals() { notifier.reset(); }

}  // namespace qtshell
