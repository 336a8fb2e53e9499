// The pointer on KDE Plasma's Wayland session, from a KWin script.
//
// KWin sees the pointer everywhere; a script of ours, run inside it, pushes
// its place to an object on the program's own session-bus connection. The
// script is loaded under a fixed plugin name, so that a start replaces one
// that a crashed copy left behind; it goes when the program ends, and on its
// own when the program's connection is gone. Where the window in front is
// watched, the script also pushes the active window's full-screen state and
// place; that goes with the script, and comes back with it.
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRectF>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

#include "kwin-pointer-script.h"
#include "platform/forms.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/SessionBus.h"

namespace qtshell {

namespace {

const QString KWin = QStringLiteral("org.kde.KWin");
const QString ScriptingPath = QStringLiteral("/Scripting");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString ScriptInterface = QStringLiteral("org.kde.kwin.Script");
const QString PluginName = QStringLiteral("miaulet-pointer");
const QString ListenerPath = QStringLiteral("/example/miaulet/PointerListener");
const QString ListenerInterface = QStringLiteral("example.miaulet.PointerListener");
constexpr int UnloadTimeoutMs = 1000;  // at exit: the script goes on its own anyway
constexpr int FirstPushMs = 1000;
constexpr int CheckTimeoutMs = 1000;  // a busy KWin is not taken for one without the script
constexpr int RecentPushMs = 1000;

// A call to KWin's scripting.
QDBusMessage CallScripting(const QDBusConnection& bus, const QString& method, const QVariantList& args = {},
                           int timeoutMs = CallTimeoutMs)
{
    return bus.call(MethodCall(KWin, ScriptingPath, ScriptingInterface, method, args), QDBus::Block, timeoutMs);
}

// The window in front is wanted from the script (WatchKWinFront).
bool FrontWanted = false;

// A JavaScript string literal of s (bus names and paths: no quotes, no backslashes).
QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Takes the pushes on the program's own connection. Only KWin's connection is
// listened to; every push is answered, which tells the script the program lives.
class KWinPointerSource final : public QDBusVirtualObject, public PointerSource {
public:
    KWinPointerSource(QDBusConnection bus, QString kwinOwner) : bus_(std::move(bus)), kwin_(std::move(kwinOwner)) {}

    ~KWinPointerSource() override
    {
        // What the script told of the window in front holds no longer.
        if (fullScreen_) Application.FrontWindowChanged({});
        if (loaded_) CallScripting(bus_, "unloadScript", {PluginName}, UnloadTimeoutMs);
        bus_.unregisterObject(ListenerPath);
        if (!file_.isEmpty()) QFile::remove(file_);
    }

    bool Listen() { return bus_.registerVirtualObject(ListenerPath, this); }

    // A running script pushes the place at once. KWin numbers a script by how
    // many are loaded, so after an unload ours may share its number, and its
    // object, with another: then `run` went to that one. KWin's own `start`
    // runs every script loaded and not yet running, ours among them.
    void RunIfSilent()
    {
        QTimer::singleShot(FirstPushMs, this, [this] {
            if (!lastPush_.isValid()) CallScripting(bus_, "start");
        });
    }

    // Writes the script with the names it needs above it, loads it (after
    // unloading any script of the same name) and runs it.
    bool Load()
    {
        // One name per session bus: a start replaces the file that a crashed
        // copy left, and none is made where another's may be.
        const QString busId =
            FirstOf(bus_.interface()->call(QStringLiteral("GetId"))).value_or(QStringLiteral("session")).toString();
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString path = QDir(runtime.isEmpty() ? QDir::tempPath() : runtime)
                                 .filePath(QStringLiteral("miaulet-pointer-%1.js").arg(busId));
        QFile::remove(path);
        QFile out(path);
        // Made anew, so that no link of another's is followed; the user's alone.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
        file_ = path;
        const QString head =
            QStringLiteral("var listener = { service: %1, path: %2, iface: %3, plugin: %4, front: %5 };\n")
                .arg(Quoted(bus_.baseService()), Quoted(ListenerPath), Quoted(ListenerInterface), Quoted(PluginName),
                     FrontWanted ? QStringLiteral("true") : QStringLiteral("false"));
        const QByteArray text = head.toUtf8() + KWinPointerScript;
        if (out.write(text) != text.size() || !out.flush()) return false;

        // An unloaded script goes only once KWin's loop comes round, and
        // until then its name is taken: try again for a while.
        int id = -1;
        for (int tries = 0; tries < 40 && id < 0; ++tries) {
            if (tries) QThread::msleep(50);
            if (!Replied(CallScripting(bus_, "unloadScript", {PluginName}))) return false;
            const auto loaded = FirstOf(CallScripting(bus_, "loadScript", {file_, PluginName}));
            if (!loaded) return false;
            id = loaded->toInt();
        }
        if (id < 0) return false;
        loaded_ = true;
        // KWin 6 puts a script's object under /Scripting, 5.27 at the root.
        for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
            const QDBusMessage reply =
                bus_.call(MethodCall(KWin, path, ScriptInterface, "run"), QDBus::Block, CallTimeoutMs);
            if (Replied(reply)) return true;
            if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownObject") &&
                reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                break;
        }
        return false;
    }

