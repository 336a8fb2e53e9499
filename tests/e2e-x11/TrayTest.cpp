// The tray icon in a real XEmbed tray: its menu through a real right click, the
// Settings dialog confirmed from the keyboard, Exit, and life without a tray.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "E2eFixture.h"
#include "sprites/IconImage.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class Tray : public E2e {
protected:
    void RightClick(x11h::WindowId icon)
    {
        const auto g = dpy_->Geometry(icon);
        if (!g) return;
        dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
        dpy_->Click(3);
    }

    // Chooses a menu item by its key until done holds. Each step waits for its
    // effect and is taken again when it had none: a right click that opens no
    // menu, a key that leaves the menu open (Qt takes the keyboard a moment
    // after the menu shows, and a key pressed before that goes elsewhere), a
    // choice that closed the menu and brought nothing. The waits grow, as a
    // loaded machine is slow.
    ::testing::AssertionResult Choose(x11h::WindowId icon, const char* key, const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout = 30s)
    {
        std::string steps;
        auto patience = 1000ms;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (const auto menu = Menu()) {
                dpy_->Key(key);
                steps += std::string(" key ") + key;
                if (WaitFor([&] { return done() || !dpy_->Viewable(menu); }, patience)) WaitFor(done, patience);
            } else {
                RightClick(icon);
                steps += " right-click";
                WaitFor([&] { return done() || Menu() != 0; }, patience);
            }
            patience = std::min(patience * 2, 4000ms);
        }
        if (done()) return ::testing::AssertionSuccess();
        const auto g = dpy_->Geometry(icon).value_or(x11h::Rect{});
        const auto [px, py] = dpy_->PointerPos();
        const auto under = dpy_->TopLevelUnderPointer();
        return ::testing::AssertionFailure()
            << "choosing \"" << key << "\" from the menu had no effect after" << steps << "; the menu is "
            << (Menu() ? "open" : "closed") << "; the icon at " << g.w << "x" << g.h << "+" << g.x << "+" << g.y
            << ", the pointer at " << px << "," << py << " over the top-level 0x" << std::hex << under << std::dec
            << "; the windows:\n"
            << dpy_->Describe() << "the program's stderr:\n"
            << program_->Stderr();
    }

    // Until the window is gone: the key again while it stays.
    ::testing::AssertionResult CloseWith(x11h::WindowId dialog, const char* key)
    {
        if (RepeatUntil([&] { dpy_->Key(key); }, [&] { return !dpy_->Viewable(dialog); }, 10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << key << " left the dialog open; the windows:\n"
                                             << dpy_->Describe() << "the program's stderr:\n"
                                             << program_->Stderr();
    }
};

// Panels are 22 pixels high as often as not: the icon there is the picture
// drawn for that size, pixel for pixel, not a larger one scaled down. (Qt's
// icon in an XEmbed tray is never wider than 22.)
TEST_F(Tray, TheIconIsSharpInATrayOf22Pixels)
{
    constexpr int size = 22;
    // trayer gives its icons its height less a pixel above and below.
    StartTray(size + 2);
    Launch();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();
    const auto want = MakeIconImage(size);
    int wrong = -1;
    x11h::Rect at{};
    const bool sharp = WaitFor(
        [&] {
            const auto g = dpy_->Geometry(icon);
            if (g) at = *g;
            if (!g || g->w < size || g->h < size) return false;
            // Centred in the icon's window.
            at = {g->x + (g->w - size) / 2, g->y + (g->h - size) / 2, size, size};
            const x11h::Image shown = dpy_->Grab(at);
            wrong = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    wrong += shown.At(at.x + x, at.y + y) !=
                        (ColorToRgb(static_cast<TColor>(want->Bits()[y * size + x])) & 0xFFFFFFu);
            return wrong == 0;
        },
        5s);
    EXPECT_TRUE(sharp) << wrong << " of the " << size * size << " pixels at " << at.w << "x" << at.h << "+" << at.x
                       << "+" << at.y << " differ from the " << size << "-pixel icon";
}

TEST_F(Tray, SettingsChangedAndConfirmedAreAppliedAndWritten)
{
    StartTray();
    Launch();
    const auto overlay = WaitForOverlay();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();
    EXPECT_EQ(program_->Stderr().find("tray"), std::string::npos) << "a tray was there from the start";

    x11h::WindowId dialog = 0;
    ASSERT_TRUE(Choose(icon, "s", [&] { return (dialog = dpy_->WaitForWindow("Mauz Settings", 0ms)) != 0; }))
        << "\"&Settings...\" opens the dialog";
    // The pointer still rests on the tray; give the dialog the keyboard as a window manager would.
    dpy_->Focus(dialog);
    dpy_->Key("End");                          // the speed trackbar, first in the tab order, to its maximum
    dpy_->Key("Tab");                          // the zoom list
    dpy_->Key("End");                          // "3x"
    ASSERT_TRUE(CloseWith(dialog, "Return"));  // OK is the default button

    ASSERT_TRUE(WaitFor([&] { return ReadSettings().find("Scale=3") != std::string::npos; }, 5s)) << ReadSettings();
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("Speed=32"), std::string::npos) << file;
    EXPECT_NE(file.find("Color=0"), std::string::npos) << file;
    // The pointer on the tray woke the cat; wherever it goes, it is now 96 pixels tall.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto b = dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}).Bounds();
            return b.h > 64 && b.h <= 96 && b.w <= 96;
        },
        5s));
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

