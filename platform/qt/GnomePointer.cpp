// The pointer on GNOME's Wayland session, and the window in front there, from
// the program's shell extension. The extension tells only the connection that
// owns the program's bus name, once it called Watch() or WatchFront(): the
// answer, then a Moved signal addressed to it alone as the pointer moves,
// FrontChanged as the focus window goes in or out of full-screen or moves
// while in it, and Resized when the desktop's size changes.
// Only the shell's own connection is heard (see Hear). Places and sizes are in
// the shell's logical units, which are X's pixels or not, as the shell scales
// X programs: their ratio to X's root maps one onto the other.
#include <optional>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QStandardPaths>
#include <QVariantMap>

#include "platform/forms.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionBus.h"

namespace qtshell {

namespace {

const QString ShellName = QStringLiteral("org.gnome.Shell");
const QString ExtensionName = QStringLiteral("example.miaulet.Pointer");
const QString ExtensionPath = QStringLiteral("/example/miaulet/Pointer");
const QString ExtensionInterface = QStringLiteral("example.miaulet.Pointer");
const QString ExtensionUuid = QStringLiteral("pointer@miaulet.example");
const QString ShellPath = QStringLiteral("/org/gnome/Shell");
const QString ExtensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
// The shell's states of an extension that it knows and that is not on.
constexpr int ExtensionDisabled = 2, ExtensionInitialized = 6;

// The program's own name on the session bus, which the extension tells the
// pointer to; owned from the first that needs it until the program ends.
// True when the program owns it, now or from before (the bus says so too).
bool OwnProgramBusName(const QDBusConnection& bus)
{
    const QString name = QStringLiteral("example.miaulet.Miaulet");
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

// The extension is on when the shell's own connection holds its name.
bool ExtensionOn(const QDBusConnection& bus)
{
    const QString shell = OwnerOf(bus, ShellName);
    return !shell.isEmpty() && OwnerOf(bus, ExtensionName) == shell;
}

// What both of the extension's listeners share: the desktop's size as it
// tells it, and asking it again whenever it appears (a shell that restarts,
// or the extension turned off and on again, forgets whom it told).
class ExtensionListener : public QObject {
protected:
    explicit ExtensionListener(const QDBusConnection& bus) : bus_(bus)
    {
        hear("Resized", "ii", [this](const QVariantList& a) {
            size_ = QSize(a[0].toInt(), a[1].toInt());
            told();
        });
        WatchOwner(bus_, ExtensionName, this, [this](const QString& now) { now.isEmpty() ? gone() : watch(); });
    }

    virtual void watch() = 0;
    virtual void gone() {}
    virtual void told() {}

    void hear(const char* signal, const char* signature, std::function<void(const QVariantList&)> heard)
    {
        Hear(bus_, ShellName, ExtensionPath, ExtensionInterface, signal, signature, this, std::move(heard));
    }

    // Asks the shell itself to be told. The answer is not waited for: it
    // comes in order with the signals, and what came last stands.
    void ask(const char* method, const char* signature, std::function<void(const QVariantList&)> answer)
    {
        Ask(bus_, MethodCall(ShellName, ExtensionPath, ExtensionInterface, method), this,
            [signature, answer = std::move(answer)](const QDBusMessage& reply) {
                if (Replied(reply) && reply.signature() == QLatin1String(signature)) answer(reply.arguments());
            });
    }

    // The shell lays the desktop out from (0, 0).
    LogicalLayout desktop() const { return {0, 0, double(size_.width()), double(size_.height())}; }

    QDBusConnection bus_;
    QSize size_;  // the desktop's, in the shell's logical units
};

class GnomePointer final : public ExtensionListener, public PointerSource {
public:
    explicit GnomePointer(const QDBusConnection& bus) : ExtensionListener(bus)
    {
        hear("Moved", "ii", [this](const QVariantList& a) { last_ = QPointF(a[0].toInt(), a[1].toInt()); });
        watch();
    }

    std::optional<TPoint> Position() override
    {
        if (!last_) return std::nullopt;
        return FromLogical(desktop(), *last_);
    }

private:
    // The answer is where the pointer is and how large the desktop is.
    void watch() override
    {
        ask("Watch", "iiii", [this](const QVariantList& a) {
            last_ = QPointF(a[0].toInt(), a[1].toInt());
            size_ = QSize(a[2].toInt(), a[3].toInt());
        });
    }

    std::optional<QPointF> last_;  // in the shell's logical units
};

// The window in front, as the extension tells it: whether the focus window is
// full-screen, and then its place. The extension may come later (turned on
// after the start, or the shell restarted): it is asked whenever it appears,
// and while it is gone nothing is in front.
class GnomeFront final : public ExtensionListener {
public:
    explicit GnomeFront(const QDBusConnection& bus) : ExtensionListener(bus)
    {
        hear("FrontChanged", "biiii", [this](const QVariantList& a) { take(a); });
        if (ExtensionOn(bus_)) watch();
    }

private:
    void watch() override
    {
        if (!OwnProgramBusName(bus_)) return;
        ask("WatchFront", "biiiiii", [this](const QVariantList& a) {
            size_ = QSize(a[5].toInt(), a[6].toInt());
            take(a);
        });
    }

    void gone() override { take({false, 0, 0, 0, 0}); }

    // Whether the window in front is full-screen, then its place.
    void take(const QVariantList& a)
    {
        fullScreen_ = a[0].toBool();
        place_ = QRectF(a[1].toInt(), a[2].toInt(), a[3].toInt(), a[4].toInt());
        told();
    }

    void told() override { Application.FrontWindowChanged(FrontFromLogical(desktop(), fullScreen_, place_)); }

    bool fullScreen_ = false;
    QRectF place_;  // in the shell's logical units
};

}  // namespace

std::unique_ptr<QObject> WatchGnomeFront(bool& tells)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    tells = ExtensionOn(bus);
    if (OwnerOf(bus, ShellName).isEmpty()) return nullptr;
    return std::make_unique<GnomeFront>(bus);
}

// Why the extension is not on: the shell knows it and has it off; or knows
// it not, though it is installed (after the shell started, which looks at
// log-in); or it cannot be had here.
PointerOffer ExtensionMissing(const QDBusConnection& bus)
{
    const QDBusReply<QVariantMap> info =
        bus.call(MethodCall(ShellName, ShellPath, ExtensionsInterface, "GetExtensionInfo", {ExtensionUuid}),
                 QDBus::Block, CallTimeoutMs);
    if (!info.isValid()) return PointerOffer::HelperMissing;
    const int state = qRound(info.value().value(QStringLiteral("state")).toDouble());
    const QString metadata = QStringLiteral("gnome-shell/extensions/%1/metadata.json").arg(ExtensionUuid);
    return MissingHelperOffer({.Known = !info.value().isEmpty(),
                               .Off = state == ExtensionDisabled || state == ExtensionInitialized,
                               .Changeable = info.value().value(QStringLiteral("canChange"), true).toBool(),
                               .Installed =
                                   !QStandardPaths::locate(QStandardPaths::GenericDataLocation, metadata).isEmpty()});
}

bool EnableGnomeExtension()
{
    const QDBusReply<bool> done = QDBusConnection::sessionBus().call(
        MethodCall(ShellName, ShellPath, ExtensionsInterface, "EnableExtension", {ExtensionUuid}), QDBus::Block,
        CallTimeoutMs);
    return done.isValid() && done.value();
}

OpenedPointer OpenGnomePointer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (OwnerOf(bus, ShellName).isEmpty()) return {};
    if (!ExtensionOn(bus)) return {ExtensionMissing(bus), nullptr};
    // The extension tells only the owner of the program's name.
    if (!OwnProgramBusName(bus)) return {};
    return {PointerOffer::Opened, std::make_unique<GnomePointer>(bus)};
}

}  // namespace qtshell
