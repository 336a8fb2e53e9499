#include "platform/qt/SessionWatch.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <unistd.h>

#include "platform/forms.h"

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

QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    m.setAutoStartService(false);  // nothing is started to answer
    return m;
}

// Runs `done` with the reply once it comes, from the loop; `failed` when none does.
template <class Done, class Failed>
void Ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner, Done done, Failed failed)
{
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done, failed] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            done(reply.arguments().front());
        else
            failed();
    });
}

template <class Done>
void Ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner, Done done)
{
    Ask(bus, call, owner, done, [] {});
}

}  // namespace

SessionWatch::SessionWatch() : system_(QDBusConnection::systemBus()), session_(QDBusConnection::sessionBus())
{
    if (system_.isConnected()) watchLogind();
    if (session_.isConnected())
        for (int i = 0; i < 2; ++i)
            watchScreenSaver(i);
}

SessionWatch::~SessionWatch() = default;

void SessionWatch::watchLogind()
{
    // The session this process belongs to, as logind tells by its process
    // id; one started outside any (by a service manager) watches the session
    // it was started for, or else the user's own.
    const auto watch = [this](const QVariant& path) {
        watchLogindSession(qvariant_cast<QDBusObjectPath>(path).path());
    };
    const QString login1 = QStringLiteral("/org/freedesktop/login1");
    Ask(system_,
        Call(Login1, login1, Login1Manager, QStringLiteral("GetSessionByPID"), {static_cast<quint32>(::getpid())}),
        this, watch, [this, watch, login1] {
            const QString id = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
            Ask(system_, Call(Login1, login1, Login1Manager, QStringLiteral("GetSession"), {id}), this, watch);
        });
}

void SessionWatch::watchLogindSession(const QString& path)
{
    if (path.isEmpty() || !sessionPath_.isEmpty()) return;
    sessionPath_ = path;
    // Only logind's own connection is heard: the match names its bus name.
    system_.connect(Login1, path, Properties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(sessionProperties(QString, QVariantMap, QStringList)));
    Ask(system_, Call(Login1, path, Properties, QStringLiteral("Get"), {Login1Session, QStringLiteral("LockedHint")}),
        this, [this](const QVariant& v) { lockedHint(qvariant_cast<QDBusVariant>(v).variant().toBool()); });
}

void SessionWatch::sessionProperties(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != Login1Session) return;
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    if (hint != changed.end()) lockedHint(hint->toBool());
}

void SessionWatch::lockedHint(bool locked)
{
    if (locked == locked_) return;
    locked_ = locked;
    Application.SessionChanged(locked ? TApplication::SessionEvent::Locked : TApplication::SessionEvent::Unlocked);
}

void SessionWatch::watchScreenSaver(int which)
{
    const QString name = QString::fromLatin1(Savers[which].name);
    const QString path = QString::fromLatin1(Savers[which].path);
    // Only the name's owner is heard; a screen saver that goes uncovers the display.
    session_.connect(name, path, name, QStringLiteral("ActiveChanged"), this,
                     which == 0 ? SLOT(freedesktopActive(bool)) : SLOT(gnomeActive(bool)));
    savers_[static_cast<std::size_t>(which)] =
        new QDBusServiceWatcher(name, session_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(savers_[static_cast<std::size_t>(which)], &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this, which, name, path](const QString&, const QString&, const QString& owner) {
                screenSaver(which, false);
                // A new one may start covered.
                if (!owner.isEmpty())
                    Ask(session_, Call(name, path, name, QStringLiteral("GetActive")), this,
                        [this, which](const QVariant& v) { screenSaver(which, v.toBool()); });
            });
    Ask(session_, Call(name, path, name, QStringLiteral("GetActive")), this,
        [this, which](const QVariant& v) { screenSaver(which, v.toBool()); });
}

void SessionWatch::freedesktopActive(bool active) { screenSaver(0, active); }
void SessionWatch::gnomeActive(bool active) { screenSaver(1, active); }

// Each service's word, as a source of its own.
void SessionWatch::screenSaver(int which, bool active)
{
    Application.SessionChanged(
        active ? TApplication::SessionEvent::ScreenSaverOn : TApplication::SessionEvent::ScreenSaverOff, which);
}

}  // namespace qtshell
