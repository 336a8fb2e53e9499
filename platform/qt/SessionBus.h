#pragma once
// What the backend's talks with the desktop's services over D-Bus share:
// calls that start no service to answer them, the owners of names, and
// signals heard from a name's owner alone. Internal to platform/qt.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace qtshell {

// How long a call waits for its answer where nothing else is said.
constexpr int CallTimeoutMs = 5000;

// A call to a service that is not started to answer it: a desktop without
// the service is not given one.
inline QDBusMessage MethodCall(const QString& service, const QString& path, const QString& interface,
                               const QString& method, const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    m.setAutoStartService(false);
    return m;
}

inline bool Replied(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

// The reply's first argument, where it is a reply that has one.
inline std::optional<QVariant> FirstOf(const QDBusMessage& reply)
{
    if (!Replied(reply) || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst();
}

// Sends the call without waiting; done runs with its reply (or error) from
// the loop, unless owner went first.
inline void Ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner,
                std::function<void(const QDBusMessage&)> done)
{
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

// The unique name that owns name now, or empty.
inline QString OwnerOf(const QDBusConnection& bus, const QString& name)
{
    return bus.interface() ? bus.interface()->serviceOwner(name).value() : QString();
}

// Calls changed with name's new owner (empty: none) each time it changes
// hands, for owner's lifetime.
inline void WatchOwner(const QDBusConnection& bus, const QString& name, QObject* owner,
                       std::function<void(const QString& now)> changed)
{
    auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, owner);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, owner,
                     [changed = std::move(changed)](const QString&, const QString&, const QString& now) {
                         changed(now);
                     });
}

// QtDBus delivers signals to slots only; this one hands each to a function.
class BusListener final : public QObject {
    Q_OBJECT
public:
    BusListener(QObject* owner, std::function<void(const QVariantList&)> heard)
        : QObject(owner), heard_(std::move(heard))
    {}

public Q_SLOTS:
    void take(const QDBusMessage& signal) { heard_(signal.arguments()); }

private:
    std::function<void(const QVariantList&)> heard_;
};

// Calls heard with the arguments of each signal of that signature (any,
// where it is null) that the owner of service sends, for owner's lifetime:
// whatever another client sends, under any name it may have taken, is
// dropped (QtDBus matches the sender to the name's owner).
inline void Hear(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                 const QString& signal, const QString& signature, QObject* owner,
                 std::function<void(const QVariantList&)> heard)
{
    bus.connect(service, path, interface, signal, signature, new BusListener(owner, std::move(heard)),
                SLOT(take(QDBusMessage)));
}

}  // namespace qtshell
