// What every backend's dialogs do, decided once: the keys, the close box, the
// focus, where a dialog opens and how it grows with the DPI.
#include <stdexcept>

#include "ShellFixture.h"
#include "settings/AboutForm.h"
#include "settings/SettingsForm.h"

namespace {

using DialogRulesTest = ShellTest;

// Names instead of pointers, so that a failed comparison prints something readable.
std::vector<std::string> Names(const std::vector<TControl*>& controls)
{
    std::vector<std::string> names;
    for (const TControl* c : controls)
        names.push_back(c->Name);
    return names;
}

TEST_F(DialogRulesTest, EnterEscAndTheCloseBoxEndTheSettingsDialogAsTheirButtonsSay)
{
    struct Case {
        const char* what;
        DialogKey key;
        TShiftState shift;
        bool closeBox;
        const char* focused;  // "": no control has the focus
        bool answered;        // the dialog took the key
        int result;           // mrNone: the dialog stays open
        int colourDialogs;    // how often the colour dialog opened
    };
    // Enter clicks the focused button, or the default one when the focus is elsewhere; Esc goes to
    // Cancel regardless of focus. Shift and Ctrl make no difference, but with Alt in the
    // combination the key is left unanswered. AltGr arrives as Ctrl+Alt, so it counts as Alt.
    const Case cases[] = {
        {"Enter on the trackbar takes the default button", DialogKey::Enter, 0, false, "tbSpeed", true, mrOk, 0},
        {"Enter with no focus takes the default button", DialogKey::Enter, 0, false, "", true, mrOk, 0},
        {"Enter on Cancel clicks Cancel", DialogKey::Enter, 0, false, "btnCancel", true, mrCancel, 0},
        {"Enter on the colour button clicks it and stays", DialogKey::Enter, 0, false, "btnColor", true, mrNone, 1},
        {"Esc clicks Cancel wherever the focus is", DialogKey::Escape, 0, false, "btnOK", true, mrCancel, 0},
        {"Shift+Enter is Enter", DialogKey::Enter, ssShift, false, "btnCancel", true, mrCancel, 0},
        {"Ctrl+Enter is Enter", DialogKey::Enter, ssCtrl, false, "tbSpeed", true, mrOk, 0},
        {"Ctrl+Shift+Esc is Esc", DialogKey::Escape, ssCtrl | ssShift, false, "btnOK", true, mrCancel, 0},
        {"Alt+Enter clicks nothing", DialogKey::Enter, ssAlt, false, "btnColor", false, mrNone, 0},
        {"Ctrl+Alt+Enter (AltGr) clicks nothing", DialogKey::Enter, ssCtrl | ssAlt, false, "", false, mrNone, 0},
        {"Alt+Esc leaves the dialog open", DialogKey::Escape, ssAlt | ssShift, false, "btnOK", false, mrNone, 0},
        {"the close box clicks nothing", DialogKey::Enter, 0, true, "btnColor", true, mrCancel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headless::Reset();
        TfrmSettings d(nullptr);
        TControl* focused = *c.focused ? d.FindControl(c.focused) : nullptr;
        // The close box row uses neither key nor answered; its focus on btnColor shows that the
        // focused button is not clicked.
        if (c.closeBox)
            d.CloseBoxClicked();
        else
            EXPECT_EQ(d.DialogKeyPressed(c.key, focused, c.shift), c.answered);
        EXPECT_EQ(d.ModalResult, c.result);
        EXPECT_EQ(d.ModalEnded(), c.result != mrNone);
        // An opening of the colour dialog logs its preset even when it is then cancelled, so the
        // log's size counts openings.
        EXPECT_EQ(headless::ColorDialogPresets().size(), static_cast<std::size_t>(c.colourDialogs));
    }
}

// A colour dialog goes over its form while that shows, and an error box over
// the open dialog; either goes over the open dialog, or over nothing.
TEST_F(DialogRulesTest, AColourDialogOrAnErrorBoxGoesOverTheOpenDialogElseOverNothing)
{
    TForm1& w = CreateOverlay();
    TfrmSettings unseen(nullptr);  // made, never shown
    unseen.btnColor.Click();
    Application.ShowException(std::runtime_error("no dialog open"));
    headless::SetModalScript([&unseen](TForm& open) {
        static_cast<TfrmSettings&>(open).btnColor.Click();
        unseen.btnColor.Click();
        Application.ShowException(std::runtime_error("in the dialog"));
        return mrCancel;
    });
    w.mniSettings.Click();
    EXPECT_EQ(headless::BoxesOver(), (std::vector<std::string>{"colour none", "error none", "colour frmSettings",
                                                               "colour frmSettings", "error frmSettings"}));
}

// The first Enter settles mrOk. The Esc after it is still reported as taken, yet nothing that
// follows changes the result or opens the colour dialog.
TEST_F(DialogRulesTest, KeysTypedAfterTheDialogEndedChangeNothing)
{
    TfrmSettings d(nullptr);
    d.DialogKeyPressed(DialogKey::Enter, &d.tbSpeed, 0);
    EXPECT_TRUE(d.DialogKeyPressed(DialogKey::Escape, &d.tbSpeed, 0));
    d.DialogKeyPressed(DialogKey::Enter, &d.btnColor, 0);
    d.CloseBoxClicked();
    EXPECT_EQ(d.ModalResult, mrOk);
    EXPECT_TRUE(headless::ColorDialogPresets().empty());
}

TEST_F(DialogRulesTest, TheAboutBoxHasNoCancelButtonYetEscStillEndsIt)
{
    TfrmAbout d(nullptr);
    // With no Cancel button to click, Esc sets mrCancel itself.
    d.DialogKeyPressed(DialogKey::Escape, &d.btnOK, 0);
    EXPECT_EQ(d.ModalResult, mrCancel);

    // Enter on the focused link follows it and leaves the dialog open; with Alt held it does neither.
    d.ModalResult = mrNone;
    d.DialogKeyPressed(DialogKey::Enter, &d.lnkWebsite, ssAlt);
    EXPECT_TRUE(headless::OpenedUrls().empty());
    d.DialogKeyPressed(DialogKey::Enter, &d.lnkWebsite, ssShift);
    EXPECT_EQ(d.ModalResult, mrNone);
    EXPECT_EQ(headless::OpenedUrls(), std::vector<std::string>{MiauletWebsite});
    d.DialogKeyPressed(DialogKey::Enter, nullptr, 0);
    EXPECT_EQ(d.ModalResult, mrOk);
}

TEST_F(DialogRulesTest, ShowModalEndsWithTheResultTheRulesGaveAndCancelWithoutOne)
{
    TfrmSettings d(nullptr);
    headless::SetModalScript([](TForm& f) {
        EXPECT_EQ(Application.ModalForm(), &f);
        // The script plays the user: the key sets mrCancel on the form, and the mrNone returned
        // below leaves that standing.
        f.DialogKeyPressed(DialogKey::Escape, nullptr, 0);
        return mrNone;
    });
    EXPECT_EQ(d.ShowModal(), mrCancel);
    // The modal form is registered just for the length of ShowModal.
    EXPECT_EQ(Application.ModalForm(), nullptr);

    headless::SetModalScript([](TForm&) { return mrNone; });  // ended from outside, no answer
    EXPECT_EQ(d.ShowModal(), mrCancel);
}

TEST_F(DialogRulesTest, TabWalksTheFocusableControlsInTabOrderFromOneWhereEnterEndsTheDialog)
{
    const TfrmSettings settings(nullptr);
    EXPECT_EQ(Names(settings.TabOrderControls()),
              (std::vector<std::string>{"tbSpeed", "cbScale", "btnOK", "btnCancel", "btnColor"}));
    EXPECT_EQ(settings.FirstFocus(), &settings.tbSpeed);
    // The link comes first in tab order, but Enter on it follows the link:
    // About opens on OK, and Tab still reaches the link.
    TfrmAbout about(nullptr);
    EXPECT_EQ(Names(about.TabOrderControls()), (std::vector<std::string>{"lnkWebsite", "btnOK"}));
    EXPECT_EQ(about.FirstFocus(), &about.btnOK);
    headless::SetModalScript([](TForm& f) {
        f.DialogKeyPressed(DialogKey::Enter, f.FirstFocus(), 0);
        return mrNone;
    });
    EXPECT_EQ(about.ShowModal(), mrOk);
    EXPECT_TRUE(headless::OpenedUrls().empty());
    const TForm1 overlay(nullptr);
    EXPECT_EQ(overlay.FirstFocus(), nullptr);
}

TEST_F(DialogRulesTest, DialogsOfferNoMinimiseOrMaximiseAndTheOverlayNoFrameButton)
{
    EXPECT_EQ(TfrmSettings(nullptr).BorderIcons(), TBorderIcons{biSystemMenu});
    EXPECT_EQ(TfrmAbout(nullptr).BorderIcons(), TBorderIcons{biSystemMenu});
    EXPECT_EQ(TForm1(nullptr).BorderIcons(), TBorderIcons{0});
}

TEST_F(DialogRulesTest, ACentredDialogOpensInTheMiddleOfTheWorkArea)
{
    TfrmSettings d(nullptr);
    struct Case {
        TRect work;
        int width, height;
        TPoint at;
    };
    // Work areas are left, top, right, bottom. A coordinate is the near edge plus half the spare
    // room: in the third row 60 + (1860 - 300) / 2 = 840, in the fourth -1280 + (1280 - 300) / 2 =
    // -790. Spare room may be negative: (200 - 300) / 2 = -50.
    const Case cases[] = {
        {{0, 0, 1024, 768}, 296, 260, {364, 254}},
        {{0, 0, 1024, 728}, 297, 261, {363, 233}},     // odd sizes round toward the top-left
        {{60, 0, 1920, 1080}, 300, 250, {840, 415}},   // a task bar on the left
        {{-1280, 0, 0, 1024}, 300, 250, {-790, 387}},  // a work area left of the origin
        {{0, 0, 200, 100}, 300, 250, {-50, -75}},      // larger than the screen: still centred
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.PlaceOn(c.work, c.width, c.height), c.at);
    // With poDesigned the work area is ignored and Left and Top are returned as they are.
    d.Position = poDesigned;
    d.Left = 7;
    d.Top = 9;
    EXPECT_EQ(d.PlaceOn({0, 0, 1024, 768}, 300, 250), (TPoint{7, 9}));
}

TEST_F(DialogRulesTest, ScalingADescriptionForADpiScalesEveryLengthAndFontOnce)
{
    struct Case {
        int dpi;
        int clientWidth, clientHeight;
        TRect title;  // lblTitle's left, top, width, height
        int formFont, titleFont;
    };
    // Lengths are multiplied by dpi / 96. At 120 the title's font height is -19 * 1.25 = -23.75,
    // so -24; at 144 its width is 119 * 1.5 = 178.5, so 179, and its font height -28.5 becomes
    // -29.
    const Case cases[] = {
        {96, 320, 180, {20, 20, 119, 25}, -12, -19},
        {120, 400, 225, {25, 25, 149, 31}, -15, -24},  // 148.75 and 31.25 to the nearest pixel
        {144, 480, 270, {30, 30, 179, 38}, -18, -29},  // halves round away from zero
        {192, 640, 360, {40, 40, 238, 50}, -24, -38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const ScaledFormDesc s = ScaleForDpi(frmAboutDesc, c.dpi);
        EXPECT_EQ((std::pair{s.Form.ClientWidth, s.Form.ClientHeight}), (std::pair{c.clientWidth, c.clientHeight}));
        ASSERT_EQ(s.Form.Controls.size(), frmAboutDesc.Controls.size());
        const ControlDesc& title = s.Form.Controls[0];
        EXPECT_EQ((TRect{title.Left, title.Top, title.Width, title.Height}), c.title);
        EXPECT_EQ(s.Form.Font.Height, c.formFont);
        ASSERT_NE(title.Font, nullptr);
        EXPECT_EQ(title.Font->Height, c.titleFont);
        EXPECT_TRUE(title.Font->Bold);
        // A font is reached through a pointer, so scaling in place would change the shared design
        // and the next row would scale it again.
        EXPECT_NE(title.Font, frmAboutDesc.Controls[0].Font);  // its own copy, the design untouched
        EXPECT_EQ(frmAboutDesc.Controls[0].Font->Height, -19);
        EXPECT_EQ(s.Form.Controls[1].Font, nullptr);  // the form's font
    }
    // -7 * 1.5 = -10.5 goes to -11, away from zero for negative lengths too.
    EXPECT_EQ(ScaleToDpi(-7, 144), -11);
    // Twice 2^30 is one more than INT_MAX.
    EXPECT_EQ(ScaleToDpi(1 << 30, 192), INT_MAX);  // saturates rather than overflowing
}

TEST_F(DialogRulesTest, TheSpeedTrackbarPagesByTwo)
{
    const TfrmSettings d(nullptr);
    // A page step of 2 crosses the range from 4 to 32 in 14 steps.
    EXPECT_EQ(d.tbSpeed.PageSize, 2);
}

}  // namespace
