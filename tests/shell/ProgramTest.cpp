// The program's entry.
#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "ShellFixture.h"
#include "app/Program.h"
#include "settings/SettingsForm.h"

namespace {

using headless::Events;

using ProgramTest = ShellTest;

TEST_F(ProgramTest, RunsUntilExitOrARequestToCloseItsWindowThenTearsDown)
{
    // A close request comes from another program (the overlay has no close
    // box), and its end is said; Exit is the user's own.
    const std::tuple<const char*, void (*)(), std::vector<std::string>> ends[] = {
        {"Exit", [] { Form1->mniExit.Click(); }, {}},
        {"the overlay's close request", [] { Form1->CloseBoxClicked(); }, {TForm::CloseAskedNote}},
    };
    for (const auto& [what, end, notes] : ends) {
        SCOPED_TRACE(what);
        headless::Reset();
        // The copy in the capture is needed because end is a structured binding, which a lambda
        // could not capture by name before C++20. The script stands in for the message loop, so
        // Form1 exists inside it and is gone once ProgramMain returns.
        headless::SetRunScript([end = end](TApplication& app, TForm& main) {
            EXPECT_EQ(&main, Form1);
            EXPECT_NE(Form1->cat(), nullptr);
            headless::Tick(3);
            end();
            EXPECT_TRUE(app.Terminated());
        });
        EXPECT_EQ(ProgramMain(), 0);
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(Application.MainForm, nullptr);
        // The whole list is compared, so the order counts: the tray icon is there before the loop
        // runs, and the form is destroyed only after termination, once.
        EXPECT_EQ(Events(), (std::vector<std::string>{"initialize", "tray 1", "run", "terminate", "destroyed Form1"}));
        EXPECT_FALSE(SettingsExist());
        EXPECT_EQ(headless::Notes(), notes);
    }
}

TEST_F(ProgramTest, ADialogsCloseBoxEndsTheDialogAndTheOverlaysTheProgramWithTheDialogUnapplied)
{
    TForm1& w = CreateOverlay();
    // Set before the click, because Click does not return until the dialog's modal run, played by
    // this script, has ended.
    headless::SetModalScript([](TForm& dialog) {
        dialog.CloseBoxClicked();
        EXPECT_FALSE(Application.Terminated());
        return mrNone;
    });
    w.mniAbout.Click();
    headless::SetModalScript([&w](TForm& dialog) {
        // The cast to a reference throws if another dialog was opened. The new position 30 is left
        // unconfirmed, so the cat must keep its default speed of 16 and no settings file may be
        // written.
        dynamic_cast<TfrmSettings&>(dialog).tbSpeed.Position = 30;
        w.CloseBoxClicked();
        return mrNone;  // the loop ended with the program
    });
    w.mniSettings.Click();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(Cat().speed, 16.0);
    EXPECT_FALSE(SettingsExist());
}

TEST_F(ProgramTest, ASecondStartAsksAgainWhileTheRunningOneCannotBeToldYet)
{
    using C = SessionClaim;
    struct Case {
        const char* what;
        std::vector<SessionClaim> answers;
        bool claimed;
        std::vector<std::string> events;
    };
    // ClaimSession asks again only after Untold. With Untold then Claimed, the first answer logs
    // "session deaf" and a pause of 100, and the second ends the wait with the session claimed, so
    // this start becomes the running one.
    const Case cases[] = {
        {"free", {C::Claimed}, true, {}},
        {"told at once", {C::Told}, false, {"session taken"}},
        {"told once it listens",
         {C::Untold, C::Untold, C::Told},
         false,
         {"session deaf", "pause 100", "session deaf", "pause 100", "session taken"}},
        {"the running one ended meanwhile", {C::Untold, C::Claimed}, true, {"session deaf", "pause 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        for (SessionClaim a : c.answers)
            headless::QueueSessionClaims({a});
        EXPECT_EQ(Application.ClaimSession(), c.claimed);
        EXPECT_EQ(Events(), c.events);
    }

    // One that never listens is asked 20 times, 100 ms apart, and then left alone.
    headless::Reset();
    // More answers are queued than the 20 that may be used, so it is the limit that ends the
    // asking and not an empty queue.
    for (int i = 0; i < 30; ++i)
        headless::QueueSessionClaims({C::Untold});
    EXPECT_FALSE(Application.ClaimSession());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "session deaf"), 20);
    // Pauses come only between asks, one fewer than the asks, so giving up takes 19 * 100 = 1900
    // ms and the last event is an ask.
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "pause 100"), 19);
    EXPECT_EQ(Events().back(), "session deaf");
}

TEST_F(ProgramTest, ShowsAnExceptionAndStillReturnsZero)
{
    // Exception is the type that ProgramMain catches. It is thrown from inside the loop, so the
    // overlay already exists and must still be destroyed after the message is shown.
    headless::SetRunScript([](TApplication&, TForm&) { throw Exception("loop broke"); });
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(headless::ShownExceptions(), std::vector<std::string>{"loop broke"});
    EXPECT_EQ(Events().back(), "destroyed Form1");
}

TEST_F(ProgramTest, ASecondStartLeavesAtOnceHandingItsVerbToTheFirst)
{
    for (StartVerb verb : {StartVerb::None, StartVerb::Settings, StartVerb::About, StartVerb::Quit}) {
        SCOPED_TRACE(static_cast<int>(verb));
        headless::Reset();
        headless::SetOtherInstance(true);
        EXPECT_EQ(ProgramMain(verb), 0);
        // No tray, run or destroyed event: the second start gives up before it creates a window.
        // The verb is passed on even when it is None, which the running program answers too.
        EXPECT_EQ(Events(), (std::vector<std::string>{"initialize", "session taken"}));
        EXPECT_EQ(headless::KnockedVerb(), verb);
        EXPECT_FALSE(SettingsExist());
    }
}

