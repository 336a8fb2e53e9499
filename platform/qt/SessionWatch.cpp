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

// The session this process belongs to, as logind tells it: whether it is locked.
void WatchLogindSession(QObject* owner, const QString& path)
{
    QDBusConnection system = QDBusConnection::systemBus();
    Hear(system, Login1, path, Properties, QStringLiteral("PropertiesChanged"), QStringLiteral("sa{sv}as"), owner,
         [](const QVariantList& args) {
             if (args[0].toString() != Login1Session) return;
             const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
             const auto hint = changed.find(QStringLiteral("LockedHint"));
             if (hint != changed.end()) TellLocked(hint->toBool());
         });
    Ask(system,
        MethodCall(Login1, path, Properties, QStringLiteral("Get"), {Login1Session, QStringLiteral("LockedHint")}),
        owner, [](const QDBusMessage& reply) {
            if (const auto v = FirstOf(reply)) TellLocked(qvariant_cast<QDBusVariant>(*v).variant().toBool());
        });
}

// The session, as logind tells it by the process id; one started outside any
// (by a service manager) watches the session it was started for, or else the
// user's own.
void WatchLogind(QObject* owner)
{
    const QDBusConnection system = QDBusConnection::systemBus();
    const QString login1 = QStringLiteral("/org/freedesktop/login1");
    const auto watch = [owner](const QDBusMessage& reply) {
        const QString path = qvariant_cast<QDBusObjectPath>(FirstOf(reply).value_or(QVariant())).path();
        if (!path.isEmpty()) WatchLogindSession(owner, path);
        return !path.isEmpty();
    };
    Ask(system, MethodCall(Login1, login1, Login1Manager, QStringLiteral("GetSessionByPID"), {quint32(::getpid())}),
        owner, [=](const QDBusMessage& reply) {
            if (watch(reply)) return;
            const QString id = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
            Ask(system, MethodCall(Login1, login1, Login1Manager, QStringLiteral("GetSession"), {id}), owner, watch);
        });
}

void WatchScreenSaver(QObject* owner, int which)
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(Savers[which].name);
    const QString path = QString::fromLatin1(Savers[which].path);
    const auto ask = [=] {
        Ask(session, MethodCall(name, path, name, QStringLiteral("GetActive")), owner,
            [which](const QDBusMessage& reply) {
                if (const auto v = FirstOf(reply)) TellScreenSaver(which, v->toBool());
            });
    };
    Hear(session, name, path, name, QStringLiteral("ActiveChanged"), QStringLiteral("b"), owner,
         [which](const QVariantList& args) { TellScreenSaver(which, args[0].toBool()); });
    // A screen saver that goes uncovers the display; a new one may start covered.
    WatchOwner(session, name, owner, [which, ask](const QString& now) {
        TellScreenSaver(which, false);
        if (!now.isEmpty()) ask();
    });
    ask();
}

}  // namespace

std::unique_ptr<QObject> WatchSession()
{
    auto owner = std::make_unique<QObject>();
    if (QDBusConnection::systemBus().isConnected()) WatchLogind(owner.get());
    if (QDBusConnection::sessionBus().isConnected())
        for (int i = 0; i < int(std::size(Savers)); ++i)
            WatchScreenSaver(owner.get(), i);
    return owner;
}

}  // namespace qtshell
