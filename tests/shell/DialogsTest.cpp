// The stored descriptions of the three windows, and the Settings dialog's own handlers.
#include <array>
#include <string_view>

#include "ShellFixture.h"
#include "settings/AboutForm.h"
#include "settings/SettingsForm.h"

namespace {

// One row for a control's expected description. A tabOrder of -1 marks a control that Tab doesn't
// stop at, and an empty onClick means the description names no handler.
struct ExpectedControl {
    ControlKind kind;
    const char* name;
    int left, top, width, height;
    const char* caption;
    int tabOrder;
    const char* onClick;
};

// Rows are matched by position, so a table must list the controls in the form's own order. The
// ASSERT on the counts leaves just this function; the calling test goes on with its own checks.
void ExpectControls(const TForm& form, std::span<const ExpectedControl> expected)
{
    ASSERT_EQ(form.Controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TControl& c = *form.Controls[i];
        const ExpectedControl& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c.Desc.Kind, e.kind);
        EXPECT_EQ(c.Name, e.name);
        // TRect serves here to compare four numbers at once; the last two are width and height.
        EXPECT_EQ((TRect{c.Left, c.Top, c.Width, c.Height}), (TRect{e.left, e.top, e.width, e.height}));
        EXPECT_EQ(c.Caption, e.caption);
        EXPECT_EQ(c.TabOrder, e.tabOrder);
        // A null handler name becomes an empty string first, since a string_view can't be built
        // from a null pointer.
        EXPECT_EQ(std::string_view(c.Desc.OnClick ? c.Desc.OnClick : ""), e.onClick);
    }
}

void ExpectDialogWindow(const TForm& form, const char* name, const char* caption, int width, int height)
{
    EXPECT_EQ(form.Name, name);
    EXPECT_EQ(form.Caption, caption);
    EXPECT_EQ(form.BorderStyle, bsDialog);
    EXPECT_EQ(form.Position, poScreenCenter);
    EXPECT_EQ(form.ClientWidth, width);
    EXPECT_EQ(form.ClientHeight, height);
    EXPECT_EQ(form.Color, clBtnFace);
    EXPECT_STREQ(form.Font.Name, "Segoe UI");
    // A negative height gives the size of the characters in pixels: 12 pixels at 96 DPI are 9
    // points.
    EXPECT_EQ(form.Font.Height, -12);
    EXPECT_FALSE(form.Font.Bold);
    EXPECT_EQ(form.Font.Color, clWindowText);
}

using DialogsTest = ShellTest;

TEST_F(DialogsTest, SettingsDialogMatchesItsDesign)
{
    const TfrmSettings d(nullptr);
    ExpectDialogWindow(d, "frmSettings", "Mauz Settings", 280, 221);
    const ExpectedControl expected[] = {
        {ControlKind::Label, "lblSpeed", 20, 20, 35, 15, "Speed:", -1, ""},
        {ControlKind::Label, "lblScale", 20, 80, 30, 15, "Scale:", -1, ""},
        {ControlKind::Shape, "shColor", 190, 110, 70, 25, "", -1, ""},
        {ControlKind::TrackBar, "tbSpeed", 80, 20, 180, 45, "", 0, ""},
        {ControlKind::ComboBox, "cbScale", 80, 80, 180, 23, "", 1, ""},
        {ControlKind::Button, "btnOK", 112, 188, 75, 25, "OK", 2, "btnOKClick"},
        {ControlKind::Button, "btnCancel", 197, 188, 75, 25, "Cancel", 3, "btnCancelClick"},
        {ControlKind::Button, "btnColor", 80, 110, 100, 25, "Change Color...", 4, "btnColorClick"},
    };
    ExpectControls(d, expected);

    EXPECT_EQ(d.shColor.Brush.Color, clBlack);
    EXPECT_EQ((std::array{d.tbSpeed.Min, d.tbSpeed.Max, d.tbSpeed.Position}), (std::array{4, 32, 16}));
    EXPECT_EQ(d.cbScale.Style, csDropDownList);
    EXPECT_EQ(d.cbScale.Items, (std::vector<std::string>{"1x", "2x", "3x"}));
    // Entry 1 is 2x, which also stays selected when the stored scale has no entry.
    EXPECT_EQ(d.cbScale.ItemIndex, 1);
    EXPECT_TRUE(d.btnOK.Default);
    EXPECT_FALSE(d.btnOK.Cancel);
    EXPECT_EQ(d.btnOK.ModalResult, mrOk);
    EXPECT_TRUE(d.btnCancel.Cancel);
    EXPECT_FALSE(d.btnCancel.Default);
    EXPECT_EQ(d.btnCancel.ModalResult, mrCancel);
    // mrNone keeps the form open when the button is clicked.
    EXPECT_EQ(d.btnColor.ModalResult, mrNone);
    // The swatch and SelectedColor start out equal; the colour button's handler updates the two
    // together.
    EXPECT_EQ(d.SelectedColor, clBlack);
}

