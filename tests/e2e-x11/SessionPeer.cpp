// What a desktop's buses tell of a session that nobody sees, spoken as the
// real services speak it, for the tests to turn on and off:
//
//   miaulet_session_peer screensaver   owns org.freedesktop.ScreenSaver on the
//       session bus and answers GetActive and SetActive at
//       /org/freedesktop/ScreenSaver as the freedesktop.org interface has them,
//       telling every change with ActiveChanged (as a desktop's idle timer or
//       lock command turns it on);
//   miaulet_session_peer logind        owns org.freedesktop.login1 on the bus
//       it is given as the session bus (a test's system bus): the manager's
//       GetSessionByPID names one session, whose LockedHint property is read
//       with Get and set with SetLockedHint (as a lock screen sets it), each
//       change told with PropertiesChanged.
//
// It draws nothing and locks nothing.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>
#include <cstring>

namespace {

const QString SaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

class ScreenSaver final : public QDBusVirtualObject {
public:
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
        if (message.interface() != SaverName) return false;
        if (message.member() == QLatin1String("GetActive")) {
            connection.send(message.createReply(active_));
            return true;
        }
        if (message.member() == QLatin1String("SetActive") && message.arguments().size() == 1) {
            const bool active = message.arguments().front().toBool();
            connection.send(message.createReply(true));
            if (active != active_) {
                active_ = active;
                QDBusMessage changed =
                    QDBusMessage::createSignal(SaverPath, SaverName, QStringLiteral("ActiveChanged"));
                changed << active_;
                connection.send(changed);
            }
            return true;
        }
        return false;
    }

private:
    bool active_ = false;
};

class Logind final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.path() == Login1Path && message.member() == QLatin1String("GetSessionByPID")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(SessionPath))));
            return true;
        }
        if (message.path() != SessionPath) return false;
        if (message.interface() == Properties && message.member() == QLatin1String("Get") && args.size() == 2 &&
            args[1].toString() == QLatin1String("LockedHint")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(locked_))));
            return true;
        }
        if (message.member() == QLatin1String("SetLockedHint") && args.size() == 1) {
            connection.send(message.createReply());
            if (args[0].toBool() != locked_) {
                locked_ = args[0].toBool();
                QDBusMessage changed =
                    QDBusMessage::createSignal(SessionPath, Properties, QStringLiteral("PropertiesChanged"));
                changed << SessionInterface << QVariantMap{{QStringLiteral("LockedHint"), locked_}} << QStringList{};
                connection.send(changed);
            }
            return true;
        }
        return false;
    }

private:
    bool locked_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool logind = argc == 2 && std::strcmp(argv[1], "logind") == 0;
    if (!logind && !(argc == 2 && std::strcmp(argv[1], "screensaver") == 0)) {
        std::fprintf(stderr, "usage: miaulet_session_peer screensaver|logind\n");
        return 2;
    }
    ScreenSaver saver;
    Logind login1;
    const bool ok = logind
        ? bus.registerVirtualObject(Login1Path, &login1, QDBusConnection::SubPath) && bus.registerService(Login1)
        : bus.registerVirtualObject(SaverPath, &saver) && bus.registerService(SaverName);
    if (!ok) {
        std::fprintf(stderr, "cannot take its name on the bus\n");
        return 1;
    }
    return QCoreApplication::exec();
}
