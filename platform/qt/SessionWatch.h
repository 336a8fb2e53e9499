#pragma once
// Whether anyone can see the session: logind's word on whether the session is
// locked, and the desktop's screen saver (the freedesktop.org one, which KDE
// and Xfce speak, and GNOME's), each told to Application.SessionChanged as a
// source of its own. Internal to platform/qt.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <array>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace qtshell {

class SessionWatch final : public QObject {
    Q_OBJECT
public:
    SessionWatch();
    ~SessionWatch() override;

private Q_SLOTS:
    void sessionProperties(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void freedesktopActive(bool active);
    void gnomeActive(bool active);

private:
    void watchLogind();
    void watchLogindSession(const QString& path);
    void lockedHint(bool locked);
    void watchScreenSaver(int which);
    void screenSaver(int which, bool active);

    QDBusConnection system_;
    QDBusConnection session_;
    QString sessionPath_;
    bool locked_ = false;
    std::array<QDBusServiceWatcher*, 2> savers_{};
};

}  // namespace qtshell
