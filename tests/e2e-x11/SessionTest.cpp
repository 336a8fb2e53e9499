// One cat per desktop session: a second start hands over to the running one,
// whose dialog then follows the same rules as one opened from the tray; and a
// request to close the cat's window ends it.
#include "E2eFixture.h"
#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class Session : public E2e {
protected:
    // Settings, as a second start opens them.
    x11h::WindowId OpenSettings()
    {
        Process second({MIAULET_EXE}, ProgramEnv());
        EXPECT_EQ(second.Wait(10s), 0) << second.Stderr();
        const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 10s);
        EXPECT_NE(dialog, 0u) << "no settings dialog; the windows:\n" << dpy_->Describe() << program_->Stderr();
        return dialog;
    }

    // Painted: whatever the dialog did with the focus as it showed, it has done.
    bool WaitForPaint(x11h::WindowId dialog)
    {
        return WaitFor(
            [&] {
                const auto g = dpy_->Geometry(dialog);
                if (!g) return false;
                const auto px = dpy_->Grab(*g).pixels;
                return std::any_of(px.begin(), px.end(), [&](std::uint32_t p) { return p != px.front(); });
            },
            5s);
    }

    // Minimised by the window manager, as its title bar's button or a task bar would.
    ::testing::AssertionResult Minimise(x11h::WindowId dialog)
    {
        if (RepeatUntil([&] { dpy_->Minimise(dialog); }, [&] { return dpy_->Minimised(dialog); }, 10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window manager did not minimise the dialog; the windows:\n"
                                             << dpy_->Describe();
    }

    // Until the dialog is gone: the keys again while it stays.
    ::testing::AssertionResult CloseWith(x11h::WindowId dialog, const std::function<void()>& keys)
    {
        if (RepeatUntil(
                [&] {
                    dpy_->Focus(dialog);
                    keys();
                },
                [&] { return !dpy_->Viewable(dialog); }, 10s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog stays open; the windows:\n"
                                             << dpy_->Describe() << "the program's stderr:\n"
                                             << program_->Stderr();
    }
};

TEST_F(E2e, ASecondStartEndsAtOnceAndTheRunningCatShowsItsSettings)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();

    Process second({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(second.Wait(5s), 0) << second.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    EXPECT_NE(dialog, 0u) << "the running program opens its settings";
    EXPECT_TRUE(program_->Running());
    const auto overlays = dpy_->FindAll([&](x11h::WindowId w) {
        return dpy_->WmClassName(w) == "miaulet" && dpy_->Title(w) == "Miaulet" && dpy_->Viewable(w);
    });
    EXPECT_EQ(overlays, std::vector<x11h::WindowId>{overlay}) << "one overlay, one cat";

    // A third start while the dialog is open opens no second one.
    Process third({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(third.Wait(5s), 0) << third.Stderr();
    std::this_thread::sleep_for(500ms);
    const auto dialogs = dpy_->FindAll([&](x11h::WindowId w) { return dpy_->Title(w) == "Mauz Settings"; });
    EXPECT_EQ(dialogs.size(), 1u);

    // Once the first is gone, a new start is the session's cat.
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(5s), 0);
    Launch();
    EXPECT_NE(WaitForOverlay(), 0u) << program_->Stderr();
}

// The desktop file's actions: each verb reaches the running cat, or starts one.
TEST_F(E2e, TheVerbsReachTheRunningCatOrStartOne)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();

    Process about({MIAULET_EXE, "--about"}, ProgramEnv());
    EXPECT_EQ(about.Wait(5s), 0) << about.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("About Miaulet", 5s);
    EXPECT_NE(dialog, 0u) << "no About dialog; the windows:\n" << dpy_->Describe() << program_->Stderr();
    EXPECT_EQ(dpy_->FindAll([&](x11h::WindowId w) { return dpy_->Title(w) == "Mauz Settings"; }).size(), 0u);
    // Closed, so that Quit is not met by an open dialog; Escape again while it stays.
    EXPECT_TRUE(RepeatUntil(
        [&] {
            dpy_->Focus(dialog);
            dpy_->Key("Escape");
        },
        [&] { return !dpy_->Viewable(dialog); }, 10s))
        << dpy_->Describe() << program_->Stderr();

    Process quit({MIAULET_EXE, "--quit"}, ProgramEnv());
    EXPECT_EQ(quit.Wait(5s), 0) << quit.Stderr();
    EXPECT_EQ(program_->Wait(10s), 0) << "the running cat ends as Exit ends it:\n" << program_->Stderr();
    EXPECT_NE(program_->Stderr().find("miaulet: ending: another start asked for it (--quit)\n"), std::string::npos)
        << program_->Stderr();

    // Nothing runs now: --quit starts nothing, --settings starts the cat with its settings.
    Process nothing({MIAULET_EXE, "--quit"}, ProgramEnv());
    EXPECT_EQ(nothing.Wait(5s), 0) << nothing.Stderr();
    EXPECT_EQ(dpy_->FindAll([&](x11h::WindowId w) { return dpy_->WmClassName(w) == "miaulet"; }).size(), 0u)
        << dpy_->Describe();

    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE, "--settings"}, ProgramEnv());
    EXPECT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    EXPECT_NE(dpy_->WaitForWindow("Mauz Settings", 10s), 0u) << "no settings dialog; the windows:\n"
                                                             << dpy_->Describe() << program_->Stderr();
}

TEST_F(E2e, TheSpeedLabelIsLevelWithTheTrackbarsGrooveAndTheTicksBelowIt)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    Process second({MIAULET_EXE}, ProgramEnv());
    ASSERT_EQ(second.Wait(5s), 0);
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    ASSERT_NE(dialog, 0u);
    std::this_thread::sleep_for(500ms);  // painted
    const auto g = dpy_->Geometry(dialog);
    ASSERT_TRUE(g);
    const x11h::Image image = dpy_->Grab(*g);
    const std::uint32_t face = image.At(g->x + 2, g->y + 2);
    // Rows of the label's text (x 20..55) and of the trackbar (x 80..260), between y 15 and 70.
    auto inked = [&](int x0, int x1, int y) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += image.At(g->x + x, g->y + y) != face;
        return n;
    };
    int textTop = -1, textBottom = -1, groove = -1, grooveInk = 0;
    for (int y = 15; y < 70; ++y) {
        if (inked(20, 55, y) > 0) {
            if (textTop < 0) textTop = y;
            textBottom = y;
        }
        if (const int n = inked(80, 260, y); n > grooveInk) {
            grooveInk = n;
            groove = y;
        }
    }
    ASSERT_GE(textTop, 0) << "no label text";
    EXPECT_GE(groove, textTop - 2) << "the groove at row " << groove << ", the text at rows " << textTop << "-"
                                   << textBottom;
    EXPECT_LE(groove, textBottom + 2) << "the groove at row " << groove << ", the text at rows " << textTop << "-"
                                      << textBottom;
    // The ticks: a row soon below the groove inked at many places, apart from each other.
    int tickRow = -1;
    for (int y = groove + 4; y < groove + 20 && tickRow < 0; ++y)
        if (const int n = inked(80, 260, y); n >= 20 && n < 120) tickRow = y;
    EXPECT_GE(tickRow, 0) << "no ticks right below the groove";
}