    std::optional<TPoint> Position() override
    {
        if (!at_) return std::nullopt;
        return FromLogical(desktop_, *at_);
    }

    // Another client may unload the script. A push a moment ago shows that
    // it runs (a moving pointer is pushed every 125 ms): then nothing is
    // asked, and only a pointer at rest costs a call, one an ask.
    bool MayGo() const override { return true; }
    bool HelperGone() override
    {
        if (lastPush_.isValid() && !lastPush_.hasExpired(RecentPushMs)) return false;
        const auto loaded = FirstOf(CallScripting(bus_, "isScriptLoaded", {PluginName}, CheckTimeoutMs));
        return loaded && !loaded->toBool();
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
                   R"(<interface name="%1"><method name="Moved">)"
                   R"(<arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>)"
                   R"(<arg name="left" type="i" direction="in"/><arg name="top" type="i" direction="in"/>)"
                   R"(<arg name="width" type="i" direction="in"/><arg name="height" type="i" direction="in"/>)"
                   R"(</method><method name="Front"><arg name="fullScreen" type="b" direction="in"/>)"
                   R"(<arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>)"
                   R"(<arg name="width" type="i" direction="in"/><arg name="height" type="i" direction="in"/>)"
                   R"(</method></interface>)")
            .arg(ListenerInterface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const bool moved = message.member() == QLatin1String("Moved");
        if (message.interface() != ListenerInterface || (!moved && message.member() != QLatin1String("Front")))
            return false;
        // Moved: the place, then the bounds of all screens, in KWin's logical
        // units. Front: whether the active window is full-screen, then its
        // place in the same units. Whole numbers come as int32, fractions as
        // doubles: either is taken.
        const QVariantList args = message.arguments();
        const int first = moved ? 0 : 1, count = moved ? 6 : 5;
        double v[6] = {};
        bool ok = args.size() == count && (moved || args[0].metaType() == QMetaType::fromType<bool>());
        for (int i = first; ok && i < count; ++i)
            v[i] = args[i].toDouble(&ok);
        if (message.service() != kwin_ || !ok) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("not taken")));
            return true;
        }
        if (moved) {
            at_ = QPointF(v[0], v[1]);
            desktop_ = {v[2], v[3], v[4], v[5]};
            lastPush_.start();
        } else {
            fullScreen_ = args[0].toBool();
            place_ = QRectF(v[1], v[2], v[3], v[4]);
        }
        // Where the screens changed, the window in front lies elsewhere on X's
        // root; the same window told again changes nothing.
        Application.FrontWindowChanged(FrontFromLogical(desktop_, fullScreen_, place_));
        connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection bus_;
    QString kwin_;  // the unique name of KWin's connection
    QString file_;  // the script as KWin reads it
    bool loaded_ = false;
    std::optional<QPointF> at_;  // in KWin's logical units
    LogicalLayout desktop_;      // what they span
    QElapsedTimer lastPush_;     // since the last push; invalid until the first
    bool fullScreen_ = false;    // the window in front
    QRectF place_;               // its place, in KWin's logical units
};

}  // namespace

bool WatchKWinFront()
{
    FrontWanted = true;
    return !OwnerOf(QDBusConnection::sessionBus(), KWin).isEmpty();
}

OpenedPointer OpenKWinPointer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString owner = OwnerOf(bus, KWin);
    if (owner.isEmpty()) return {};
    // KWin's scripting, asked without changing anything.
    if (!Replied(CallScripting(bus, "isScriptLoaded", {PluginName}))) return {};

    auto source = std::make_unique<KWinPointerSource>(bus, owner);
    if (!source->Listen() || !source->Load()) return {};
    source->RunIfSilent();
    return {PointerOffer::Opened, std::move(source)};
}

}  // namespace qtshell
