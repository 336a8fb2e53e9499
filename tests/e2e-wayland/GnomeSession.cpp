#include "GnomeSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WaitFor.h"

namespace gnome {

namespace {

// The extension's directory, its entry in enabled-extensions and the argument of the enabling and
// disabling calls all use this id, and the shell finds an extension by it, so the three have to
// agree.
constexpr const char* Uuid = "pointer@miaulet.example";

// A bus that any user of this machine may use: the shell's user, and the tests'
// own when they run as root. Only what the session puts in its services folder
// is started on demand (the shell's own notification service): the services a
// desktop's bus would start are not the shell's, and would outlive it.
std::string BusConfig(const std::string& type, const std::filesystem::path& socket,
                      const std::filesystem::path& services)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" +
        type +
        "</type>\n"
        "  <listen>unix:path=" +
        socket.string() +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" +
        services.string() +
        "</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow user=\"*\"/>\n"
        "    <allow own=\"*\"/>\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
}

// The argument list of a process, or nothing once it is gone.
std::vector<std::string> CommandLine(const std::string& pid)
{
    // The kernel ends each argument with a NUL, so splitting at NULs keeps arguments that hold
    // spaces or are empty.
    std::vector<std::string> args;
    std::istringstream in(ReadBytes("/proc/" + pid + "/cmdline"));
    for (std::string a; std::getline(in, a, '\0');)
        args.push_back(a);
    return args;
}

// The children of a process, by their ids.
std::vector<std::string> Children(pid_t pid)
{
    // The kernel keeps this list per thread. The thread whose id equals the process id is the main
    // one, so a child forked by another thread is not listed.
    const std::string p = std::to_string(pid);
    std::istringstream in(ReadBytes("/proc/" + p + "/task/" + p + "/children"));
    std::vector<std::string> ids;
    for (std::string id; in >> id;)
        ids.push_back(id);
    return ids;
}

// The child of parent whose program's name is name; 0 when there is none.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    // Only the last part of the path is compared: /usr/bin/gnome-shell matches gnome-shell. A
    // child that ended since the list was read has no arguments and is passed over.
    for (const std::string& id : Children(parent)) {
        const auto args = CommandLine(id);
        if (!args.empty() && std::filesystem::path(args[0]).filename() == name) return std::stoi(id);
    }
    return 0;
}

}  // namespace

Session::Session(const std::filesystem::path& dir, const Setup& setup) : dir_(dir)
{
    try {
        start(setup);
    } catch (...) {
        stop();
        throw;
    }
}

Session::~Session() { stop(); }

// The monitor's scale, as mutter reads it at start.
std::string MonitorsXml(const Setup& setup)
{
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", setup.scale);
    return "<monitors version=\"2\">\n  <configuration>\n    <logicalmonitor>\n      <x>0</x>\n      <y>0</y>\n"
           "      <scale>" +
        std::string(scale) +
        "</scale>\n      <primary>yes</primary>\n      <monitor>\n        <monitorspec>\n"
        "          <connector>Meta-0</connector>\n          <vendor>MetaVendor</vendor>\n"
        "          <product>MetaVirtualMonitor</product>\n          <serial>0x00</serial>\n        </monitorspec>\n"
        "        <mode>\n          <width>" +
        std::to_string(setup.width) + "</width>\n          <height>" + std::to_string(setup.height) +
        "</height>\n          <rate>60.000</rate>\n        </mode>\n      </monitor>\n    </logicalmonitor>\n"
        "  </configuration>\n</monitors>\n";
}

