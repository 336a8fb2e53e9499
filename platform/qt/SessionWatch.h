#pragma once
// Whether anyone can see the session: logind's word on whether the session is
// locked, and the desktop's screen saver (the freedesktop.org one, which KDE
// and Xfce speak, and GNOME's), each told to Application.SessionChanged as a
// source of its own. Internal to platform/qt.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace qtshell {

class SessionWatch final : public QObject {
public:
    SessionWatch();

private:
    void watchLogindSession(const QString& path);
    void watchScreenSaver(int which);

    QDBusConnection system_;
    QDBusConnection session_;
    QString sessionPath_;
};

}  // namespace qtshell
