#pragma once
// What the backend's talks with the desktop's services over D-Bus share:
// calls that start no service to answer them, the owners of names, and
// signals heard from a name's owner alone. Internal to platform/qt.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qtshell {

// How long a call waits for its answer where nothing else is said.
constexpr int CallTimeoutMs = 5000;

// A call to a service that is not started to answer it: a desktop without
// the service is not given one.
QDBusMessage MethodCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args = {});
bool Replied(const QDBusMessage& reply);
// The reply's first argument, where it is a reply that has one.
std::optional<QVariant> FirstOf(const QDBusMessage& reply);
// Sends the call without waiting; done runs with its reply (or error) from
// the loop, unless owner went first.
void Ask(const QDBusConnection& bus, const QDBusMessage& call, QObject* owner,
         std::function<void(const QDBusMessage&)> done);

// The unique name that owns name now, or empty.
QString OwnerOf(const QDBusConnection& bus, const QString& name);
// Calls changed with name's new owner (empty: none) each time it changes
// hands, for owner's lifetime.
void WatchOwner(const QDBusConnection& bus, const QString& name, QObject* owner,
                std::function<void(const QString& now)> changed);
// Calls heard with the arguments of each signal of that signature (any,
// where it is null) that the owner of service sends, for owner's lifetime: whatever another client
// sends, under any name it may have taken, is dropped (QtDBus matches the
// sender to the name's owner).
void Hear(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
          const QString& signal, const QString& signature, QObject* owner,
          std::function<void(const QVariantList&)> heard);

}  // namespace qtshell
