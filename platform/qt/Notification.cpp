// Notifications through org.freedesktop.Notifications. The service tells of
// an action taken, and of a notification closed, by signals addressed to the
// program: only those that its owner sent are heard.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <utility>

#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionBus.h"

namespace qtshell {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default");  // the notification itself clicked
const QString OwnAction = QStringLiteral("act");

// What runs when the user takes a notification's action, by its id.
class Actions : public QObject {
public:
    explicit Actions(QDBusConnection bus)
    {
        Hear(bus, Service, Path, Service, QStringLiteral("ActionInvoked"), QStringLiteral("us"), this,
             [this](const QVariantList& args) {
                 const auto it = waiting_.find(args[0].toUInt());
                 const QString action = args[1].toString();
                 if (it == waiting_.end() || (action != DefaultAction && action != OwnAction)) return;
                 // Once: the service may tell of the click and then of the button.
                 const std::function<void()> act = std::move(it->second);
                 waiting_.erase(it);
                 if (act) act();
             });
        Hear(bus, Service, Path, Service, QStringLiteral("NotificationClosed"), QStringLiteral("uu"), this,
             [this](const QVariantList& args) { waiting_.erase(args[0].toUInt()); });
    }

    void Add(uint id, std::function<void()> onAction) { waiting_[id] = std::move(onAction); }

private:
    std::map<uint, std::function<void()>> waiting_;
};

}  // namespace

bool ShowNotification(const QString& text, const QString& action, std::function<void()> onAction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Listening before the first notification, so that no answer comes
    // unheard; for the program's lifetime.
    static Actions* const actions = new Actions(bus);
    QStringList offered;
    if (!action.isEmpty()) offered << DefaultAction << action << OwnAction << action;
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    notify.setArguments({QStringLiteral("Miaulet"), 0u, QStringLiteral("miaulet"), QStringLiteral("Miaulet"), text,
                         offered, QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("miaulet")}}, -1});
    // A notification service may be started for it, as desktops start theirs on demand.
    const std::optional<QVariant> id = FirstOf(bus.call(notify, QDBus::Block, CallTimeoutMs));
    if (!id) return false;
    if (!action.isEmpty()) actions->Add(id->toUInt(), std::move(onAction));
    return true;
}

}  // namespace qtshell
