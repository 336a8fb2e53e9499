#pragma once
// What the program's environment holds in a Wayland session with Xwayland, as
// the Wayland suites start it: the session's displays and runtime folder, a
// home and settings folder of the test's own, and no session bus.
#include <filesystem>
#include <string>

#include "tests/support/Process.h"

namespace e2e {

inline Process::Env ProgramInWayland(const std::string& xDisplay, const std::string& waylandSocket,
                                      const std::filesystem::path& runtime, const std::filesystem::path& home)
{
    return {{"DISPLAY", xDisplay},
            {"WAYLAND_DISPLAY", waylandSocket},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_SESSION_TYPE", "wayland"},
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
            {"QT_QPA_PLATFORM", std::nullopt},
            {"QT_SCALE_FACTOR", std::nullopt}};
}

}  // namespace e2e