TEST_F(DialogsTest, AboutDialogMatchesItsDesign)
{
    const TfrmAbout d(nullptr);
    ExpectDialogWindow(d, "frmAbout", "About Miaulet", 320, 180);
    // Kept in a variable because the table below holds a plain pointer into it.
    const std::string markup = std::string("<a href=\"") + MiauletWebsite + "\">Visit Official Website</a>";
    // The description's row takes its caption from the dialog itself; the text is checked further
    // down. btnOK has no handler: its ModalResult alone ends the box.
    const ExpectedControl expected[] = {
        {ControlKind::Label, "lblTitle", 20, 20, 119, 25, "Miaulet v1.0", -1, ""},
        {ControlKind::Label, "lblDescription", 20, 55, 280, 45, d.lblDescription.Caption.c_str(), -1, ""},
        {ControlKind::LinkLabel, "lnkWebsite", 20, 105, 160, 19, markup.c_str(), 0, "lnkWebsiteLinkClick"},
        {ControlKind::Button, "btnOK", 122, 140, 75, 25, "OK", 1, ""},
    };
    ExpectControls(d, expected);

    ASSERT_NE(d.lblTitle.Desc.Font, nullptr);
    EXPECT_STREQ(d.lblTitle.Desc.Font->Name, "Segoe UI");
    EXPECT_EQ(d.lblTitle.Desc.Font->Height, -19);
    EXPECT_TRUE(d.lblTitle.Desc.Font->Bold);

    // The credit on a line of its own, the wish below it; that each fits one
    // line of the label in the dialog's font, the end-to-end tests measure.
    EXPECT_EQ(d.lblDescription.Caption, "Thanks to all who give a cat a desktop.\r\nEnjoy your desktop buddy!");
    EXPECT_FALSE(d.lblDescription.Desc.AutoSize);
    EXPECT_TRUE(d.lblDescription.Desc.WordWrap);

    EXPECT_EQ(std::string_view(MiauletWebsite).substr(0, 8), "https://");
    EXPECT_TRUE(std::string_view(MiauletWebsite).ends_with("/app/miaulet"));
    // The anchors are read out of the label's markup, so this shows that the markup yields one
    // link with the right text and target.
    const auto anchors = d.lnkWebsite.Anchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0].Text, "Visit Official Website");
    EXPECT_EQ(anchors[0].Target, MiauletWebsite);

    EXPECT_TRUE(d.btnOK.Default);
    EXPECT_EQ(d.btnOK.ModalResult, mrOk);
}

