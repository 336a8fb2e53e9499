// The window in front on sway, from the session's IPC socket ($SWAYSOCK):
// the focused window's full-screen mode and place, as sway's window and
// workspace events tell them. Asked once at start, and again only when
// another workspace takes the focus.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

// sway's message types and the events subscribed to (its IPC's numbers).
constexpr std::uint32_t Subscribe = 2, GetTree = 4;
constexpr std::uint32_t WorkspaceEvent = 0x80000000u, WindowEvent = 0x80000003u;
constexpr char Magic[] = "i3-ipc";
constexpr std::size_t MagicSize = sizeof Magic - 1, HeaderSize = MagicSize + 8;
constexpr std::uint32_t MostMessage = 64u << 20;

// The node that has the focus, depth first.
std::optional<QJsonObject> Focused(const QJsonObject& node)
{
    if (node.value("focused").toBool()) return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(children).toArray())
            if (auto found = Focused(child.toObject())) return found;
    return std::nullopt;
}

QRectF RectOf(const QJsonObject& node)
{
    const QJsonObject r = node.value("rect").toObject();
    return {r.value("x").toDouble(), r.value("y").toDouble(), r.value("width").toDouble(),
            r.value("height").toDouble()};
}

class SwayFrontWindow final : public QObject {
public:
    explicit SwayFrontWindow(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { readable(); });
    }

    ~SwayFrontWindow() override
    {
        notifier_.setEnabled(false);
        ::close(fd_);
    }

    void send(std::uint32_t type, const QByteArray& payload);

private:
    void readable();
    void handle(std::uint32_t type, const QJsonObject& message);
    void report(const QJsonObject& container);

    int fd_;
    QSocketNotifier notifier_;
    QByteArray buffer_;
    LogicalLayout layout_{};  // sway's, in its logical units
};

void SwayFrontWindow::send(std::uint32_t type, const QByteArray& payload)
{
    QByteArray message(Magic, MagicSize);
    const auto size = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&size), 4).append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    // Small and local: written whole, or the socket is gone and nothing more is heard.
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n =
            ::send(fd_, message.constData() + sent, static_cast<std::size_t>(message.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
    }
}

void SwayFrontWindow::readable()
{
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n <= 0) {
        // sway went away: nothing is in front any longer, and nothing is heard.
        if (n == 0) {
            notifier_.setEnabled(false);
            Application.FrontWindowChanged({});
        }
        return;
    }
    buffer_.append(chunk, n);
    while (static_cast<std::size_t>(buffer_.size()) >= HeaderSize) {
        std::uint32_t size = 0, type = 0;
        std::memcpy(&size, buffer_.constData() + MagicSize, 4);
        std::memcpy(&type, buffer_.constData() + MagicSize + 4, 4);
        if (size > MostMessage) {
            // No answer of sway's is that large: what follows cannot be read.
            notifier_.setEnabled(false);
            return;
        }
        if (static_cast<std::size_t>(buffer_.size()) < HeaderSize + size) return;
        const QJsonDocument doc = QJsonDocument::fromJson(buffer_.mid(HeaderSize, size));
        buffer_.remove(0, static_cast<qsizetype>(HeaderSize + size));
        if (doc.isObject()) handle(type, doc.object());
    }
}

void SwayFrontWindow::handle(std::uint32_t type, const QJsonObject& message)
{
    const QString change = message.value("change").toString();
    if (type == GetTree) {
        const QRectF all = RectOf(message);
        layout_ = {all.x(), all.y(), all.width(), all.height()};
        report(Focused(message).value_or(QJsonObject{}));
    } else if (type == WorkspaceEvent && change == "focus") {
        // The window in front is the one the workspace's focus is on.
        send(GetTree, {});
    } else if (type == WindowEvent) {
        const QJsonObject container = message.value("container").toObject();
        if (change == "focus")
            report(container);
        else if (container.value("focused").toBool())
            report(change == "close" ? QJsonObject{} : container);
    }
}

void SwayFrontWindow::report(const QJsonObject& container)
{
    const QString type = container.value("type").toString();
    const bool fullScreen = (type == "con" || type == "floating_con") && container.value("fullscreen_mode").toInt();
    Application.FrontWindowChanged(FrontFromLogical(layout_, fullScreen, RectOf(container)));
}

}  // namespace

std::unique_ptr<QObject> WatchSwayFront(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto front = std::make_unique<SwayFrontWindow>(fd);
    front->send(Subscribe, R"(["window","workspace"])");
    // Asked after the events were: no change is missed between.
    front->send(GetTree, {});
    return front;
}

}  // namespace qtshell