TEST_F(Tray, CancelWritesNothingAndExitEndsWithCodeZero)
{
    StartTray();
    Launch();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();

    x11h::WindowId dialog = 0;
    ASSERT_TRUE(Choose(icon, "s", [&] { return (dialog = dpy_->WaitForWindow("Mauz Settings", 0ms)) != 0; }));
    dpy_->Focus(dialog);
    dpy_->Key("End");
    ASSERT_TRUE(CloseWith(dialog, "Escape"));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

    // Well within the double-click time of the click that opened the menu, at
    // the same spot: one click must still open it. It is not repeated (a
    // second click would open the menu either way); its menu may be slow.
    RightClick(icon);
    ASSERT_TRUE(WaitFor([&] { return Menu() != 0; }, 10s))
        << "a click right after the dialog closes opens the menu; the windows:\n"
        << dpy_->Describe() << program_->Stderr();
    ASSERT_TRUE(Choose(icon, "x", [&] { return !program_->Running(); }));  // "E&xit"
    EXPECT_EQ(program_->Wait(10s), 0) << program_->Stderr();
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "Exit saves nothing";
    EXPECT_EQ(program_->Stderr().find("rror"), std::string::npos) << program_->Stderr();
}

// Without a tray the program runs and says so, once; a tray that starts later,
// and starts again, takes the icon within two seconds of being up, each time.
TEST_F(Tray, WithoutATrayItSaysSoOnceAndATrayThatStartsLaterOrAgainTakesTheIcon)
{
    const auto launched = std::chrono::steady_clock::now();
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return program_->Stderr().find("no system tray") != std::string::npos; }, 5s))
        << program_->Stderr();
    std::this_thread::sleep_until(launched + 3s);

    for (const char* what : {"a tray that starts after the program", "the tray started again"}) {
        if (tray_) {
            tray_.reset();
            ASSERT_TRUE(WaitFor([&] { return dpy_->FindByTitle("panel") == 0 && EmbeddedIcon() == 0; }, 10s))
                << what << ": the icon stays in a tray that ended; the windows:\n"
                << dpy_->Describe();
        }
        ASSERT_NO_FATAL_FAILURE(StartTray());
        const auto up = std::chrono::steady_clock::now();
        ASSERT_NE(WaitForIcon(), 0u) << what << ": no icon after 10 s; the windows:\n"
                                     << dpy_->Describe() << program_->Stderr();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - up);
        EXPECT_LE(took, 2000ms) << what;
        std::printf("%s: the icon %lld ms after the tray was up\n", what, static_cast<long long>(took.count()));
    }
    // Its own lines; a window manager's messages may make Qt say things of its own.
    const std::string err = program_->Stderr();
    int own = 0;
    for (std::size_t at = 0; (at = err.find("miaulet: ", at)) != std::string::npos; ++at)
        own += at == 0 || err[at - 1] == '\n';
    EXPECT_EQ(own, 1) << err;
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

}  // namespace
}  // namespace e2e