TEST_F(Session, ARequestToCloseTheCatsWindowEndsTheProgramAsExitDoes)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    dpy_->SendDeleteWindow(overlay);
    EXPECT_EQ(program_->Wait(10s), 0) << "the program runs on; the windows:\n" << dpy_->Describe();
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "closing saves nothing";
    EXPECT_NE(program_->Stderr().find("miaulet: ending: another program asked the cat's window to close\n"),
              std::string::npos)
        << program_->Stderr();
}

TEST_F(Session, WhileADialogIsOpenTheTrayIconBringsItForwardAndOpensNoMenu)
{
    StartTray();
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();
    const auto dialog = OpenSettings();
    ASSERT_NE(dialog, 0u);
    // Painted: whatever the dialog did with the focus as it showed, it has done.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto g = dpy_->Geometry(dialog);
            if (!g) return false;
            const auto px = dpy_->Grab(*g).pixels;
            return std::any_of(px.begin(), px.end(), [&](std::uint32_t p) { return p != px.front(); });
        },
        5s));
    dpy_->Focus(desktop_);
    ASSERT_EQ(dpy_->FocusWindow(), desktop_);

    const auto g = dpy_->Geometry(icon);
    ASSERT_TRUE(g);
    EXPECT_TRUE(RepeatUntil(
        [&] {
            dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
            dpy_->Click(3);
        },
        [&] { return dpy_->FocusWindow() == dialog; }, 10s))
        << "a right click on the icon does not bring the dialog forward; the windows:\n"
        << dpy_->Describe();
    EXPECT_EQ(Menu(), 0u) << "the icon opened its menu beside the dialog";
    EXPECT_EQ(dpy_->FindAll([&](x11h::WindowId w) { return dpy_->Title(w) == "Mauz Settings"; }).size(), 1u);
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