void Session::start(const Setup& setup)
{
    const auto home = dir_ / "home";
    std::filesystem::create_directories(Runtime());
    std::filesystem::permissions(Runtime(), std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home / "config" / "glib-2.0" / "settings");
    std::filesystem::create_directories(home / "data" / "gnome-shell");
    std::filesystem::create_directories(dir_ / "services");
    // The shell's own notification service, which it starts on its bus.
    const std::filesystem::path notifications = "/usr/share/dbus-1/services/org.gnome.Shell.Notifications.service";
    if (setup.notifications && std::filesystem::exists(notifications))
        std::filesystem::copy_file(notifications, dir_ / "services" / notifications.filename());
    if (setup.extensionInstalled) InstallExtension();
    std::string features;
    if (!setup.mutterFeatures.empty()) {
        features = "[org/gnome/mutter]\nexperimental-features=[";
        for (std::size_t i = 0; i < setup.mutterFeatures.size(); ++i)
            features += (i ? ", '" : "'") + setup.mutterFeatures[i] + "'";
        features += "]\n";
    }
    // The shell tells once per user that it cannot lock the screen (there is
    // no display manager): told before, so that no banner of it lies over the
    // top of the screen.
    WriteBytes(home / "data" / "gnome-shell" / "lock-warning-shown", "");
    // No hot corner: a pointer passing the top-left corner would open the
    // overview. F11 turns the focus window's full-screen on and off, as in
    // most programs (mutter binds no key to it by default).
    WriteBytes(home / "config" / "glib-2.0" / "settings" / "keyfile",
               std::string("[org/gnome/shell]\nenabled-extensions=[") +
                   (setup.extensionOn ? "'" + std::string(Uuid) + "'" : "") +
                   "]\n[org/gnome/desktop/interface]\nenable-hot-corners=false\n"
                   "[org/gnome/desktop/wm/keybindings]\ntoggle-fullscreen=['F11']\n" +
                   features);
    if (setup.scale != 1) WriteBytes(home / "config" / "monitors.xml", MonitorsXml(setup));
    WriteBytes(dir_ / "system.conf", BusConfig("system", dir_ / "system-bus", dir_ / "services"));
    WriteBytes(dir_ / "session.conf", BusConfig("session", dir_ / "session-bus", dir_ / "services"));
    unprivileged::Give(dir_);
    // Xwayland's socket goes into X's folder for them, which a system makes at
    // boot, open to every user; a fresh root may have none, or one that a shell
    // made for itself alone (mutter 48 then refuses it): made as a system would.
    const std::filesystem::path xSockets = "/tmp/.X11-unix";
    std::error_code ignored;
    std::filesystem::create_directory(xSockets, ignored);
    const auto open = std::filesystem::perms::all | std::filesystem::perms::sticky_bit;
    if (std::filesystem::status(xSockets, ignored).permissions() != open)
        std::filesystem::permissions(xSockets, open, ignored);

    systemBus_ = std::make_unique<Process>(unprivileged::As({"dbus-daemon", "--nofork",
                                                             "--config-file=" + (dir_ / "system.conf").string()}));
    if (!WaitFor([&] { return std::filesystem::exists(dir_ / "system-bus"); }, 20s))
        throw std::runtime_error("the system bus did not start: " + systemBus_->Stderr());

    shell_ = std::make_unique<Process>(
        unprivileged::As({"dbus-run-session", "--config-file=" + (dir_ / "session.conf").string(), "--", "gnome-shell",
                          "--headless", "--wayland", "--virtual-monitor",
                          std::to_string(setup.width) + "x" + std::to_string(setup.height)}),
        Process::Env{{"HOME", home.string()},
                     {"XDG_RUNTIME_DIR", Runtime().string()},
                     {"XDG_CONFIG_HOME", (home / "config").string()},
                     {"XDG_DATA_HOME", (home / "data").string()},
                     {"XDG_CACHE_HOME", (home / "cache").string()},
                     {"GSETTINGS_BACKEND", "keyfile"},
                     {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "system-bus").string()},
                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                     {"NO_AT_BRIDGE", "1"},
                     {"DISPLAY", std::nullopt},
                     {"XAUTHORITY", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"WAYLAND_SOCKET", std::nullopt},
                     {"XDG_SESSION_TYPE", std::nullopt}});

    // The shell chooses its displays and says which; extensions are on once it
    // has started.
    const bool up = WaitFor(
        [&] {
            const std::string log = Log();
            std::smatch x, w;
            if (!std::regex_search(log, x, std::regex("Using public X11 display (:[0-9]+)")) ||
                !std::regex_search(log, w, std::regex("Using Wayland display name '([^']+)'")) ||
                log.find("GNOME Shell started at") == std::string::npos)
                return false;
            xDisplay_ = x[1];
            wayland_ = w[1];
            return true;
        },
        90s, 50ms);
    if (!up) throw std::runtime_error("the shell did not start\n" + Log());
    // Xwayland's authority file is the one the shell gave it.
    const bool authority = WaitFor(
        [&] {
            const pid_t shell = ChildNamed(shell_->Pid(), "gnome-shell");
            const pid_t xwayland = shell ? ChildNamed(shell, "Xwayland") : 0;
            if (!xwayland) return false;
            const auto args = CommandLine(std::to_string(xwayland));
            for (std::size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == "-auth") xauthority_ = args[i + 1];
            return !xauthority_.empty();
        },
        30s, 50ms);
    if (!authority) throw std::runtime_error("no Xwayland with an authority file under the shell\n" + Log());
}

