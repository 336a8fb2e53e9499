// A Wayland session: weston with Xwayland, headless. The program starts through
// Xwayland, says so in one line, shows the cat and ends cleanly on SIGTERM,
// also when the session asks Qt programs for Wayland.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "WaylandEnv.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

class Wayland : public ::testing::TestWithParam<bool> {
protected:
    // Weston ends after the test's body, whose X connection is closed by then:
    // Xwayland ends with weston. A polite end lets weston remove its X socket
    // and lock file.
    void TearDown() override
    {
        if (!weston_) return;
        weston_->Signal(SIGTERM);
        if (!weston_->Wait(10s)) ADD_FAILURE() << "weston did not end on SIGTERM\n" << WestonLog();
    }

    std::string WestonLog() const
    {
        const auto log = temp_ / "weston.log";
        return "weston's log:\n" + (std::filesystem::exists(log) ? ReadBytes(log) : "(none)\n") +
            "weston's stderr:\n" + weston_->Stderr();
    }

    TestDir temp_{"miaulet-wayland"};
    std::unique_ptr<Process> weston_;
};

TEST_P(Wayland, StartsThroughXwaylandShowsTheCatAndEndsOnSigterm)
{
    const auto runtime = temp_ / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = "miaulet-" + std::to_string(getpid());
    const auto log = temp_ / "weston.log";
    weston_ = std::make_unique<Process>(
        std::vector<std::string>{"weston", "--backend=headless-backend.so", "--xwayland", "--socket=" + socket,
                                 "--idle-time=0", "--log=" + log.string()},
        Process::Env{{"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}});
    // Weston takes a free display number for Xwayland (by its abstract socket,
    // which an Xvfb started at the same time cannot take too) and says which.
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
        << WestonLog();

    Process::Env env = e2e::ProgramInWayland(display, socket, runtime, temp_.path());
    env["QT_QPA_PLATFORM"] = GetParam() ? std::optional<std::string>("wayland") : std::nullopt;
    Process program({MIAULET_EXE}, env);
    const auto saw = [&] { return "the program's stderr:\n" + program.Stderr() + WestonLog(); };

    x11h::Display dpy(display);  // Xwayland is up: the program's connection started it
    const auto overlay = dpy.WaitForWindow("Miaulet", 20s);
    ASSERT_NE(overlay, 0u) << "the windows:\n" << dpy.Describe() << saw();
    EXPECT_TRUE(WaitFor([&] { return !dpy.ShapeRects(overlay, x11h::ShapeKind::Bounding).empty(); }, 10s))
        << "the cat shows\n"
        << saw();
    const std::string err = program.Stderr();
    EXPECT_NE(err.find("miaulet: running through XWayland"), std::string::npos) << err;
    EXPECT_EQ(err.find("running through XWayland"), err.rfind("running through XWayland")) << "said once\n" << err;

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10s), 0) << saw();
}

INSTANTIATE_TEST_SUITE_P(Session, Wayland, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "QtAskedForWayland" : "QtLeftToChoose"; });

}  // namespace
