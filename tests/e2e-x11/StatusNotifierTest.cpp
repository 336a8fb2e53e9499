// The tray as KDE Plasma and GNOME (with its AppIndicator extension) host it: a
// StatusNotifierItem on a real session bus, with a real watcher and a real
// host, which draws the icon and the menu the program exports over D-Bus.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "E2eFixture.h"
#include "sprites/IconImage.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class StatusNotifier : public E2e {
protected:
    void SetUp() override
    {
        E2e::SetUp();
        bus_ = "unix:path=" + (temp_ / "bus").string();
        env_ = {{"DISPLAY", xvfb_->Name()},
                {"DBUS_SESSION_BUS_ADDRESS", bus_},
                {"HOME", temp_.path().string()},
                {"XDG_RUNTIME_DIR", (temp_ / "runtime").string()}};
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + bus_}, env_);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(temp_ / "bus"); }, 10s)) << daemon_->Stderr();
    }

    // Whether the name has an owner on the session bus.
    bool Owned(const std::string& name)
    {
        Process ask({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                    env_);
        return ask.Wait(5s) == 0 && ask.Stdout().find("boolean true") != std::string::npos;
    }

    // The watcher, once it has its name; the host, once its bar is on screen;
    // and each gone again.
    void StartWatcher()
    {
        watcher_ = std::make_unique<Process>(std::vector<std::string>{"status-notifier-watcher"}, env_);
        // The host looks for the watcher once, as it starts.
        ASSERT_TRUE(WaitFor([&] { return Owned("org.kde.StatusNotifierWatcher"); }, 10s, 50ms)) << watcher_->Stderr();
    }
    void StartHost()
    {
        host_ = std::make_unique<Process>(std::vector<std::string>{"gtk-sni-tray-standalone"}, env_);
        ASSERT_NE(dpy_->WaitForWindow("gtk-sni-tray-standalone", 10s), 0u) << host_->Stderr();
    }
    void StopHost()
    {
        host_.reset();
        ASSERT_TRUE(WaitFor([&] { return dpy_->FindByTitle("gtk-sni-tray-standalone") == 0; }, 10s));
    }
    void StopWatcher()
    {
        watcher_.reset();
        ASSERT_TRUE(WaitFor([&] { return !Owned("org.kde.StatusNotifierWatcher"); }, 10s, 50ms));
    }

    void TearDown() override
    {
        program_.reset();
        host_.reset();
        watcher_.reset();
        daemon_.reset();
        E2e::TearDown();
    }

    // The host draws the icon at the left of its bar along the top of the
    // screen, on a white tile; the bar without it is black, and neither the
    // desktop nor the bar has white.
    bool IconShown()
    {
        const auto image = dpy_->Grab({0, 0, 30, 30});
        return std::count(image.pixels.begin(), image.pixels.end(), 0xFFFFFFu) > 100;
    }

    // The menu the host draws, or 0: a pop-up window of the host's, not the program's.
    x11h::WindowId HostMenu()
    {
        for (auto w : dpy_->TopLevels())
            if (dpy_->IsOverrideRedirect(w) && dpy_->Viewable(w) && dpy_->WmClassName(w) != "miaulet" &&
                dpy_->Geometry(w).value_or(x11h::Rect{}).h > 20)
                return w;
        return 0;
    }
    // The host may first show a small menu without the program's items, which
    // takes no keys; the full one has room for three items and a separator.
    bool Full(x11h::WindowId menu) { return dpy_->Geometry(menu).value_or(x11h::Rect{}).h >= 3 * 20; }

    // Walks the menu the host draws for the icon, Down `steps` times and then
    // Return, until done holds. Each step waits for its effect and is taken
    // again when it had none: a right click that opens no menu (the host may
    // not have seen the pointer arrive), a menu that stays without the items
    // (closed, to be opened again), a walk that closed the menu and brought
    // nothing. The waits grow, as a loaded machine is slow.
    ::testing::AssertionResult Choose(int steps, const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout = 30s)
    {
        std::string seen;
        auto patience = 1000ms;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            const auto menu = HostMenu();
            if (!menu) {
                dpy_->MovePointer(14, 14);
                dpy_->Click(3);
                seen += " right-click";
                WaitFor([&] { return done() || HostMenu() != 0; }, patience);
            } else if (!Full(menu)) {
                seen += " (a menu without the items)";
                if (!WaitFor([&] { return done() || !dpy_->Viewable(menu) || Full(menu); }, patience)) {
                    dpy_->Key("Escape");
                    WaitFor([&] { return !dpy_->Viewable(menu); }, patience);
                }
            } else {
                for (int i = 0; i < steps; ++i)
                    dpy_->Key("Down");
                dpy_->Key("Return");
                seen += " walk";
                if (WaitFor([&] { return done() || !dpy_->Viewable(menu); }, patience)) WaitFor(done, patience);
            }
            patience = std::min(patience * 2, 4000ms);
        }
        if (done()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "walking the menu " << steps << " down had no effect after" << seen << "; the menu is "
            << (HostMenu() ? "open" : "closed") << "; the windows:\n"
            << dpy_->Describe() << "the program's stderr:\n"
            << program_->Stderr();
    }

    // A property of an object on the bus, as dbus-send prints it; empty when there is no answer.
    std::string Property(const std::string& dest, const std::string& path, const std::string& interface,
                         const std::string& name)
    {
        Process ask({"dbus-send", "--session", "--print-reply", "--dest=" + dest, path,
                     "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + name},
                    env_);
        return ask.Wait(5s) == 0 ? ask.Stdout() : "";
    }

    std::string bus_;
    Process::Env env_;
    std::unique_ptr<Process> daemon_, watcher_, host_;
};

TEST_F(StatusNotifier, TheIconAppearsAndItsMenuRunsSettingsAboutAndExit)
{
    StartWatcher();
    StartHost();
    Launch({{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return IconShown(); }, 10s)) << "the host shows no icon\n" << program_->Stderr();
    EXPECT_EQ(program_->Stderr().find("no system tray"), std::string::npos) << program_->Stderr();

    for (const auto& [steps, title] : {std::pair{1, "Mauz Settings"}, std::pair{2, "About Miaulet"}}) {
        x11h::WindowId dialog = 0;
        ASSERT_TRUE(Choose(steps, [&] { return (dialog = dpy_->WaitForWindow(title, 0ms)) != 0; })) << title;
        // Escape again while the dialog stays: the focus may come to it after the first.
        EXPECT_TRUE(RepeatUntil(
            [&] {
                dpy_->Focus(dialog);
                dpy_->Key("Escape");
            },
            [&] { return !dpy_->Viewable(dialog); }, 10s))
            << title << " stays open; the windows:\n"
            << dpy_->Describe();
    }

    ASSERT_TRUE(Choose(3, [&] { return !program_->Running(); }));  // "E&xit", past the separator
    EXPECT_EQ(program_->Wait(10s), 0) << program_->Stderr();
}

// What the item hands the host to draw: a picture for each size trays show the
// icon at, each the one drawn for that size (0xAARRGGBB, most significant byte
// first), so that no host scales one and blurs it.
TEST_F(StatusNotifier, TheItemCarriesThePictureDrawnForEachSize)
{
    StartWatcher();
    StartHost();
    Launch({{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    ASSERT_TRUE(WaitFor([&] { return IconShown(); }, 10s)) << "the host shows no icon\n" << program_->Stderr();
    const std::string items = Property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    const auto quote = items.find("string \"");
    ASSERT_NE(quote, std::string::npos) << items;
    std::string item = items.substr(quote + 8, items.find('"', quote + 8) - quote - 8);
    std::string path = "/StatusNotifierItem";
    if (const auto slash = item.find('/'); slash != std::string::npos) {
        path = item.substr(slash);
        item.resize(slash);
    }
    std::istringstream reply(Property(item, path, "org.kde.StatusNotifierItem", "IconPixmap"));
    // struct { int32 W int32 H array of bytes [ hex ... ] } for each picture.
    std::map<int, std::vector<std::uint32_t>> pictures;
    std::string word;
    while (reply >> word) {
        if (word != "struct") continue;
        int w = 0, h = 0;
        reply >> word >> word >> w >> word >> h >> word >> word >> word >> word;  // { int32 W int32 H array of bytes [
        std::vector<std::uint32_t> argb;
        std::uint32_t pixel = 0;
        int bytes = 0;
        while (reply >> word && word != "]") {
            pixel = (pixel << 8) | static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
            if (++bytes % 4 == 0) argb.push_back(std::exchange(pixel, 0));
        }
        if (w == h) pictures[w] = argb;
    }
    for (int size : LinuxIconSizes) {
        SCOPED_TRACE(size);
        ASSERT_EQ(pictures.count(size), 1u) << "no " << size << "-pixel picture; the item holds " << pictures.size();
        const auto want = MakeIconImage(size);
        ASSERT_EQ(pictures[size].size(), static_cast<std::size_t>(size * size));
        int wrong = 0;
        for (int i = 0; i < size * size; ++i)
            wrong += pictures[size][static_cast<std::size_t>(i)] !=
                (0xFF000000u | ColorToRgb(static_cast<TColor>(want->Bits()[i])));
        EXPECT_EQ(wrong, 0);
    }
}

// A tray that starts after the program, and starts again, takes the icon within
// two seconds of being up, each time. A watcher with no host yet is no tray (an
// icon made for it would go to no host that came later). The tray starts again
// in both ways a desktop has: the host alone, its watcher kept (a desktop shell
// that restarts), and the watcher with it (a bar that is both).
TEST_F(StatusNotifier, ATrayThatStartsLaterOrAgainShowsTheIconWithinTwoSeconds)
{
    const auto launched = std::chrono::steady_clock::now();
    Launch({{"DBUS_SESSION_BUS_ADDRESS", bus_}});
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return program_->Stderr().find("no system tray") != std::string::npos; }, 5s))
        << program_->Stderr();
    ASSERT_NO_FATAL_FAILURE(StartWatcher());
    std::this_thread::sleep_until(launched + 3s);

    enum Stop { None, HostOnly, Both };
    for (const auto& [stop, what] : {std::pair{None, "a host that starts after the program"},
                                     std::pair{HostOnly, "the host started again, its watcher kept"},
                                     std::pair{Both, "the watcher and the host started again"}}) {
        if (stop != None) {
            ASSERT_NO_FATAL_FAILURE(StopHost());
            if (stop == Both) {
                ASSERT_NO_FATAL_FAILURE(StopWatcher());
            }
            ASSERT_TRUE(WaitFor([&] { return !IconShown(); }, 10s)) << what << ": the icon stays with no host";
            if (stop == Both) {
                ASSERT_NO_FATAL_FAILURE(StartWatcher());
            }
        }
        ASSERT_NO_FATAL_FAILURE(StartHost());
        const auto up = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor([&] { return IconShown(); }, 10s)) << what << ": the host shows no icon after 10 s\n"
                                                               << program_->Stderr();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - up);
        EXPECT_LE(took, 2000ms) << what;
        std::printf("%s: the icon %lld ms after the host was up\n", what, static_cast<long long>(took.count()));
    }
    // Said once, when no tray was there, and nothing since.
    const std::string err = program_->Stderr();
    int own = 0;
    for (std::size_t at = 0; (at = err.find("miaulet: ", at)) != std::string::npos; ++at)
        own += at == 0 || err[at - 1] == '\n';
    EXPECT_EQ(own, 1) << err;
    // The icon the new watcher was told of anew still has its menu.
    ASSERT_TRUE(Choose(3, [&] { return !program_->Running(); }));  // "E&xit"
    EXPECT_EQ(program_->Wait(10s), 0) << program_->Stderr();
}

}  // namespace
}  // namespace e2e
