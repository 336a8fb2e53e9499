// A locked session on Linux: while the desktop's screen saver covers the
// screen (told on a real session bus, by a screen saver that owns the
// freedesktop.org name there), the cat stops, and neither the X server nor
// the program's own thread hears from it; after, it goes on where it stopped.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Requests.h"

namespace e2e {
namespace {

class SessionLock : public E2e {
protected:
    void SetUp() override
    {
        E2e::SetUp();
        bus_ = "unix:path=" + (temp_ / "bus").string();
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus_}, BusEnv());
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(temp_ / "bus"); }, 10s)) << daemon_->Stderr();
        saver_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_SCREENSAVER_PEER}, BusEnv());
        ASSERT_TRUE(WaitFor(
            [&] {
                return Ask("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           "string:org.freedesktop.ScreenSaver")
                           .find("boolean true") != std::string::npos;
            },
            10s, 50ms))
            << saver_->Stderr();
    }

    void TearDown() override
    {
        program_.reset();
        saver_.reset();
        daemon_.reset();
        E2e::TearDown();
    }

    Process::Env BusEnv() const { return {{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"DISPLAY", xvfb_->Name()}}; }

    // A method call on the session bus, as any of its clients makes one; the reply printed.
    std::string Ask(const std::string& dest, const std::string& path, const std::string& method, const std::string& arg)
    {
        Process call({"dbus-send", "--session", "--print-reply", "--dest=" + dest, path, method, arg}, BusEnv());
        return call.Wait(5s) == 0 ? call.Stdout() : "";
    }

    bool SetScreenSaver(bool on)
    {
        return Ask("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver.SetActive", on ? "boolean:true" : "boolean:false")
                   .find("boolean true") != std::string::npos;
    }

    // How often the program's main thread went to sleep waiting for something.
    long MainThreadWaits()
    {
        const pid_t pid = program_->Pid();
        std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        return -1;
    }

    std::string bus_;
    std::unique_ptr<Process> daemon_;
    std::unique_ptr<Process> saver_;
};

TEST_F(SessionLock, TheCatStopsWhileTheScreenSaverCoversTheScreenAndGoesOnAfter)
{
    // A tray takes the icon, so that nothing else asks to be woken.
    StartTray();
    WriteSettings("[Settings]\nSpeed=4\n");
    Launch({{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    ASSERT_NE(WaitForIcon(), 0u) << program_->Stderr();
    const unsigned long client = overlay & ~0x1FFFFFul;  // the program's resource base

    // On its way to the corner: 4 pixels a tick, for many seconds.
    dpy_->MovePointer(20, 20);
    const auto shape = [&] { return dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}); };
    ASSERT_TRUE(WaitFor(
        [&] {
            return !ShowsCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1});
        },
        10s))
        << "the cat does not run";

    ASSERT_TRUE(SetScreenSaver(true)) << saver_->Stderr();
    // Stopped: its picture holds still.
    x11h::Mask last = shape();
    ASSERT_TRUE(WaitFor(
        [&] {
            std::this_thread::sleep_for(300ms);
            const x11h::Mask now = shape();
            return std::exchange(last, now) == now;
        },
        10s))
        << "the cat runs on under the screen saver; the program's stderr:\n"
        << program_->Stderr();
    {
        x11h::RequestRecorder requests(xvfb_->Name(), 1, 255);
        const long waitsBefore = MainThreadWaits();
        std::this_thread::sleep_for(2s);
        const long waits = MainThreadWaits() - waitsBefore;
        requests.Stop();
        const auto& by = requests.ByClient();
        const auto mine = by.find(client);
        EXPECT_EQ(mine == by.end() ? 0 : mine->second, 0) << "X requests in 2 s: " << requests.Describe();
        EXPECT_EQ(waits, 0) << "the main thread woke " << waits << " times in 2 s";
    }
    EXPECT_TRUE(shape() == last) << "the cat moved under the screen saver";

    ASSERT_TRUE(SetScreenSaver(false));
    EXPECT_TRUE(WaitFor([&] { return shape() != last; }, 5s)) << "the cat stays stopped after the screen saver";
}

}  // namespace
}  // namespace e2e
