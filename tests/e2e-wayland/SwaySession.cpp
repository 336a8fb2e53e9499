/*
 * Runs a headless sway for the tests and moves a pointer in it through the wlroots virtual pointer
 * protocol. The session starts sway with a config whose exec line writes the X display, the
 * Wayland socket and sway's own socket to a file, and the constructor waits for that file. Clients
 * then get their environment from the session, and swaymsg queries go to sway's socket. A virtual
 * pointer connects to the Wayland socket as a client of its own, so it needs a session that is
 * fully up. Its request tables are written by hand here, and array order, enum order and
 * signatures must agree.
 */
#include "SwaySession.h"

#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/Files.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/WaitFor.h"

namespace e2e {

SwaySession::SwaySession(const std::filesystem::path& dir, std::chrono::milliseconds timeout)
    : runtime_(dir / "runtime")
{
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    // Both names lie in one folder, so mv is a plain rename: the polling below finds no file or
    // all three lines, not a half-written one.
    const auto displays = dir / "displays";
    // Sway's own children know its sockets: one of them writes them down, whole
    // (moved into place), once the tests' own user may use Xwayland too. An
    // Xwayland of sway's user lets in only that user.
    const std::string grant = unprivileged::Needed() ? "xhost +si:localuser:root >/dev/null && " : "";
    const std::string part = "'" + displays.string() + ".part'";
    const std::string say = "printf '%s\\n%s\\n%s\\n' \"$DISPLAY\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" > " + part +
        " && mv " + part + " '" + displays.string() + "'";
    // No borders, so that the only tiled window covers the output from its
    // corner; the pointer alone does not move the focus.
    WriteBytes(dir / "sway.config",
               "xwayland enable\n"
               "default_border none\n"
               "default_floating_border none\n"
               "focus_follows_mouse no\n"
               "exec " +
                   grant + say + "\n");
    unprivileged::Give(dir);
    // Nothing here creates no-bus, so sway and its children find no session bus at that address,
    // rather than the one of whoever runs the tests.
    sway_ =
        std::make_unique<Process>(unprivileged::As({"sway", "-c", (dir / "sway.config").string()}),
                                  Process::Env{{"XDG_RUNTIME_DIR", runtime_.string()},
                                               {"HOME", dir.string()},
                                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                                               {"WLR_BACKENDS", "headless"},
                                               {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                               {"WLR_RENDERER", "pixman"},
                                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                               {"WAYLAND_DISPLAY", std::nullopt},
                                               {"WAYLAND_SOCKET", std::nullopt},
                                               {"DISPLAY", std::nullopt},
                                               {"SWAYSOCK", std::nullopt},
                                               {"I3SOCK", std::nullopt}});
    const bool said = WaitFor(
        [&] {
            std::istringstream lines(ReadBytes(displays));
            std::getline(lines, xDisplay_);
            std::getline(lines, socket_);
            std::getline(lines, swaySocket_);
            return !xDisplay_.empty() && !socket_.empty() && !swaySocket_.empty();
        },
        timeout, 50ms);
    // A constructor that throws gets no destructor call, so sway is stopped by hand, after its log
    // is taken for the message.
    if (!said) {
        const std::string log = Log();
        Stop();
        throw std::runtime_error("sway did not say its displays; its stderr:\n" + log);
    }
}

SwaySession::~SwaySession() { Stop(); }

// True when sway was not started, has already ended, or ends within timeout; false when it still
// runs after SIGTERM. The process object stays, so Log() still works afterwards.
bool SwaySession::Stop(std::chrono::milliseconds timeout)
{
    if (!sway_ || !sway_->Running()) return true;
    sway_->Signal(SIGTERM);
    return sway_->Wait(timeout).has_value();
}

// DISPLAY is dropped so that a client cannot fall back to X11, and WAYLAND_SOCKET because
// libwayland prefers it to WAYLAND_DISPLAY.
Process::Env SwaySession::ClientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
            {"WAYLAND_DISPLAY", socket_},
            {"WAYLAND_SOCKET", std::nullopt},
            {"DISPLAY", std::nullopt}};
}

