// The tray as KDE Plasma and GNOME (with its AppIndicator extension) host it: a
// StatusNotifierItem on a real session bus, with a real watcher and a real
// host, which draws the icon and the menu the program exports over D-Bus.
#include <signal.h>

#include <algorithm>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class StatusNotifier : public E2e {
protected:
    void SetUp() override
    {
        E2e::SetUp();
        bus_ = "unix:path=" + (temp_ / "bus").string();
        const Process::Env env{{"DISPLAY", xvfb_->Name()},
                               {"DBUS_SESSION_BUS_ADDRESS", bus_},
                               {"HOME", temp_.path().string()},
                               {"XDG_RUNTIME_DIR", (temp_ / "runtime").string()}};
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus_}, env);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(temp_ / "bus"); }, 10s)) << daemon_->Stderr();
        watcher_ = std::make_unique<Process>(std::vector<std::string>{"status-notifier-watcher"}, env);
        std::this_thread::sleep_for(500ms);
        host_ = std::make_unique<Process>(std::vector<std::string>{"gtk-sni-tray-standalone"}, env);
        ASSERT_NE(dpy_->WaitForWindow("gtk-sni-tray-standalone", 10s), 0u) << host_->Stderr();
    }

    void TearDown() override
    {
        program_.reset();
        host_.reset();
        watcher_.reset();
        daemon_.reset();
        E2e::TearDown();
    }

    // The host draws the icon at the left of its bar along the top of the screen.
    bool IconShown()
    {
        const auto image = dpy_->Grab({0, 0, 40, 30});
        return std::count(image.pixels.begin(), image.pixels.end(), 0x000000u) > 20;
    }

    // Right-clicks the icon and walks the menu the host draws: Down `steps` times, then Return.
    ::testing::AssertionResult Choose(int steps)
    {
        dpy_->MovePointer(14, 14);
        std::this_thread::sleep_for(300ms);  // the host sees the pointer arrive before the click
        dpy_->Click(3);
        const bool open = WaitFor(
            [&] {
                for (auto w : dpy_->TopLevels())
                    if (dpy_->IsOverrideRedirect(w) && dpy_->Viewable(w) &&
                        dpy_->Geometry(w).value_or(x11h::Rect{}).h > 20)
                        return true;
                return false;
            },
            5s);
        if (!open) return ::testing::AssertionFailure() << "the host shows no menu";
        // The host takes the keyboard once its menu is up.
        std::this_thread::sleep_for(800ms);
        for (int i = 0; i < steps; ++i) {
            dpy_->Key("Down");
            std::this_thread::sleep_for(150ms);
        }
        dpy_->Key("Return");
        return ::testing::AssertionSuccess();
    }

    std::string bus_;
    std::unique_ptr<Process> daemon_, watcher_, host_;
};

TEST_F(StatusNotifier, TheIconAppearsAndItsMenuRunsSettingsAboutAndExit)
{
    Launch({{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return IconShown(); }, 10s)) << "the host shows no icon\n" << program_->Stderr();
    EXPECT_EQ(program_->Stderr().find("no system tray"), std::string::npos) << program_->Stderr();

    ASSERT_TRUE(Choose(1));  // "&Settings..."
    const auto settings = dpy_->WaitForWindow("Mauz Settings", 5s);
    ASSERT_NE(settings, 0u) << program_->Stderr();
    dpy_->Focus(settings);
    dpy_->Key("Escape");
    EXPECT_TRUE(dpy_->WaitForNoWindow("Mauz Settings", 5s));

    ASSERT_TRUE(Choose(2));  // "About Miaulet..."
    const auto about = dpy_->WaitForWindow("About Miaulet", 5s);
    ASSERT_NE(about, 0u);
    dpy_->Focus(about);
    dpy_->Key("Escape");
    EXPECT_TRUE(dpy_->WaitForNoWindow("About Miaulet", 5s));

    ASSERT_TRUE(Choose(3));  // "E&xit", past the separator
    EXPECT_EQ(program_->Wait(10s), 0) << program_->Stderr();
}

}  // namespace
}  // namespace e2e
