// The tray icon's menu: what a right click on the icon does.
#include "ShellFixture.h"

namespace {

using headless::Events;

using TrayMenuTest = ShellTest;

TEST_F(TrayMenuTest, TheChosenItemRunsAndADismissedMenuOrTheSeparatorRunsNothing)
{
    TForm1& w = CreateOverlay();
    headless::QueueMenuChoice(2);  // the separator
    w.TrayIcon1.MenuRequested({5, 5});
    w.TrayIcon1.MenuRequested({5, 5});  // dismissed
    EXPECT_FALSE(headless::TerminateCalled());
    headless::QueueMenuChoice(3);
    w.TrayIcon1.MenuRequested({5, 5});
    EXPECT_TRUE(headless::TerminateCalled());
    EXPECT_EQ(Events(), (std::vector<std::string>{"menu", "menu", "menu", "terminate"}));
}

TEST_F(TrayMenuTest, AskedForWhileTheMenuIsOpenTheIconOpensNoOtherAndThenOpensItAgain)
{
    TForm1& w = CreateOverlay();
    headless::SetMenuScript([&w] { w.TrayIcon1.MenuRequested({5, 5}); });
    w.TrayIcon1.MenuRequested({5, 5});
    w.TrayIcon1.MenuRequested({5, 5});  // closed: it opens again
    EXPECT_EQ(Events(), (std::vector<std::string>{"menu", "menu"}));
}

TEST_F(TrayMenuTest, WhileADialogIsOpenTheIconBringsItForwardInsteadOfTheMenu)
{
    TForm1& w = CreateOverlay();
    headless::SetModalScript([&w](TForm&) {
        headless::QueueMenuChoice(0);  // would open a second Settings dialog
        w.TrayIcon1.MenuRequested({5, 5});
        return mrCancel;
    });
    w.mniSettings.Click();
    EXPECT_EQ(Events(), (std::vector<std::string>{"modal frmSettings", "front frmSettings", "destroyed frmSettings"}));
}

TEST_F(TrayMenuTest, AChoiceFromAMenuTheHostDrewFollowsTheSameRule)
{
    TForm1& w = CreateOverlay();
    headless::SetModalScript([&w](TForm&) {
        w.TrayIcon1.ItemChosen(1);  // About, while Settings is open
        return mrCancel;
    });
    w.TrayIcon1.ItemChosen(0);
    w.TrayIcon1.ItemChosen(2);  // the separator: nothing
    w.TrayIcon1.ItemChosen(9);  // no such item: nothing
    EXPECT_EQ(Events(), (std::vector<std::string>{"modal frmSettings", "front frmSettings", "destroyed frmSettings"}));
}

TEST_F(TrayMenuTest, AnIconNoTrayTookIsOfferedAgainUntilOneDoesAndThatIsSaidOnce)
{
    headless::SetTrayHost(false);
    TForm1& w = CreateOverlay();
    EXPECT_FALSE(w.TrayIcon1.InTray());
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{TTrayIcon::NoTrayNote});
    headless::Tick(2);  // the overlay's tick and the retry
    EXPECT_EQ(Events(), (std::vector<std::string>{"tray 1", "tray 1"}));
    headless::SetTrayHost(true);
    headless::Tick();
    EXPECT_TRUE(w.TrayIcon1.InTray());
    headless::Tick(3);  // taken: no more offers
    EXPECT_EQ(Events().size(), 3u);
    // The tray goes, and the icon is shown anew: nothing more is said.
    headless::SetTrayHost(false);
    w.TrayIcon1.SetVisible(true);
    headless::Tick();
    EXPECT_FALSE(w.TrayIcon1.InTray());
    EXPECT_EQ(headless::Notes().size(), 1u);
}

// The note names only the ways that work where the program runs: a start's
// verbs and the launcher's actions only where a start takes a verb.
TEST_F(TrayMenuTest, TheNoTrayNoteNamesTheVerbsOnlyWhereAStartTakesThem)
{
    for (const bool verbs : {true, false}) {
        SCOPED_TRACE(verbs ? "a start takes verbs" : "a start takes no verb");
        headless::Reset();
        Form1 = nullptr;
        headless::SetStartVerbs(verbs);
        headless::SetTrayHost(false);
        const TForm1& w = CreateOverlay();
        EXPECT_FALSE(w.TrayIcon1.InTray());
        ASSERT_EQ(headless::Notes().size(), 1u);
        const std::string& note = headless::Notes().front();
        EXPECT_EQ(note, verbs ? TTrayIcon::NoTrayNote : TTrayIcon::NoTrayNoteWithoutVerbs);
        EXPECT_EQ(note.find("--settings") != std::string::npos, verbs) << note;
        EXPECT_EQ(note.find("launcher") != std::string::npos, verbs) << note;
    }
}

TEST_F(TrayMenuTest, ATrayThatStartsIsOfferedAnIconNoneTookAtOnceAndNothingElse)
{
    headless::SetTrayHost(false);
    TForm1& w = CreateOverlay();
    headless::SetTrayHost(true);
    w.TrayIcon1.TrayStarted();
    EXPECT_TRUE(w.TrayIcon1.InTray());
    w.TrayIcon1.TrayStarted();  // held: left to the tray
    headless::Tick(2);          // and no retry is left running
    EXPECT_EQ(Events(), (std::vector<std::string>{"tray 1"}));
    // A hidden icon is not offered, whatever starts.
    w.TrayIcon1.SetVisible(false);
    w.TrayIcon1.TrayStarted();
    EXPECT_EQ(Events(), (std::vector<std::string>{"tray 1", "tray 0"}));
    EXPECT_EQ(headless::Notes(), std::vector<std::string>{TTrayIcon::NoTrayNote});
}

// A new tray knows none of the icons: a visible one is given to it afresh,
// even one the old tray held, and the tray's answer is followed.
TEST_F(TrayMenuTest, ANewTrayIsGivenAVisibleIconAfreshEvenOneTheOldTrayHeld)
{
    TForm1& w = CreateOverlay();
    ASSERT_TRUE(w.TrayIcon1.InTray());
    w.TrayIcon1.TrayReplaced();
    EXPECT_TRUE(w.TrayIcon1.InTray());
    // One that does not take it yet is offered it again until it does.
    headless::SetTrayHost(false);
    w.TrayIcon1.TrayReplaced();
    EXPECT_FALSE(w.TrayIcon1.InTray());
    headless::SetTrayHost(true);
    headless::Tick();
    EXPECT_TRUE(w.TrayIcon1.InTray());
    // A hidden icon has nothing to give.
    w.TrayIcon1.SetVisible(false);
    w.TrayIcon1.TrayReplaced();
    EXPECT_EQ(Events(), (std::vector<std::string>{"tray 1 afresh", "tray 1 afresh", "tray 1", "tray 0"}));
}

TEST_F(TrayMenuTest, AHiddenIconSaysNothingWithoutATray)
{
    TForm1& w = CreateOverlay();
    headless::SetTrayHost(false);
    w.TrayIcon1.SetVisible(false);
    headless::Tick(2);
    EXPECT_TRUE(headless::Notes().empty());
    EXPECT_EQ(Events(), (std::vector<std::string>{"tray 0"}));  // and is not offered
}

}  // namespace
