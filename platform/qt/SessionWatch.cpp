// Whether anyone can see the session: logind's word on whether the session is
// locked, and the desktop's screen saver (the freedesktop.org one, which KDE
// and Xfce speak, and GNOME's), each told to Application.SessionChanged as a
// source of its own.
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <unistd.h>

#include "platform/forms.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionBus.h"

namespace qtshell {

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString Login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The screen savers, by name; each at its own path, under its own interface.
struct Saver {
    const char* name;
    const char* path;
};
constexpr Saver Savers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};
static_assert(std::size(Savers) <= TApplication::ScreenSaverSources);

void TellLocked(bool locked)
{
    Application.SessionChanged(locked ? TApplication::SessionEvent::Locked : TApplication::SessionEvent::Unlocked);
}

// Each screen saver's word, as a source of its own.
void TellScreenSaver(int which, bool active)
{
    Application.SessionChanged(
        active ? TApplication::SessionEvent::ScreenSaverOn : TApplication::SessionEvent::ScreenSaverOff, which);
}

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

SessionWatch::SessionWatch() : system_(QDBusConnection::systemBus()), session_(QDBusConnection::sessionBus())
{
    if (system_.isConnected()) {
        // The session this process belongs to, as logind tells by its process
        // id; one started outside any (by a service manager) watches the
        // session it was started for, or else the user's own.
        const QString login1 = QStringLiteral("/org/freedesktop/login1");
        const auto watch = [this](const QVariant& path) {
            watchLogindSession(qvariant_cast<QDBusObjectPath>(path).path());
        };
        Ask(system_,
            MethodCall(Login1, login1, Login1Manager, QStringLiteral("GetSessionByPID"), {quint32(::getpid())}), this,
            [this, watch, login1](const QDBusMessage& reply) {
                if (const auto path = FirstOf(reply)) return watch(*path);
                const QString id = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
                Ask(system_, MethodCall(Login1, login1, Login1Manager, QStringLiteral("GetSession"), {id}), this,
                    [watch](const QDBusMessage& reply) {
                        if (const auto path = FirstOf(reply)) watch(*path);
                    });
            });
    }
    if (session_.isConnected())
        for (int i = 0; i < int(std::size(Savers)); ++i)
            watchScreenSaver(i);
}

void SessionWatch::watchLogindSession(const QString& path)
{
    if (path.isEmpty() || !sessionPath_.isEmpty()) return;
    sessionPath_ = path;
    Hear(system_, Login1, path, Properties, QStringLiteral("PropertiesChanged"), QStringLiteral("sa{sv}as"), this,
         [](const QVariantList& args) {
             if (args[0].toString() != Login1Session) return;
             const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
             const auto hint = changed.find(QStringLiteral("LockedHint"));
             if (hint != changed.end()) TellLocked(hint->toBool());
         });
    Ask(system_,
        MethodCall(Login1, path, Properties, QStringLiteral("Get"), {Login1Session, QStringLiteral("LockedHint")}),
        this, [](const QDBusMessage& reply) {
            if (const auto v = FirstOf(reply)) TellLocked(qvariant_cast<QDBusVariant>(*v).variant().toBool());
        });
}

void SessionWatch::watchScreenSaver(int which)
{
    const QString name = QString::fromLatin1(Savers[which].name);
    const QString path = QString::fromLatin1(Savers[which].path);
    const auto ask = [this, which, name, path] {
        Ask(session_, MethodCall(name, path, name, QStringLiteral("GetActive")), this,
            [which](const QDBusMessage& reply) {
                if (const auto v = FirstOf(reply)) TellScreenSaver(which, v->toBool());
            });
    };
    Hear(session_, name, path, name, QStringLiteral("ActiveChanged"), QStringLiteral("b"), this,
         [which](const QVariantList& args) { TellScreenSaver(which, args[0].toBool()); });
    // A screen saver that goes uncovers the display; a new one may start covered.
    WatchOwner(session_, name, this, [which, ask](const QString& owner) {
        TellScreenSaver(which, false);
        if (!owner.isEmpty()) ask();
    });
    ask();
}

}  // namespace

std::unique_ptr<QObject> WatchSession() { return std::make_unique<SessionWatch>(); }

}  // namespace qtshell