void Session::stop()
{
    // dbus-run-session ends its bus once the shell ends.
    if (shell_) {
        // The signal goes to the shell and not to its parent, which has to outlive it to end the
        // bus. After a start that failed before the shell was made, shell_ is null and this part
        // is skipped.
        if (const pid_t shell = ChildNamed(shell_->Pid(), "gnome-shell")) ::kill(shell, SIGTERM);
        if (!shell_->Wait(30s)) std::fprintf(stderr, "the shell did not end on SIGTERM\n%s", Log().c_str());
    }
    // The shell goes before the system bus it uses, and only after the message above, since Log()
    // reads from shell_.
    shell_.reset();
    systemBus_.reset();
}

void Session::InstallExtension() const
{
    const auto extension = dir_ / "home" / "data" / "gnome-shell" / "extensions" / Uuid;
    std::filesystem::create_directories(extension);
    for (const char* file : {"extension.js", "metadata.json"})
        std::filesystem::copy_file(std::filesystem::path(MIAULET_GNOME_EXTENSION_DIR) / file, extension / file);
    unprivileged::Give(dir_ / "home" / "data");
}

Process::Env Session::ClientEnv() const
{
    // The Wayland name is looked up inside XDG_RUNTIME_DIR, so the two belong together. DISPLAY
    // has no value here, so that a client comes in through Wayland and not through Xwayland.
    return {{"XDG_RUNTIME_DIR", Runtime().string()},
            {"WAYLAND_DISPLAY", wayland_},
            {"DISPLAY", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", BusAddress()}};
}

// Needs shell_ to exist, so start() calls it only after making the shell.
std::string Session::Log() const { return "the shell's output:\n" + shell_->Stdout() + shell_->Stderr(); }

std::string Session::OwnerOf(const std::string& name) const
{
    Process ask({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.GetNameOwner", "string:" + name},
                Process::Env{{"DBUS_SESSION_BUS_ADDRESS", BusAddress()}});
    std::smatch owner;
    const std::string out = ask.Wait(20s) == 0 ? ask.Stdout() : "";
    return std::regex_search(out, owner, std::regex("string \"([^\"]+)\"")) ? owner[1].str() : "";
}

bool Session::extensions(const std::string& method) const
{
    // The answer tells that the shell accepted the call. The extension's own bus name may come or
    // go later, so a caller that depends on it polls NameOwned().
    Process ask({"dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell", "/org/gnome/Shell",
                 "org.gnome.Shell.Extensions." + method, std::string("string:") + Uuid},
                Process::Env{{"DBUS_SESSION_BUS_ADDRESS", BusAddress()}});
    return ask.Wait(20s) == 0 && ask.Stdout().find("boolean true") != std::string::npos;
}

RemotePointer::RemotePointer(const Session& session, const std::filesystem::path& dir) : fifo_(dir / "pointer-commands")
{
    // Fails when the file exists already, so a directory serves one RemotePointer.
    if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo_.string());
    helper_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_GNOME_REMOTE_POINTER, fifo_.string()},
                                        Process::Env{{"DBUS_SESSION_BUS_ADDRESS", session.BusAddress()}});
    if (!WaitFor([&] { return Output().find("ready\n") != std::string::npos; }, 60s))
        throw std::runtime_error("the remote pointer did not start\n" + Output());
    // The helper holds the FIFO open for reading by now: this does not wait.
    writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Without a reader, a non-blocking open for writing fails at once, which is why the wait for
    // "ready" comes first.
    if (writer_ < 0) throw std::runtime_error("cannot write to " + fifo_.string());
}

