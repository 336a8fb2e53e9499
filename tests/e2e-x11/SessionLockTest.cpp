// A locked session on Linux: while the desktop's screen saver covers the
// screen, or logind says the session is locked (each told on a real bus, by a
// peer that owns the real service's name there and speaks its interface), the
// cat stops, and neither the X server nor the program's own thread hears from
// it; after, it goes on where it stopped.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Requests.h"

namespace e2e {
namespace {

// Who tells that nobody sees the session: the desktop's screen saver on the
// session bus, or logind on the system bus, each as the real one speaks.
struct Teller {
    const char* name;
    const char* peer;  // miaulet_session_peer's argument
    const char* bus;   // "session" or "system": where it lives
    const char* dest;
    const char* path;
    const char* method;  // takes one boolean: on (nobody sees) or off
};

void PrintTo(const Teller& t, std::ostream* os) { *os << t.name; }

class SessionLock : public E2e, public ::testing::WithParamInterface<Teller> {
protected:
    void SetUp() override
    {
        E2e::SetUp();
        for (const char* which : {"session", "system"}) {
            const std::string address = "unix:path=" + (temp_ / which).string();
            buses_.push_back(std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                                "--address=" + address},
                                                       Process::Env{{"DISPLAY", xvfb_->Name()}}));
            ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(temp_ / which); }, 10s))
                << buses_.back()->Stderr();
        }
        const Teller& t = GetParam();
        peer_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_SESSION_PEER, t.peer},
                                          Process::Env{{"DBUS_SESSION_BUS_ADDRESS", Address(t.bus)}});
        ASSERT_TRUE(WaitFor(
            [&] {
                return Call(t.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            std::string("string:") + t.dest)
                           .find("boolean true") != std::string::npos;
            },
            10s, 50ms))
            << peer_->Stderr();
    }

    void TearDown() override
    {
        program_.reset();
        peer_.reset();
        buses_.clear();
        E2e::TearDown();
    }

    std::string Address(const std::string& which) const { return "unix:path=" + (temp_ / which).string(); }

    // A method call on a bus, as any of its clients makes one; the reply as
    // dbus-send prints it, or nullopt when there was none.
    std::optional<std::string> Ask(const std::string& bus, const std::string& dest, const std::string& path,
                                   const std::string& method, const std::string& arg)
    {
        Process call({"dbus-send", "--bus=" + Address(bus), "--print-reply", "--dest=" + dest, path, method, arg});
        if (call.Wait(5s) != 0) return std::nullopt;
        return call.Stdout();
    }
    std::string Call(const std::string& bus, const std::string& dest, const std::string& path,
                     const std::string& method, const std::string& arg)
    {
        return Ask(bus, dest, path, method, arg).value_or("");
    }

    // Nobody sees the session (on), or someone does again (off).
    bool Set(bool on)
    {
        const Teller& t = GetParam();
        return Ask(t.bus, t.dest, t.path, t.method, on ? "boolean:true" : "boolean:false").has_value();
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

    std::vector<std::unique_ptr<Process>> buses_;
    std::unique_ptr<Process> peer_;
};

TEST_P(SessionLock, TheCatStopsWhileNobodySeesTheSessionAndGoesOnAfter)
{
    // No tray, as on GNOME: the icon is offered again every second, but not while nobody sees the session.
    WriteSettings("[Settings]\nSpeed=4\n");
    Launch({{"DBUS_SESSION_BUS_ADDRESS", Address("session")}, {"DBUS_SYSTEM_BUS_ADDRESS", Address("system")}});
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    ASSERT_TRUE(WaitFor([&] { return program_->Stderr().find("no system tray") != std::string::npos; }, 5s))
        << program_->Stderr();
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

    ASSERT_TRUE(Set(true)) << peer_->Stderr();
    // Stopped: its picture holds still.
    x11h::Mask last = shape();
    ASSERT_TRUE(WaitFor(
        [&] {
            std::this_thread::sleep_for(300ms);
            const x11h::Mask now = shape();
            return std::exchange(last, now) == now;
        },
        10s))
        << "the cat runs on while nobody sees it; the program's stderr:\n"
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
    EXPECT_TRUE(shape() == last) << "the cat moved while nobody saw it";

    ASSERT_TRUE(Set(false));
    EXPECT_TRUE(WaitFor([&] { return shape() != last; }, 5s)) << "the cat stays stopped after";
}

INSTANTIATE_TEST_SUITE_P(
    E2e, SessionLock,
    ::testing::Values(Teller{"ScreenSaver", "screensaver", "session", "org.freedesktop.ScreenSaver",
                             "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.SetActive"},
                      Teller{"LogindLockedHint", "logind", "system", "org.freedesktop.login1",
                             "/org/freedesktop/login1/session/_31", "org.freedesktop.login1.Session.SetLockedHint"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
