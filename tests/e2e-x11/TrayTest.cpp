// The tray icon in a real XEmbed tray: its menu through a real right click, the
// Settings dialog confirmed from the keyboard, Exit, and life without a tray.
#include <signal.h>

#include <algorithm>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class Tray : public E2e {
protected:
    // The program's icon window, once a tray has taken it in.
    x11h::WindowId WaitForIcon()
    {
        x11h::WindowId icon = 0;
        WaitFor(
            [&] {
                // Of the program's windows, the one the tray has taken in: not a top-level one.
                const auto top = dpy_->TopLevels();
                auto found = dpy_->FindAll([&](x11h::WindowId w) {
                    return std::find(top.begin(), top.end(), w) == top.end() && dpy_->WmClassName(w) == "miaulet" &&
                        dpy_->Viewable(w);
                });
                icon = found.empty() ? 0 : found.front();
                return icon != 0;
            },
            10s);
        return icon;
    }

    x11h::WindowId OpenMenu(x11h::WindowId icon)
    {
        const auto g = dpy_->Geometry(icon);
        if (!g) return 0;
        dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
        x11h::WindowId menu = 0;
        auto shown = [&] {
            // The program's one override-redirect window on screen is its pop-up menu.
            for (auto w : dpy_->TopLevels())
                if (dpy_->IsOverrideRedirect(w) && dpy_->Viewable(w) && dpy_->WmClassName(w) == "miaulet") menu = w;
            return menu != 0;
        };
        dpy_->Click(3);
        WaitFor(shown, 5s);
        return menu;
    }
    // Qt takes the keyboard a moment after the menu shows, and a key pressed
    // before that goes elsewhere: it is pressed again while the menu stays open.
    void Choose(x11h::WindowId menu, const char* key)
    {
        for (int i = 0; i < 3 && dpy_->Viewable(menu); ++i) {
            dpy_->Key(key);
            WaitFor([&] { return !dpy_->Viewable(menu); }, 2s);
        }
    }
};

TEST_F(Tray, SettingsChangedAndConfirmedAreAppliedAndWritten)
{
    StartTray();
    Launch();
    const auto overlay = WaitForOverlay();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();
    EXPECT_EQ(program_->Stderr().find("tray"), std::string::npos) << "a tray was there from the start";
    const auto menu = OpenMenu(icon);
    ASSERT_NE(menu, 0u) << "a right click opens the menu";

    Choose(menu, "s");  // "&Settings..."
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    ASSERT_NE(dialog, 0u);
    // The pointer still rests on the tray; give the dialog the keyboard as a window manager would.
    dpy_->Focus(dialog);
    dpy_->Key("End");     // the speed trackbar, first in the tab order, to its maximum
    dpy_->Key("Tab");     // the zoom list
    dpy_->Key("End");     // "3x"
    dpy_->Key("Return");  // OK is the default button

    ASSERT_TRUE(WaitFor([&] { return ReadSettings().find("Scale=3") != std::string::npos; }, 5s)) << ReadSettings();
    const std::string file = ReadSettings();
    EXPECT_NE(file.find("Speed=32"), std::string::npos) << file;
    EXPECT_NE(file.find("Color=0"), std::string::npos) << file;
    EXPECT_TRUE(WaitFor([&] { return !dpy_->Viewable(dialog); }, 5s));
    // The pointer on the tray woke the cat; wherever it goes, it is now 96 pixels tall.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto b =
                dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}).Bounds();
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

    const auto menu = OpenMenu(icon);
    ASSERT_NE(menu, 0u);
    Choose(menu, "s");
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    ASSERT_NE(dialog, 0u);
    dpy_->Focus(dialog);
    dpy_->Key("End");
    dpy_->Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !dpy_->Viewable(dialog); }, 5s));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));

    // Well within the double-click time of the click that opened the menu, at
    // the same spot: one click must still open it.
    const auto again = OpenMenu(icon);
    ASSERT_NE(again, 0u) << "a click right after the dialog closes opens the menu";
    Choose(again, "x");  // "E&xit"
    EXPECT_EQ(program_->Wait(10s), 0) << program_->Stderr();
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "Exit saves nothing";
    EXPECT_EQ(program_->Stderr().find("rror"), std::string::npos) << program_->Stderr();
}

TEST_F(Tray, WithoutATrayItRunsSaysSoOnceAndTakesATrayThatComesLater)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return program_->Stderr().find("no system tray") != std::string::npos; }, 5s))
        << program_->Stderr();

    StartTray();
    EXPECT_NE(WaitForIcon(), 0u) << "the icon appears once a tray starts";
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