RemotePointer::~RemotePointer()
{
    // This does not end the helper, which holds the FIFO open for writing too.
    if (writer_ >= 0) ::close(writer_);
}

bool RemotePointer::command(const std::string& line)
{
    const std::string text = line + "\n";
    // A failed write leaves sent_ as it was, in step with the helper, which numbers only the
    // commands it has carried out.
    if (::write(writer_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    // The newline keeps "done 1" from matching "done 12". A late answer to a command that timed
    // out is not taken for the next one's, as the numbers differ.
    const std::string done = "done " + std::to_string(++sent_) + "\n";
    return WaitFor([&] { return Output().find(done) != std::string::npos; }, 30s);
}

int RemotePointer::MovedCount() const
{
    // Counts what the helper has printed since it started, so a test compares two readings to
    // learn whether signals came in between.
    const std::string out = helper_->Stdout();
    int n = 0;
    for (std::size_t at = out.find("moved "); at != std::string::npos; at = out.find("moved ", at + 1))
        ++n;
    return n;
}

std::string RemotePointer::said(const std::string& what) const
{
    const std::string out = helper_->Stdout();
    const std::size_t at = out.rfind("\n" + what + ": ");
    if (at == std::string::npos) return "";
    const std::size_t from = at + what.size() + 3;
    return out.substr(from, out.find('\n', from) - from);
}

std::string RemotePointer::Watch() { return command("watch") ? said("watch") : "no answer"; }

bool RemotePointer::Own(const std::string& name) { return command("own " + name) && said("own") == "yes"; }

std::string RemotePointer::Output() const
{
    return "the remote pointer's output:\n" + helper_->Stdout() + helper_->Stderr();
}

BusMonitor::BusMonitor(const Session& session, const std::string& interface)
{
    monitor_ = std::make_unique<Process>(unprivileged::As({"stdbuf", "-oL", "dbus-monitor", "--session",
                                                           "interface='" + interface + "'"}),
                                         Process::Env{{"DBUS_SESSION_BUS_ADDRESS", session.BusAddress()}});
    // It is a monitor once the bus took its name back.
    if (!WaitFor([&] { return monitor_->Stdout().find("member=NameLost") != std::string::npos; }, 20s))
        throw std::runtime_error("dbus-monitor did not start\n" + Output());
}

std::vector<BusMonitor::Signal> BusMonitor::Signals() const
{
    static const std::regex signal(
        "signal [^\n]* -> destination=(\\S+) [^\n]*interface=example\\.miaulet\\.Pointer; member=(\\w+)\n"
        "(?:\\s*boolean \\w+\n)?\\s*int32 (-?[0-9]+)\n\\s*int32 (-?[0-9]+)");
    const std::string out = monitor_->Stdout();
    std::vector<Signal> found;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), signal); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        found.push_back({m[2], m[1] == "(null" ? "" : std::string(m[1]), std::stoi(m[3]), std::stoi(m[4])});
    }
    return found;
}

int BusMonitor::Count(const std::string& member) const
{
    int n = 0;
    for (const Signal& s : Signals())
        n += s.member == member;
    return n;
}

std::string BusMonitor::Output() const { return "dbus-monitor's output:\n" + monitor_->Stdout() + monitor_->Stderr(); }

}  // namespace gnome