TEST_F(ProgramTest, TheRunningOneDoesWhatTheKnockAsksAsTheTrayMenuWould)
{
    struct Case {
        StartVerb verb;
        bool dialogOpen;
        std::vector<std::string> events;
        bool ends;
    };
    // A knock without a verb opens the settings. Quit ends the program only while no dialog is
    // open; otherwise the open dialog is brought forward and the program goes on.
    const Case cases[] = {
        {StartVerb::None, false, {"modal frmSettings", "destroyed frmSettings"}, false},
        {StartVerb::Settings, false, {"modal frmSettings", "destroyed frmSettings"}, false},
        {StartVerb::About, false, {"modal frmAbout", "destroyed frmAbout"}, false},
        {StartVerb::Quit, false, {"terminate"}, true},
        // One dialog at a time: the open one comes forward, whatever was asked.
        {StartVerb::None, true, {"modal frmAbout", "front frmAbout", "destroyed frmAbout"}, false},
        {StartVerb::Settings, true, {"modal frmAbout", "front frmAbout", "destroyed frmAbout"}, false},
        {StartVerb::About, true, {"modal frmSettings", "front frmSettings", "destroyed frmSettings"}, false},
        {StartVerb::Quit, true, {"modal frmSettings", "front frmSettings", "destroyed frmSettings"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.verb)) + (c.dialogOpen ? " with a dialog open" : ""));
        headless::Reset();
        TForm1& w = CreateOverlay();
        // When a dialog is to be open, the knock is made from within its modal run. Otherwise the
        // knock itself opens the dialog and this script only closes it.
        headless::SetModalScript([&c](TForm&) {
            if (c.dialogOpen) Application.SecondStartRequested(c.verb);
            return mrCancel;
        });
        // The dialog opened here is never the one the verb would open, so opening a second one
        // would show as another modal event and not pass for the first.
        if (c.dialogOpen) {
            (c.verb == StartVerb::About || c.verb == StartVerb::Quit ? w.mniSettings : w.mniAbout).Click();
        } else {
            Application.SecondStartRequested(c.verb);
        }
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(Application.Terminated(), c.ends);
        // Ending because another start asked is said; nothing else is.
        EXPECT_EQ(headless::Notes(),
                  c.ends ? std::vector<std::string>{TForm1::QuitAskedNote} : std::vector<std::string>{});
        // Comes after the checks, since Exit adds a terminate event of its own to the list.
        if (!c.ends) w.mniExit.Click();
    }
}

TEST_F(ProgramTest, AFirstStartOpensTheDialogItAskedForOnceTheLoopRunsAndQuitStartsNothing)
{
    struct Case {
        StartVerb verb;
        const char* opens;  // null: none
    };
    const Case cases[] = {
        {StartVerb::None, nullptr}, {StartVerb::Settings, "frmSettings"}, {StartVerb::About, "frmAbout"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.verb));
        headless::Reset();
        std::vector<std::string> opened;
        headless::SetModalScript([&opened](TForm& dialog) {
            opened.push_back(dialog.Name);
            return mrCancel;
        });
        headless::SetRunScript([](TApplication&, TForm&) {
            EXPECT_TRUE(std::find(Events().begin(), Events().end(), "run") != Events().end());
            // Several ticks give the requested dialog time to open, and would let a second opening
            // show up in opened.
            headless::Tick(3);
            Form1->mniExit.Click();
        });
        EXPECT_EQ(ProgramMain(c.verb), 0);
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.opens} : std::vector<std::string>{});
    }

    headless::Reset();
    // Nothing is running that could be told to quit, so the start ends after initialize, with no
    // window, tray icon or loop.
    EXPECT_EQ(ProgramMain(StartVerb::Quit), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"initialize"}));
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(ProgramTest, TheCommandLineNamesAVerbOrNone)
{
    struct Case {
        std::vector<const char*> args;
        StartVerb verb;
    };
    // A verb has to match exactly, in case and with both dashes and nothing after it. Other
    // arguments are skipped, and the first verb found wins: --about comes before --quit in the
    // last row.
    const Case cases[] = {
        {{}, StartVerb::None},
        {{"--settings"}, StartVerb::Settings},
        {{"--about"}, StartVerb::About},
        {{"--quit"}, StartVerb::Quit},
        {{"--help", "-x", "quit", "--Quit", "--quit=1", ""}, StartVerb::None},
        {{"--verbose", "--about", "--quit"}, StartVerb::About},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
        EXPECT_EQ(ParseStartVerb(c.args), c.verb);
    }
}

TEST_F(ProgramTest, AKnockCarriesAVerbOrNone)
{
    // The number comes from another process, so one outside the known verbs has to become None and
    // not an enum value that no case handles.
    EXPECT_EQ(StartVerbOf(0), StartVerb::None);
    EXPECT_EQ(StartVerbOf(1), StartVerb::Settings);
    EXPECT_EQ(StartVerbOf(3), StartVerb::Quit);
    EXPECT_EQ(StartVerbOf(4), StartVerb::None) << "a verb of a later version";
    EXPECT_EQ(StartVerbOf(0xFFFFFFFFu), StartVerb::None);
}

TEST_F(ProgramTest, OtherErrorsAreNotCaughtAtTheEntry)
{
    // Unlike Exception, a standard error passes through ProgramMain to its caller, and no message
    // is shown for it.
    headless::SetRunScript([](TApplication&, TForm&) { throw std::runtime_error("not ours"); });
    EXPECT_THROW(ProgramMain(), std::runtime_error);
    EXPECT_TRUE(headless::ShownExceptions().empty());
}

}  // namespace