// Openbox offers minimise on every dialog, whatever the dialog asks for.
TEST_F(Session, AMinimisedDialogIsBroughtBackByTheTrayIconAndByAStartWithAVerb)
{
    if (!underWm_) GTEST_SKIP() << "needs a window manager to minimise the dialog: runs as Openbox.*";
    StartTray();
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    const auto icon = WaitForIcon();
    ASSERT_NE(icon, 0u) << program_->Stderr();
    const auto dialog = OpenSettings();
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(WaitForPaint(dialog));

    ASSERT_TRUE(Minimise(dialog));
    const auto g = dpy_->Geometry(icon);
    ASSERT_TRUE(g);
    EXPECT_TRUE(RepeatUntil(
        [&] {
            dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
            dpy_->Click(3);
        },
        [&] { return !dpy_->Minimised(dialog) && dpy_->FocusWindow() == dialog; }, 10s))
        << "the tray icon does not bring the minimised dialog back; the windows:\n"
        << dpy_->Describe();
    EXPECT_EQ(Menu(), 0u) << "the icon opened its menu beside the dialog";

    // --quit meets the open dialog: it comes back, and the cat stays.
    ASSERT_TRUE(Minimise(dialog));
    Process quit({MIAULET_EXE, "--quit"}, ProgramEnv());
    EXPECT_EQ(quit.Wait(10s), 0) << quit.Stderr();
    EXPECT_TRUE(WaitFor([&] { return !dpy_->Minimised(dialog) && dpy_->FocusWindow() == dialog; }, 10s))
        << "--quit does not bring the minimised dialog back; the windows:\n"
        << dpy_->Describe();
    EXPECT_TRUE(program_->Running());
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

TEST_F(Session, EnterClosesAboutAsItOpens)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    Process about({MIAULET_EXE, "--about"}, ProgramEnv());
    EXPECT_EQ(about.Wait(10s), 0) << about.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("About Miaulet", 10s);
    ASSERT_NE(dialog, 0u) << "no About dialog; the windows:\n" << dpy_->Describe() << program_->Stderr();
    ASSERT_TRUE(WaitForPaint(dialog));
    EXPECT_TRUE(CloseWith(dialog, [&] { dpy_->Key("Return"); }));
    EXPECT_TRUE(program_->Running());
}

TEST_F(Session, EnterAndEscWithShiftOrCtrlHeldActAsThemselvesAndWithAltHeldDoNothing)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
    auto dialog = OpenSettings();
    ASSERT_NE(dialog, 0u);
    // Keys reach the dialog in order: Alt+Enter comes before the Shift+Esc that
    // closes it, and would have confirmed it, writing the settings.
    EXPECT_TRUE(CloseWith(dialog, [&] {
        dpy_->Key("Return", {"Alt_L"});
        dpy_->Key("Escape", {"Shift_L"});
    }));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << "Alt+Enter confirmed the dialog";

    dialog = OpenSettings();
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(CloseWith(dialog, [&] { dpy_->Key("Return", {"Control_L"}); }));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(SettingsFile()); }, 5s)) << "Ctrl+Enter confirms";
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

}  // namespace
}  // namespace e2e