// Gives swaymsg's output, or nullopt when it fails or takes over 10 s. The socket goes in by -s,
// as ClientEnv() carries no SWAYSOCK.
std::optional<std::string> SwaySession::Msg(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"swaymsg", "-s", swaySocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    Process msg(argv, ClientEnv());
    if (msg.Wait(10s) != 0) return std::nullopt;
    return msg.Stdout();
}

std::string SwaySession::Log() const { return sway_ ? sway_->Stderr() : std::string(); }

// The virtual pointer protocol's interfaces, as its XML declares them; only
// the requests are used, and their order makes their opcodes.
namespace {

// Declared ahead because createTypes points to it, while its definition needs pointerRequests,
// further down.
extern const wl_interface pointerInterface;
// libwayland looks up one type per argument, so this needs as many nulls as the longest signature
// using it: five, for motion_absolute's "uuuuu".
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes}, {"destroy", "", noTypes}};
// The 2 is the number of entries in managerRequests and the 0 that of events; a changed table
// needs its count changed too.
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
enum ManagerRequest : std::uint32_t { CreatePointer, DestroyManager };
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};
// Opcodes are positions in pointerRequests: MotionAbsolute is 1, Button 2, Frame 4, Destroy 8. The
// unused names keep the later ones in place.
enum PointerRequest : std::uint32_t {
    Motion,
    MotionAbsolute,
    Button,
    Axis,
    Frame,
    AxisSource,
    AxisStop,
    AxisDiscrete,
    Destroy
};

// Runs within the constructor's first roundtrip, once per global; data is the address of manager_,
// which stays as it was when no name matches.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, managerInterface.name) == 0)
        *static_cast<wl_proxy**>(data) = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{OnGlobal, OnGlobalRemove};

}  // namespace

VirtualPointer::VirtualPointer(const SwaySession& session, int layoutW, int layoutH)
    : layoutW_(layoutW), layoutH_(layoutH)
{
    // An absolute path is used as it is, so the tests' own XDG_RUNTIME_DIR plays no part.
    display_ = wl_display_connect((session.Runtime() / session.WaylandSocket()).c_str());
    if (!display_) throw std::runtime_error("cannot connect to sway's " + session.WaylandSocket());
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &registryListener, &manager_);
    // The globals have been announced, and the manager bound, by the time this returns.
    wl_display_roundtrip(display_);
    wl_registry_destroy(registry);
    if (!manager_) {
        wl_display_disconnect(display_);
        throw std::runtime_error("sway offers no virtual pointers");
    }
    // No seat named: the compositor's default one.
    pointer_ = wl_proxy_marshal_flags(manager_, CreatePointer, &pointerInterface, 1, 0, nullptr, nullptr);
    wl_display_roundtrip(display_);
}

VirtualPointer::~VirtualPointer()
{
    // The pointer goes before its manager, and the flag frees each proxy with its request.
    // Disconnecting does not send what is queued, hence the flush.
    wl_proxy_marshal_flags(pointer_, Destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_proxy_marshal_flags(manager_, DestroyManager, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

// Milliseconds with no fixed start, cut to 32 bits: they wrap after about 49.7 days.
unsigned VirtualPointer::now() const
{
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Ends a group of pointer events, then waits until sway has handled it. Other clients may still
// see the result later.
void VirtualPointer::frame()
{
    wl_proxy_marshal_flags(pointer_, Frame, nullptr, 1, 0);
    wl_display_roundtrip(display_);
}

// The position goes as a fraction of the layout: x = 320 with layoutW_ = 1280 is a quarter of the
// way across. Negative values would turn into huge unsigned ones.
void VirtualPointer::MoveTo(int x, int y)
{
    wl_proxy_marshal_flags(pointer_, MotionAbsolute, nullptr, 1, 0, now(), static_cast<std::uint32_t>(x),
                           static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(layoutW_),
                           static_cast<std::uint32_t>(layoutH_));
    frame();
}

// Clicks where the pointer already is. Press and release get a frame each, so they arrive as two
// separate steps.
void VirtualPointer::Click(unsigned button)
{
    for (const std::uint32_t state : {1u, 0u}) {  // pressed, released
        wl_proxy_marshal_flags(pointer_, Button, nullptr, 1, 0, now(), static_cast<std::uint32_t>(button), state);
        frame();
    }
}

}  // namespace e2e