TEST_F(DialogsTest, OverlayMatchesItsDesign)
{
    const TForm1 w(nullptr);  // not created through the application: no FormCreate
    // The cat does not come with the constructor, so code using cat() must allow for null.
    EXPECT_EQ(w.cat(), nullptr);
    EXPECT_EQ(w.Caption, "Miaulet");
    EXPECT_EQ((TRect{w.Left, w.Top, w.ClientWidth, w.ClientHeight}), (TRect{0, 0, 320, 256}));
    EXPECT_EQ(w.BorderStyle, bsNone);
    EXPECT_EQ(w.FormStyle, fsStayOnTop);
    EXPECT_EQ(w.Color, clFuchsia);
    EXPECT_TRUE(w.TransparentColor);
    // The window's background equals the transparent colour, so whatever the paint handler leaves
    // untouched is see-through. The two must change together.
    EXPECT_EQ(w.TransparentColorValue, clFuchsia);
    EXPECT_STREQ(w.Desc.OnCreate, "FormCreate");
    EXPECT_STREQ(w.Desc.OnPaint, "FormPaint");
    // The handlers are attached by the constructor, even though FormCreate has not run.
    EXPECT_TRUE(w.OnCreate && w.OnPaint);

    // 125 ms makes eight ticks a second.
    EXPECT_EQ(w.Timer1.Interval, 125);
    EXPECT_TRUE(w.Timer1.Enabled);
    EXPECT_STREQ(Timer1Desc.OnTimer, "Timer1Timer");
    EXPECT_TRUE(w.Timer1.OnTimer);
    EXPECT_EQ(w.TrayIcon1.PopupMenu, &w.PopupMenu1);

    struct Item {
        const TMenuItem* member;
        const char* name;
        const char* caption;
        const char* onClick;
    };
    // In menu order. An ampersand marks the access key, and a caption of "-" makes a separating
    // line, which has no handler.
    const Item items[] = {
        {&w.mniSettings, "mniSettings", "&Settings...", "mniSettingsClick"},
        {&w.mniAbout, "mniAbout", "About Miaulet...", "mniAboutClick"},
        {&w.N1, "N1", "-", nullptr},
        {&w.mniExit, "mniExit", "E&xit", "mniExitClick"},
    };
    ASSERT_EQ(w.PopupMenu1.Items.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const TMenuItem& m = *w.PopupMenu1.Items[i];
        SCOPED_TRACE(items[i].name);
        // Compares addresses: the menu must hold the form's own members and not copies of them.
        EXPECT_EQ(&m, items[i].member);
        EXPECT_EQ(m.Name, items[i].name);
        EXPECT_EQ(m.Caption, items[i].caption);
        EXPECT_EQ(m.IsLine(), items[i].onClick == nullptr);
        EXPECT_EQ(static_cast<bool>(m.OnClick), items[i].onClick != nullptr);
        EXPECT_STREQ(PopupMenu1Items[i].OnClick ? PopupMenu1Items[i].OnClick : "",
                     items[i].onClick ? items[i].onClick : "");
    }
}

TEST_F(DialogsTest, OkAndCancelEndTheDialogWithTheirResult)
{
    TfrmSettings d(nullptr);
    d.btnOK.Click();
    EXPECT_EQ(d.ModalResult, mrOk);
    // A direct Click isn't held back by a result already set, unlike a key given to
    // DialogKeyPressed: the later button wins.
    d.btnCancel.Click();
    EXPECT_EQ(d.ModalResult, mrCancel);
}

TEST_F(DialogsTest, ColourChoiceStartsFromTheSwatchAndSetsBothOnConfirm)
{
    TfrmSettings d(nullptr);
    d.shColor.Brush.Color = clRed;
    d.SelectedColor = clWhite;  // not what the dialog is preset from
    headless::QueueColorResult(clBlue);
    // An empty answer stands for the user cancelling the colour dialog.
    headless::QueueColorResult(std::nullopt);
    headless::QueueColorResult(0x00FF00);

    d.btnColor.Click();
    EXPECT_EQ(d.shColor.Brush.Color, clBlue);
    EXPECT_EQ(d.SelectedColor, clBlue);
    d.btnColor.Click();  // cancelled: the first choice stays
    EXPECT_EQ(d.shColor.Brush.Color, clBlue);
    EXPECT_EQ(d.SelectedColor, clBlue);
    d.btnColor.Click();
    EXPECT_EQ(d.SelectedColor, 0x00FF00);

    // The first preset is the swatch's red and not SelectedColor's white. The other two are blue:
    // the confirmed colour carries on, and the cancelled round changed nothing.
    EXPECT_EQ(headless::ColorDialogPresets(), (std::vector<TColor>{clRed, clBlue, clBlue}));
    EXPECT_EQ(d.ModalResult, mrNone);  // choosing a colour does not close the dialog
}

}  // namespace
