// The pointer on GNOME's Wayland session, and the window in front there, from
// the program's shell extension. The extension tells only the connection that
// owns the program's bus name, once it called Watch() or WatchFront(): the
// answer, then a Moved signal addressed to it alone as the pointer moves,
// FrontChanged as the focus window goes in or out of full-screen or moves
// while in it, and Resized when the desktop's size changes.
// Only the shell's own connection is heard: whatever another client sends,
// under any name it may have taken, is dropped. Places and sizes are in the
// shell's logical units, which are X's pixels or not, as the shell scales X
// programs: their ratio to X's root maps one onto the other.
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusReply>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QStandardPaths>
#include <QVariantMap>

#include "platform/forms.h"
#include "platform/qt/DesktopPointer.h"

namespace qtshell {

namespace {

const QString ShellName = QStringLiteral("org.gnome.Shell");
const QString ExtensionName = QStringLiteral("example.miaulet.Pointer");
const QString ExtensionPath = QStringLiteral("/example/miaulet/Pointer");
const QString ExtensionInterface = QStringLiteral("example.miaulet.Pointer");
const QString ExtensionUuid = QStringLiteral("pointer@miaulet.example");
const QString ShellPath = QStringLiteral("/org/gnome/Shell");
const QString ExtensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
constexpr int CallTimeoutMs = 5000;
// The shell's states of an extension that it knows and that is not on.
constexpr int ExtensionDisabled = 2, ExtensionInitialized = 6;

// The unique name that owns name, or nothing.
QString OwnerOf(const QDBusConnection& bus, const QString& name) { return bus.interface()->serviceOwner(name).value(); }

class GnomePointer : public QObject, public PointerSource {
    Q_OBJECT
public:
    explicit GnomePointer(const QDBusConnection& bus)
        : bus_(bus), extension_(ExtensionName, bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        // Signals under the shell's name: QtDBus passes on only those that
        // its owner sent.
        bus_.connect(ShellName, ExtensionPath, ExtensionInterface, "Moved", this, SLOT(moved(int, int)));
        bus_.connect(ShellName, ExtensionPath, ExtensionInterface, "Resized", this, SLOT(resized(int, int)));
        // A shell that restarts, or the extension turned off and on again,
        // forgets whom it told: ask again.
        connect(&extension_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& now) {
                    if (!now.isEmpty()) watch();
                });
        watch();
    }

    // The shell lays the desktop out from (0, 0).
    std::optional<TPoint> Position() override
    {
        if (!last_) return std::nullopt;
        return FromLogical({0, 0, double(size_.width()), double(size_.height())}, QPointF(*last_));
    }

private slots:
    void moved(int x, int y) { last_ = QPoint(x, y); }
    void resized(int width, int height) { size_ = QSize(width, height); }

private:
    // Asks the shell itself to be told; the answer is where the pointer is
    // and how large the desktop is. It is not waited for: it comes in order
    // with the signals, and what came last stands.
    void watch()
    {
        auto* asked = new QDBusPendingCallWatcher(
            bus_.asyncCall(QDBusMessage::createMethodCall(ShellName, ExtensionPath, ExtensionInterface, "Watch")),
            this);
        connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<int, int, int, int> reply = *call;
            if (reply.isValid()) {
                last_ = QPoint(reply.argumentAt<0>(), reply.argumentAt<1>());
                size_ = QSize(reply.argumentAt<2>(), reply.argumentAt<3>());
            }
            call->deleteLater();
        });
    }

    QDBusConnection bus_;
    QDBusServiceWatcher extension_;
    std::optional<QPoint> last_;  // in the shell's logical units
    QSize size_;                  // the desktop's, in the same units
};

// The window in front, as the extension tells it: whether the focus window is
// full-screen, and then its place. The extension may come later (turned on
// after the start, or the shell restarted): it is asked whenever it appears,
// and while it is gone nothing is in front.
class GnomeFront : public QObject {
    Q_OBJECT
public:
    explicit GnomeFront(const QDBusConnection& bus)
        : bus_(bus), extension_(ExtensionName, bus, QDBusServiceWatcher::WatchForOwnerChange)
    {
        bus_.connect(ShellName, ExtensionPath, ExtensionInterface, "FrontChanged", this,
                     SLOT(changed(bool, int, int, int, int)));
        bus_.connect(ShellName, ExtensionPath, ExtensionInterface, "Resized", this, SLOT(resized(int, int)));
        connect(&extension_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& now) {
                    if (now.isEmpty()) {
                        front_ = Told{};
                        report();
                    } else {
                        watch();
                    }
                });
        if (OwnerOf(bus_, ExtensionName) == OwnerOf(bus_, ShellName)) watch();
    }

