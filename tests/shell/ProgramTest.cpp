// The program's entry.
#include <stdexcept>

#include "ShellFixture.h"
#include "app/Program.h"

namespace {

using headless::Events;

using ProgramTest = ShellTest;

TEST_F(ProgramTest, RunsUntilExitThenTearsDown)
{
    headless::SetRunScript([](TApplication& app, TForm& main) {
        EXPECT_EQ(&main, Form1);
        EXPECT_NE(Form1->cat(), nullptr);
        headless::Tick(3);
        Form1->mniExit.Click();
        EXPECT_TRUE(app.Terminated());
    });
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application.MainForm, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"initialize", "tray 1", "run", "terminate", "destroyed Form1"}));
    EXPECT_FALSE(SettingsExist());
}

TEST_F(ProgramTest, ShowsAnExceptionAndStillReturnsZero)
{
    headless::SetRunScript([](TApplication&, TForm&) { throw Exception("loop broke"); });
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(headless::ShownExceptions(), std::vector<std::string>{"loop broke"});
    EXPECT_EQ(Events().back(), "destroyed Form1");
}

TEST_F(ProgramTest, ASecondStartLeavesAtOnceAndTheFirstBringsItsSettingsForward)
{
    headless::SetOtherInstance(true);
    EXPECT_EQ(ProgramMain(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"initialize", "session taken"}));
    EXPECT_FALSE(SettingsExist());

    // The running one, knocked at: Settings opens, or the open dialog comes forward.
    headless::Reset();
    TForm1& w = CreateOverlay();
    headless::SetModalScript([](TForm& dialog) {
        Application.SecondStartRequested();
        EXPECT_EQ(dialog.Name, "frmSettings");
        return mrCancel;
    });
    Application.SecondStartRequested();
    EXPECT_EQ(Events(), (std::vector<std::string>{"modal frmSettings", "front frmSettings", "destroyed frmSettings"}));
    w.mniExit.Click();
}

TEST_F(ProgramTest, OtherErrorsAreNotCaughtAtTheEntry)
{
    headless::SetRunScript([](TApplication&, TForm&) { throw std::runtime_error("not ours"); });
    EXPECT_THROW(ProgramMain(), std::runtime_error);
    EXPECT_TRUE(headless::ShownExceptions().empty());
}

}  // namespace
