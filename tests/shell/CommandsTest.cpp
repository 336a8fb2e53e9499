// The tray menu's three commands.
#include "ShellFixture.h"
#include "settings/AboutForm.h"
#include "settings/SettingsForm.h"

namespace {

using headless::Events;
using headless::SetModalScript;

using CommandsTest = ShellTest;

TEST_F(CommandsTest, SettingsDialogIsPresetFromTheCat)
{
    struct Case {
        const char* file;
        // An entry's index is its zoom less one, so "2x" is index 1.
        int position, itemIndex;
        TColor color;
    };
    const Case cases[] = {
        {"", 16, 1, clBlack},
        {"Speed=20\nScale=3\nColor=255\n", 20, 2, clRed},
        {"Scale=1\nColor=16711680\n", 16, 0, clBlue},
        {"Scale=7\n", 16, 1, clBlack},    // no entry for 7: the designed "2x"
        {"Speed=100\n", 32, 1, clBlack},  // out of the trackbar's range: shown at its end
        {"Speed=0\n", 4, 1, clBlack},
        {"Color=16711935\n", 16, 1, clFuchsia},  // the key colour: drawn off it, but shown as chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from a clean headless state, so the overlay made below reads this
        // case's file and no events or scripts remain from the last one.
        headless::Reset();
        WriteSettings(c.file);
        TForm1& w = CreateOverlay();
        // The checks live inside the script, so without this flag the test would pass if no dialog
        // ever opened.
        bool shown = false;
        // The script runs while Click shows the dialog, so capturing locals by reference works.
        // What it returns stands for the dialog's result.
        SetModalScript([&](TForm& form) {
            auto& d = dynamic_cast<TfrmSettings&>(form);
            shown = true;
            EXPECT_EQ(d.Owner, &w);
            EXPECT_EQ(d.tbSpeed.Position, c.position);
            EXPECT_EQ(d.cbScale.ItemIndex, c.itemIndex);
            EXPECT_EQ(d.SelectedColor, c.color);
            EXPECT_EQ(d.shColor.Brush.Color, c.color);
            return mrCancel;
        });
        w.mniSettings.Click();
        EXPECT_TRUE(shown);
    }
}

TEST_F(CommandsTest, OkAppliesSpeedColourAndZoomThenSavesAndRepaintsAll)
{
    WriteSettings("Scale=1\n");
    TForm1& w = CreateOverlay(120, 120);  // cat at (60, 60): inside at 1x, beyond the edge at 3x
    // Queued ahead of time for the colour dialog that btnColor opens within the script.
    headless::QueueColorResult(clRed);
    SetModalScript([](TForm& form) {
        auto& d = dynamic_cast<TfrmSettings&>(form);
        d.tbSpeed.Position = 20;
        d.cbScale.ItemIndex = 2;
        d.btnColor.Click();
        d.btnOK.Click();
        // btnOK.Click has already set the result, so the script adds none of its own.
        return mrNone;
    });
    // Drops the repaints from creating the overlay, so that the count of 1 below belongs to OK
    // alone.
    headless::ClearInvalidations();
    w.mniSettings.Click();

    EXPECT_EQ(Cat().speed, 20.0);
    EXPECT_EQ(Cat().color, clRed);
    EXPECT_EQ(Cat().scale, 3);
    // At 3x the sprite is 96 pixels wide; from 60 it would reach 156 in a window of 120, so the
    // cat is pulled back to 24.
    EXPECT_EQ(Cat().x, 120 - 96);
    EXPECT_EQ(Cat().y, 120 - 96);
    EXPECT_EQ(ReadSettings(), "[Settings]\nScale=3\nSpeed=20\nColor=255\n");  // Scale kept its place
    EXPECT_EQ(WholeWindowInvalidations(), 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"modal frmSettings", "destroyed frmSettings"}));
    EXPECT_TRUE(headless::ShownExceptions().empty());
}

TEST_F(CommandsTest, ScaleEntryGivesTheZoom)
{
    // With nothing selected, index -1, the zoom falls back to 1.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 3}, {-1, 1}};
    for (auto [index, zoom] : cases) {
        SCOPED_TRACE(index);
        headless::Reset();
        // A start at 7, which no entry gives, shows that the zoom came from the dialog and is not
        // a leftover.
        WriteSettings("Scale=7\n");
        TForm1& w = CreateOverlay();
        // The init-capture is needed because C++17 lambdas can't capture a structured binding
        // directly.
        SetModalScript([index = index](TForm& form) {
            dynamic_cast<TfrmSettings&>(form).cbScale.ItemIndex = index;
            return mrOk;
        });
        w.mniSettings.Click();
        EXPECT_EQ(Cat().scale, zoom);
    }
}

