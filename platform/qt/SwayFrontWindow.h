#pragma once
// The window in front on sway, from the session's IPC socket ($SWAYSOCK):
// the focused window's full-screen mode and place, as sway's window and
// workspace events tell them. Asked once at start, and again only when
// another workspace takes the focus. Internal to platform/qt.
#include <QByteArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/QtBackend.h"

namespace qtshell {

class SwayFrontWindow {
public:
    // Reports the window in front now and whenever it changes; null when the
    // socket cannot be reached.
    static std::unique_ptr<SwayFrontWindow> Open(const std::string& socketPath);
    ~SwayFrontWindow();
    SwayFrontWindow(const SwayFrontWindow&) = delete;
    SwayFrontWindow& operator=(const SwayFrontWindow&) = delete;

private:
    explicit SwayFrontWindow(int fd);
    void send(std::uint32_t type, const QByteArray& payload);
    void readable();
    void handle(std::uint32_t type, const QJsonObject& message);
    void report(const QJsonObject& container);

    int fd_;
    QSocketNotifier notifier_;
    QByteArray buffer_;
    LogicalLayout layout_{};
};

}  // namespace qtshell
