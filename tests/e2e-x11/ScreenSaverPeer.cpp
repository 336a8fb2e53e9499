// A screen saver as the desktop's session bus offers one: it owns
// org.freedesktop.ScreenSaver and answers GetActive and SetActive at
// /org/freedesktop/ScreenSaver as the freedesktop.org interface has them,
// telling every change with ActiveChanged. It draws nothing: a test turns it
// on and off with SetActive, as a desktop's idle timer or a lock command does.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString Name = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");

class ScreenSaver final : public QDBusVirtualObject {
public:
    explicit ScreenSaver(QDBusConnection bus) : bus_(std::move(bus)) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.ScreenSaver\">"
                              "<method name=\"GetActive\"><arg type=\"b\" direction=\"out\"/></method>"
                              "<method name=\"SetActive\"><arg type=\"b\" direction=\"in\"/>"
                              "<arg type=\"b\" direction=\"out\"/></method>"
                              "<signal name=\"ActiveChanged\"><arg type=\"b\"/></signal></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != Name) return false;
        if (message.member() == QLatin1String("GetActive")) {
            connection.send(message.createReply(active_));
            return true;
        }
        if (message.member() == QLatin1String("SetActive") && message.arguments().size() == 1) {
            const bool active = message.arguments().front().toBool();
            connection.send(message.createReply(true));
            if (active != active_) {
                active_ = active;
                QDBusMessage changed = QDBusMessage::createSignal(Path, Name, QStringLiteral("ActiveChanged"));
                changed << active_;
                bus_.send(changed);
            }
            return true;
        }
        return false;
    }

private:
    QDBusConnection bus_;
    bool active_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenSaver saver(bus);
    if (!bus.registerVirtualObject(Path, &saver) || !bus.registerService(Name)) {
        std::fprintf(stderr, "cannot take %s on the session bus\n", qPrintable(Name));
        return 1;
    }
    return QCoreApplication::exec();
}