private slots:
    void changed(bool fullScreen, int x, int y, int width, int height)
    {
        front_ = Told{fullScreen, QRectF(x, y, width, height)};
        report();
    }

    void resized(int width, int height)
    {
        size_ = QSize(width, height);
        report();
    }

private:
    void watch()
    {
        if (!OwnProgramBusName(bus_)) return;
        auto* asked = new QDBusPendingCallWatcher(
            bus_.asyncCall(QDBusMessage::createMethodCall(ShellName, ExtensionPath, ExtensionInterface, "WatchFront")),
            this);
        connect(asked, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusMessage reply = call->reply();
            const QVariantList a = reply.arguments();
            if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("biiiiii")) {
                front_ = Told{a[0].toBool(), QRectF(a[1].toInt(), a[2].toInt(), a[3].toInt(), a[4].toInt())};
                size_ = QSize(a[5].toInt(), a[6].toInt());
                report();
            }
            call->deleteLater();
        });
    }

    void report()
    {
        // The shell lays the desktop out from (0, 0).
        const LogicalLayout desktop{0, 0, double(size_.width()), double(size_.height())};
        Application.FrontWindowChanged(FrontFromLogical(desktop, front_.fullScreen, front_.place));
    }

    QDBusConnection bus_;
    QDBusServiceWatcher extension_;
    struct Told {
        bool fullScreen = false;
        QRectF place;  // in the shell's logical units
    };
    Told front_;
    QSize size_;  // the desktop's, in the same units
};

}  // namespace

std::unique_ptr<QObject> WatchGnomeFront(bool& tells)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    tells = false;
    if (!bus.isConnected() || !bus.interface()) return nullptr;
    const QString shell = OwnerOf(bus, ShellName);
    if (shell.isEmpty()) return nullptr;
    tells = OwnerOf(bus, ExtensionName) == shell;
    return std::make_unique<GnomeFront>(bus);
}

bool OwnProgramBusName(QDBusConnection& bus)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (OwnerOf(bus, ProgramBusName) == bus.baseService()) return true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
        ProgramBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

// Why the extension is not on: the shell knows it and has it off; or knows
// it not, though it is installed (after the shell started, which looks at
// log-in); or it cannot be had here.
PointerOffer ExtensionMissing(const QDBusConnection& bus)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(ShellName, ShellPath, ExtensionsInterface, "GetExtensionInfo");
    ask.setArguments({ExtensionUuid});
    const QDBusReply<QVariantMap> info = bus.call(ask, QDBus::Block, CallTimeoutMs);
    if (!info.isValid()) return PointerOffer::HelperMissing;
    if (info.value().isEmpty()) {
        const QString installed = QStandardPaths::locate(
            QStandardPaths::GenericDataLocation, QStringLiteral("gnome-shell/extensions/%1/metadata.json").arg(ExtensionUuid));
        return installed.isEmpty() ? PointerOffer::HelperMissing : PointerOffer::HelperUnseen;
    }
    const int state = qRound(info.value().value(QStringLiteral("state")).toDouble());
    const bool changeable = info.value().value(QStringLiteral("canChange"), true).toBool();
    return (state == ExtensionDisabled || state == ExtensionInitialized) && changeable ? PointerOffer::HelperOff
                                                                                       : PointerOffer::HelperMissing;
}

bool EnableGnomeExtension()
{
    QDBusMessage enable = QDBusMessage::createMethodCall(ShellName, ShellPath, ExtensionsInterface, "EnableExtension");
    enable.setArguments({ExtensionUuid});
    const QDBusReply<bool> done = QDBusConnection::sessionBus().call(enable, QDBus::Block, CallTimeoutMs);
    return done.isValid() && done.value();
}

OpenedPointer OpenGnomePointer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return {};
    const QString shell = OwnerOf(bus, ShellName);
    if (shell.isEmpty()) return {};
    // The extension is on when the shell's own connection holds its name.
    if (OwnerOf(bus, ExtensionName) != shell) return {ExtensionMissing(bus), nullptr};
    // The extension tells only the owner of the program's name.
    if (!OwnProgramBusName(bus)) return {};
    return {PointerOffer::Opened, std::make_unique<GnomePointer>(bus)};
}

}  // namespace qtshell

#include "GnomePointer.moc"
