// The pointer on GNOME's Wayland session, from the program's shell extension:
// it answers Get() and, for each caller of Watch() until that caller leaves
// the bus, signals Moved when the pointer moved.
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>

#include "platform/qt/DesktopPointer.h"

namespace qtshell {

namespace {

constexpr const char* ShellName = "org.gnome.Shell";
constexpr const char* ExtensionName = "example.miaulet.Pointer";
constexpr const char* ExtensionPath = "/example/miaulet/Pointer";
constexpr const char* ExtensionInterface = "example.miaulet.Pointer";

class GnomePointer : public QObject, public PointerSource {
    Q_OBJECT
public:
    explicit GnomePointer(const QDBusConnection& bus)
        : bus_(bus), owner_(ExtensionName, bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        bus_.connect(ExtensionName, ExtensionPath, ExtensionInterface, "Moved", this, SLOT(moved(int, int)));
        // A shell that restarts, or the extension turned off and on again,
        // forgets its watchers: be one again.
        connect(&owner_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& now) {
                    if (!now.isEmpty()) watch();
                });
        watch();
    }

    std::optional<TPoint> Position() override { return last_; }

private slots:
    void moved(int x, int y) { last_ = TPoint{x, y}; }

private:
    // Asks for Moved, then for where the pointer is now. Neither is waited
    // for: the answer comes in order with the signals, and what came last
    // stands.
    void watch()
    {
        bus_.asyncCall(QDBusMessage::createMethodCall(ExtensionName, ExtensionPath, ExtensionInterface, "Watch"));
        auto* asked = new QDBusPendingCallWatcher(
            bus_.asyncCall(QDBusMessage::createMethodCall(ExtensionName, ExtensionPath, ExtensionInterface, "Get")),
            this);
        connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<int, int> reply = *call;
            if (reply.isValid()) last_ = TPoint{reply.argumentAt<0>(), reply.argumentAt<1>()};
            call->deleteLater();
        });
    }

    QDBusConnection bus_;
    QDBusServiceWatcher owner_;
    std::optional<TPoint> last_;
};

}  // namespace

OpenedPointer OpenGnomePointer()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon || !daemon->isServiceRegistered(ShellName).value()) return {};
    if (!daemon->isServiceRegistered(ExtensionName).value()) return {PointerOffer::HelperMissing, nullptr};
    return {PointerOffer::Opened, std::make_unique<GnomePointer>(bus)};
}

}  // namespace qtshell

#include "GnomePointer.moc"
