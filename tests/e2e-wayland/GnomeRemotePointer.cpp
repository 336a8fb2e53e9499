// A pointer for a headless GNOME Shell, which has no input device of its own:
// one remote desktop session of mutter's, held for this process's lifetime, and
// what mutter's virtual pointer does is told through it. Commands come a line
// each through the FIFO named on the command line:
//   to X Y   the pointer to (X, Y) of the screen, by way of its top-left corner
//   by DX DY the pointer moved by (DX, DY)
//   click    the left button pressed and released
//   escape   the Escape key pressed and released (it closes the overview,
//            where the shell starts)
//   f11      the F11 key pressed and released (the session binds it to
//            turning the focus window's full-screen on and off)
// and, as a client that the extension should not serve and the program
// should not believe:
//   watch    asks the extension to be told, and prints "watch: " and its answer
//   own NAME takes NAME on the bus, and prints "own: " and whether it did
//   forge X Y sends a Moved(X, Y) as the extension's, to all and to the
//            program's name
// and each is acknowledged on stdout with "done N", N counting from 1. Before
// the first, "ready" tells that the session runs. Every Moved signal that
// reaches this client is printed as "moved X Y". The session bus is
// DBUS_SESSION_BUS_ADDRESS's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

namespace {

constexpr const char* Mutter = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* SessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* ExtensionPath = "/example/miaulet/Pointer";
constexpr const char* ExtensionInterface = "example.miaulet.Pointer";
constexpr int MostPerStep = 50;  // the longest motion at once, as a quick hand moves a mouse
constexpr int LeftButton = 272;  // BTN_LEFT
constexpr uint Escape = 0xff1b;  // the keysyms
constexpr uint F11 = 0xffc8;

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

class Pointer : public QObject {
    Q_OBJECT
public:
    explicit Pointer(QDBusConnection bus) : bus_(std::move(bus)) {}

    void Open()
    {
        QElapsedTimer waited;
        waited.start();
        while (!bus_.interface()->isServiceRegistered(Mutter).value()) {
            if (waited.elapsed() > 60000) Fail("no remote desktop service on the bus");
            QThread::msleep(50);
        }
        const QDBusReply<QDBusObjectPath> made = bus_.call(
            QDBusMessage::createMethodCall(Mutter, "/org/gnome/Mutter/RemoteDesktop", Mutter, "CreateSession"));
        if (!made.isValid()) Fail("CreateSession: " + made.error().message().toStdString());
        session_ = made.value().path();
        bus_.connect(Mutter, session_, SessionInterface, "Closed", this, SLOT(closed()));
        bus_.connect("", ExtensionPath, ExtensionInterface, "Moved", this, SLOT(moved(int, int)));
        call("Start", {});
    }

    void Run(const std::string& line)
    {
        int a = 0, b = 0;
        if (std::sscanf(line.c_str(), "to %d %d", &a, &b) == 2) {
            corner();
            by(a, b);
        } else if (std::sscanf(line.c_str(), "by %d %d", &a, &b) == 2) {
            by(a, b);
        } else if (line == "click") {
            call("NotifyPointerButton", {LeftButton, true});
            call("NotifyPointerButton", {LeftButton, false});
        } else if (line == "escape" || line == "f11") {
            const uint key = line == "escape" ? Escape : F11;
            call("NotifyKeyboardKeysym", {key, true});
            call("NotifyKeyboardKeysym", {key, false});
        } else if (line == "watch") {
            const QDBusMessage reply = bus_.call(
                QDBusMessage::createMethodCall("org.gnome.Shell", ExtensionPath, ExtensionInterface, "Watch"));
            std::string told;
            for (const QVariant& v : reply.arguments())
                told += " " + v.toString().toStdString();
            Say("watch: " + (reply.type() == QDBusMessage::ErrorMessage ? reply.errorName().toStdString() : told));
        } else if (line.rfind("own ", 0) == 0) {
            const auto owned = bus_.interface()->registerService(QString::fromStdString(line.substr(4)));
            Say(std::string("own: ") + (owned.value() == QDBusConnectionInterface::ServiceRegistered ? "yes" : "no"));
        } else if (std::sscanf(line.c_str(), "forge %d %d", &a, &b) == 2) {
            for (const char* to : {"", "example.miaulet.Miaulet"}) {
                QDBusMessage m = *to ? QDBusMessage::createTargetedSignal(to, ExtensionPath, ExtensionInterface, "Moved")
                                     : QDBusMessage::createSignal(ExtensionPath, ExtensionInterface, "Moved");
                m.setArguments({a, b});
                bus_.send(m);
            }
        } else {
            Fail("unknown command: " + line);
        }
        Say("done " + std::to_string(++done_));
    }

private slots:
    void closed() { Fail("the remote desktop session was closed"); }
    void moved(int x, int y) { Say("moved " + std::to_string(x) + " " + std::to_string(y)); }

private:
    // Past the screen's edge mutter stops the pointer there: 100 steps up and
    // left reach the top-left corner of any screen these tests make.
    void corner()
    {
        for (int i = 0; i < 100; ++i)
            call("NotifyPointerMotionRelative", {-double(MostPerStep), -double(MostPerStep)});
    }

    void by(int dx, int dy)
    {
        while (dx || dy) {
            const int sx = std::clamp(dx, -MostPerStep, MostPerStep), sy = std::clamp(dy, -MostPerStep, MostPerStep);
            call("NotifyPointerMotionRelative", {double(sx), double(sy)});
            dx -= sx;
            dy -= sy;
        }
    }

    void call(const char* method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(Mutter, session_, SessionInterface, method);
        m.setArguments(args);
        const QDBusMessage reply = bus_.call(m);
        if (reply.type() == QDBusMessage::ErrorMessage)
            Fail(std::string(method) + ": " + reply.errorMessage().toStdString());
    }

    QDBusConnection bus_;
    QString session_;
    int done_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) Fail("usage: " + std::string(argv[0]) + " COMMAND-FIFO");
    // Open for writing too, so that the FIFO never reads as ended between the test's writes.
    const int fifo = ::open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) Fail(std::string("cannot open ") + argv[1]);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) Fail("no session bus: " + bus.lastError().message().toStdString());

    Pointer pointer(bus);
    pointer.Open();
    std::string pending;
    QSocketNotifier commands(fifo, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(fifo, buffer, sizeof buffer)) > 0;)
            pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            pointer.Run(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    });
    Say("ready");
    return app.exec();
}

#include "GnomeRemotePointer.moc"
