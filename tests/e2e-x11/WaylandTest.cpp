// A Wayland session: weston with Xwayland, headless. The program starts through
// Xwayland, says so in one line, shows the cat and ends cleanly on SIGTERM,
// also when the session asks Qt programs for Wayland.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <regex>

#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

class Wayland : public ::testing::TestWithParam<bool> {};

TEST_P(Wayland, StartsThroughXwaylandShowsTheCatAndEndsOnSigterm)
{
    TestDir temp("miaulet-wayland");
    const auto runtime = temp / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = "miaulet-" + std::to_string(getpid());
    const auto log = temp / "weston.log";
    Process weston(
        {"weston", "--backend=headless-backend.so", "--xwayland", "--socket=" + socket, "--idle-time=0",
         "--log=" + log.string()},
        {{"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}});
    std::string display;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::smatch m;
            const std::string text = std::filesystem::exists(log) ? ReadBytes(log) : "";
            if (!std::regex_search(text, m, std::regex("xserver listening on display (:[0-9]+)"))) return false;
            display = m[1];
            return true;
        },
        15s))
        << weston.Stderr();

    Process::Env env{{"DISPLAY", display},
                     {"WAYLAND_DISPLAY", socket},
                     {"XDG_RUNTIME_DIR", runtime.string()},
                     {"XDG_SESSION_TYPE", "wayland"},
                     {"HOME", temp.path().string()},
                     {"XDG_CONFIG_HOME", (temp / "config").string()},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus").string()},
                     {"QT_SCALE_FACTOR", std::nullopt}};
    env["QT_QPA_PLATFORM"] = GetParam() ? std::optional<std::string>("wayland") : std::nullopt;
    Process program({MIAULET_EXE}, env);

    x11h::Display dpy(display);  // Xwayland is up: the program's connection started it
    const auto overlay = dpy.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << program.Stderr();
    EXPECT_TRUE(WaitFor([&] { return !dpy.ShapeRects(overlay, x11h::ShapeKind::Bounding).empty(); }, 10s))
        << "the cat shows";
    const std::string err = program.Stderr();
    EXPECT_NE(err.find("miaulet: running through XWayland"), std::string::npos) << err;
    EXPECT_EQ(err.find("running through XWayland"), err.rfind("running through XWayland")) << "said once";

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10s), 0) << program.Stderr();
    weston.Signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Session, Wayland, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "QtAskedForWayland" : "QtLeftToChoose"; });

}  // namespace