TEST_F(CommandsTest, AnythingButOkAppliesAndWritesNothing)
{
    WriteSettings("Speed=12\nScale=1\nColor=255\n");
    const std::string before = ReadSettings();
    TForm1& w = CreateOverlay(200, 200);
    // 7 stands for a result that is neither OK nor Cancel: the overlay must apply values on mrOk
    // only, not on everything except mrCancel.
    const int results[] = {mrCancel, mrNone, 7};
    for (int result : results) {
        SCOPED_TRACE(result);
        headless::QueueColorResult(clBlue);
        std::size_t ticksInside = 0;
        SetModalScript([&](TForm& form) {
            auto& d = dynamic_cast<TfrmSettings&>(form);
            d.tbSpeed.Position = 30;
            d.cbScale.ItemIndex = 2;
            d.btnColor.Click();
            EXPECT_EQ(d.SelectedColor, clBlue);
            // The overlay goes on ticking under the dialog.
            const std::size_t n = headless::Invalidations().size();
            headless::Tick();
            // Counted as a difference within the script, so repaints caused by opening or closing
            // the dialog don't blur it.
            ticksInside = headless::Invalidations().size() - n;
            if (result == mrCancel) d.btnCancel.Click();
            return result;
        });
        headless::ClearInvalidations();
        w.mniSettings.Click();
        EXPECT_EQ(ticksInside, 1u);
        EXPECT_EQ(Cat().speed, 12.0);
        EXPECT_EQ(Cat().scale, 1);
        // Still the 255 from the file, although the dialog's own SelectedColor had turned blue.
        EXPECT_EQ(Cat().color, clRed);
        EXPECT_EQ(WholeWindowInvalidations(), 0);
        EXPECT_EQ(ReadSettings(), before);
    }
}

TEST_F(CommandsTest, SaveErrorIsReportedAfterTheDialogIsGoneAndValuesStay)
{
    // A settings folder that cannot be made: its parent is a plain file. The
    // file's place is settled when the overlay is made.
    const auto blocker = configHome / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // path is used.
    std::ofstream(blocker) << "x";
    // Has to come before CreateOverlay, which settles the settings path; set later, it would not
    // make the save fail.
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    TForm1& w = CreateOverlay();

    SetModalScript([](TForm& form) {
        auto& d = dynamic_cast<TfrmSettings&>(form);
        d.tbSpeed.Position = 24;
        d.cbScale.ItemIndex = 0;
        return mrOk;
    });
    headless::ClearInvalidations();
    // The click itself must not throw: the error goes to the application's handler, which records
    // it in ShownExceptions.
    EXPECT_NO_THROW(w.mniSettings.Click());

    ASSERT_EQ(headless::ShownExceptions().size(), 1u);
    // ASSERT, because the lines below index into the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_EQ(Events()[0], "modal frmSettings");
    EXPECT_EQ(Events()[1], "destroyed frmSettings");
    // rfind from position 0 can match only at the start, so this tests for a prefix and leaves the
    // message text open.
    EXPECT_EQ(Events()[2].rfind("exception ", 0), 0u);
    // Also said where no box is seen.
    EXPECT_EQ(headless::Notes(), headless::ShownExceptions());
    EXPECT_EQ(Cat().speed, 24.0);
    EXPECT_EQ(Cat().scale, 1);
    // A successful OK repaints the whole window once; here the failed save ends the command before
    // that repaint, though the new values are already in the cat.
    EXPECT_EQ(WholeWindowInvalidations(), 0);
}

TEST_F(CommandsTest, AboutIsFreshEachTimeAndItsLinkOpensThePage)
{
    TForm1& w = CreateOverlay();
    int showing = 0;
    SetModalScript([&](TForm& form) {
        auto& d = dynamic_cast<TfrmAbout&>(form);
        EXPECT_EQ(d.Owner, &w);
        EXPECT_EQ(d.lblTitle.Caption, "Miaulet v1.0");
        // If the form were reused, the second showing would find this text and fail the caption
        // check above.
        d.lblTitle.Caption = "scribbled on";
        // The second showing clicks nothing, so exactly one opened address is expected although
        // the box appears twice.
        if (++showing == 1) {
            d.lnkWebsite.ClickAnchor(0);
            EXPECT_EQ(d.ModalResult, mrNone);  // still open
            d.btnOK.Click();
        }
        return mrNone;
    });
    w.mniAbout.Click();
    w.mniAbout.Click();
    EXPECT_EQ(showing, 2);
    EXPECT_EQ(headless::OpenedUrls(), std::vector<std::string>{MiauletWebsite});
    // The page opens between "modal" and "destroyed": following the link does not close the box.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"modal frmAbout", "open https://miaulet.example/app/miaulet",
                                        "destroyed frmAbout", "modal frmAbout", "destroyed frmAbout"}));
}

TEST_F(CommandsTest, ExitTerminatesAndWritesNothing)
{
    TForm1& w = CreateOverlay(200, 200);
    headless::SetCursorPos({10, 10});
    // The cat is moving by now, so Exit is tried in the middle of a run and not only at rest.
    headless::Tick(9);  // running
    w.mniExit.Click();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_TRUE(headless::TerminateCalled());
    // No settings were written beforehand, so a file here could only come from the program itself.
    EXPECT_FALSE(SettingsExist());
}

}  // namespace
