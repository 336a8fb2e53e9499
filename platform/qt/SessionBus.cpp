/*
 * Wraps QtDBus in free functions that report through callbacks, so callers need no slots or
 * watchers of their own. A message built by MethodCall goes out through Ask, and its reply is read
 * with FirstOf; WatchOwner and Hear report later changes. The watchers and listeners are children
 * of the caller's owner object, so destroying it ends the callbacks.
 */
#include "platform/qt/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <utility>

namespace qtshell {

namespace {

// QtDBus delivers signals to slots only; this one hands each to a function.
class Listener final : public QObject {
    Q_OBJECT
public:
    Listener(QObject* owner, std::function<void(const QVariantList&)> heard) : QObject(owner), heard_(std::move(heard))
    {}

public Q_SLOTS:
    void take(const QDBusMessage& signal) { heard_(signal.arguments()); }

private:
    std::function<void(const QVariantList&)> heard_;
};

}  // namespace

QDBusMessage MethodCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    m.setAutoStartService(false);
    return m;
}

bool Replied(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

std::optional<QVariant> FirstOf(const QDBusMessage& reply)
{
    // An error reply carries its message text as an argument, so the type is checked first.
    if (!Replied(reply) || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().constFirst();
}

void Ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner,
         std::function<void(const QDBusMessage&)> done)
{
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done = std::move(done)] {
        // Deferred, because the watcher is still emitting finished and its reply is read next.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

QString OwnerOf(const QDBusConnection& bus, const QString& name)
{
    // Blocks for the bus's answer. interface() is null when disconnected; a name nobody owns
    // yields an error, whose value() is empty.
    return bus.interface() ? bus.interface()->serviceOwner(name).value() : QString();
}

void WatchOwner(const QDBusConnection& bus, const QString& name, QObject* owner,
                std::function<void(const QString& now)> changed)
{
    auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, owner);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, owner,
                     [changed = std::move(changed)](const QString&, const QString&, const QString& now) {
                         changed(now);
                     });
}

void Hear(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
          const QString& signal, const QString& signature, QObject* owner,
          std::function<void(const QVariantList&)> heard)
{
    // Taking the whole QDBusMessage lets one slot fit signals of any signature.
    bus.connect(service, path, interface, signal, signature, new Listener(owner, std::move(heard)),
                SLOT(take(QDBusMessage)));
}

}  // namespace qtshell

#include "SessionBus.moc"
