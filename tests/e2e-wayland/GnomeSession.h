#pragma once
// A headless GNOME Shell session on one virtual monitor, for the end-to-end
// tests of the program on GNOME: the shell in a session bus of its own, a
// private system bus beside it, a home of its own where the program's shell
// extension is installed from the build, and settings in a key file. Its X
// display and Xwayland's authority file are read from what the shell made.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace gnome {

using namespace std::chrono_literals;

inline constexpr int ScreenW = 1280;
inline constexpr int ScreenH = 800;

// How the session is set up at log-in.
struct Setup {
    bool extensionOn = true;         // the program's extension enabled
    bool extensionInstalled = true;  // installed before the shell started (else see InstallExtension)
    bool notifications = true;       // the shell's notification service on its bus
    // The virtual monitor in device pixels, and its scale; mutter's
    // experimental features (org.gnome.mutter).
    int width = ScreenW, height = ScreenH;
    double scale = 1;
    std::vector<std::string> mutterFeatures;
};

class Session {
public:
    // Starts the shell in dir (which it takes for its own) as setup says.
    // Throws std::runtime_error with the shell's log when the session does
    // not come up in time, or not with the monitor asked for.
    Session(const std::filesystem::path& dir, const Setup& setup);
    // Ends the shell politely, so that it removes its sockets and lock files.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& XDisplay() const { return xDisplay_; }
    const std::string& WaylandDisplay() const { return wayland_; }
    const std::string& XAuthority() const { return xauthority_; }
    std::string BusAddress() const { return "unix:path=" + (dir_ / "session-bus").string(); }
    std::filesystem::path Runtime() const { return dir_ / "runtime"; }
    // The environment of a client of the session: its displays and its bus.
    Process::Env ClientEnv() const;
    // What the shell wrote, for a failure's message.
    std::string Log() const;
    // Whether a name has an owner on the session bus; its owner's unique name, or "".
    bool NameOwned(const std::string& name) const { return !OwnerOf(name).empty(); }
    std::string OwnerOf(const std::string& name) const;
    // Turns the program's extension off or on through the shell's own
    // interface, as gnome-extensions does; true when the shell says it did.
    bool DisableExtension() const { return extensions("DisableExtension"); }
    bool EnableExtension() const { return extensions("EnableExtension"); }
    // Installs the extension's files as a user would after logging in.
    void InstallExtension() const;

private:
    void start(const Setup& setup);
    void stop();
    bool extensions(const std::string& method) const;
    std::filesystem::path dir_;
    std::unique_ptr<Process> systemBus_, shell_;
    std::string xDisplay_, wayland_, xauthority_;
};

// The pointer of the session, moved by mutter's remote desktop API through the
// helper program that holds the remote session; the helper is also a client
// of the bus like any other, which asks the extension and forges its signals.
class RemotePointer {
public:
    // Starts the helper; throws when its session does not start in time.
    RemotePointer(const Session& session, const std::filesystem::path& dir);
    ~RemotePointer();
    RemotePointer(const RemotePointer&) = delete;
    RemotePointer& operator=(const RemotePointer&) = delete;

    // The pointer to (x, y) of the screen, through its top-left corner; by
    // (dx, dy); a left click; the Escape key; F11. Each returns once mutter took
    // it, false when the helper did not say so in time.
    bool To(int x, int y) { return command("to " + std::to_string(x) + " " + std::to_string(y)); }
    bool By(int dx, int dy) { return command("by " + std::to_string(dx) + " " + std::to_string(dy)); }
    bool Click() { return command("click"); }
    bool Escape() { return command("escape"); }
    // F11, which the session binds to the focus window's full-screen on and off.
    bool F11() { return command("f11"); }
    // As a client of the session's bus like any other: asks the extension
    // to be told and returns its answer (an error's name, or the numbers);
    // takes a name on the bus, true when it did; sends a Moved(x, y) that is
    // not the extension's, to all and to the program's name.
    std::string Watch();
    bool Own(const std::string& name);
    bool Forge(int x, int y) { return command("forge " + std::to_string(x) + " " + std::to_string(y)); }
    // How many Moved signals reached the helper.
    int MovedCount() const;
    std::string Output() const;

private:
    bool command(const std::string& line);
    // What the helper said after the last command, on the line that begins with what.
    std::string said(const std::string& what) const;
    std::filesystem::path fifo_;
    std::unique_ptr<Process> helper_;
    int writer_ = -1;
    int sent_ = 0;
};

// The extension's signals on the session bus, whoever they went to, as
// dbus-monitor sees them.
class BusMonitor {
public:
    // Starts dbus-monitor on what goes to or from interface; throws when it
    // does not start in time.
    BusMonitor(const Session& session, const std::string& interface);
    struct Signal {
        std::string member, destination;  // the destination's unique name, or "" for all
        int a = 0, b = 0;                 // its first two numbers, after a boolean if it has one
    };
    std::vector<Signal> Signals() const;
    int Count(const std::string& member) const;
    std::string Output() const;

private:
    std::unique_ptr<Process> monitor_;
};

}  // namespace gnome
