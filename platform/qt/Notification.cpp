// Notifications through org.freedesktop.Notifications. The service tells of
// an action taken, and of a notification closed, by signals addressed to the
// program: only those that its owner sent are heard.
#include "platform/qt/Notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <utility>

namespace qtshell {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default");  // the notification itself clicked
const QString OwnAction = QStringLiteral("act");
constexpr int CallTimeoutMs = 5000;

class Actions : public QObject {
    Q_OBJECT
public:
    explicit Actions(QDBusConnection bus)
    {
        bus.connect(Service, Path, Service, "ActionInvoked", this, SLOT(invoked(uint, QString)));
        bus.connect(Service, Path, Service, "NotificationClosed", this, SLOT(closed(uint, uint)));
    }

    void Add(uint id, std::function<void()> onAction) { waiting_[id] = std::move(onAction); }

private slots:
    void invoked(uint id, const QString& action)
    {
        const auto it = waiting_.find(id);
        if (it == waiting_.end() || (action != DefaultAction && action != OwnAction)) return;
        // Once: the service may tell of the click and then of the button.
        const std::function<void()> act = std::move(it->second);
        waiting_.erase(it);
        if (act) act();
    }

    void closed(uint id, uint) { waiting_.erase(id); }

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
    const QDBusMessage reply = bus.call(notify, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    if (!action.isEmpty()) actions->Add(reply.arguments().constFirst().toUInt(), std::move(onAction));
    return true;
}

}  // namespace qtshell

#include "Notification.moc"
