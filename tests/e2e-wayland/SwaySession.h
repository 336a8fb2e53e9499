#pragma once
// A headless sway with Xwayland, for the end-to-end tests: no outputs but a
// virtual one, no input devices but the tests' own, a config of the test's
// own, and run unprivileged when the tests run as root. Sway chooses its
// Wayland socket and Xwayland's display; a command of the config writes down
// which, and the session reads them from there.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

struct wl_display;
struct wl_proxy;

namespace e2e {

using namespace std::chrono_literals;

class SwaySession {
public:
    // Sway in dir, which it is handed (its runtime folder and config are made
    // there). Throws std::runtime_error, with sway's log, when sway does not
    // say its displays within the timeout.
    explicit SwaySession(const std::filesystem::path& dir, std::chrono::milliseconds timeout = 20s);
    // Sway is asked to end, and Xwayland ends with it.
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const std::string& XDisplay() const { return xDisplay_; }          // e.g. ":3"
    const std::string& WaylandSocket() const { return socket_; }       // e.g. "wayland-1", in Runtime()
    const std::filesystem::path& Runtime() const { return runtime_; }  // XDG_RUNTIME_DIR
    const std::string& SwaySocket() const { return swaySocket_; }      // SWAYSOCK
    // The environment of a native Wayland client of the session.
    Process::Env ClientEnv() const;
    // swaymsg with these arguments; what it printed, or nullopt when it failed.
    std::optional<std::string> Msg(const std::vector<std::string>& args) const;
    // Sway's stderr, for a failure's message.
    std::string Log() const;
    // Asks sway to end; true once it did within the timeout.
    bool Stop(std::chrono::milliseconds timeout = 10s);

private:
    std::filesystem::path runtime_;
    std::string xDisplay_, socket_, swaySocket_;
    std::unique_ptr<Process> sway_;
};

// A pointer device of the test's own in sway's seat, through the compositor's
// virtual pointer protocol: sway moves its cursor and tells the surface under
// it as it does for a mouse. While one exists the seat has a pointer, so
// clients that start after it get one too.
class VirtualPointer {
public:
    // Throws std::runtime_error when the session offers no virtual pointers.
    // layoutW x layoutH: the size of sway's output layout, which absolute
    // motions are measured against.
    VirtualPointer(const SwaySession& session, int layoutW, int layoutH);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Each returns once sway has handled the request.
    void MoveTo(int x, int y);
    void Click(unsigned button);  // press and release, as Linux numbers buttons (BTN_LEFT)

private:
    void frame();
    unsigned now() const;
    wl_display* display_ = nullptr;
    wl_proxy* manager_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    int layoutW_, layoutH_;
};

}  // namespace e2e
