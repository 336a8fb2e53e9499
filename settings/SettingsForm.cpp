/*
 * Lays out the Settings dialog in a constant table and connects its buttons to their methods by
 * name. The constructor finds the controls, then binds each button's handler. Picking a colour
 * updates the swatch and SelectedColor together; speed and zoom stay in their controls for the
 * caller to read.
 */
#include "settings/SettingsForm.h"

namespace {

// The position in this list is one less than the zoom: ItemIndex 1 below selects "2x".
constexpr const char* ScaleItems[] = {"1x", "2x", "3x"};

// One control a line or two, as a form designer's file has them.
// clang-format off
constexpr ControlDesc Controls[] = {
    {.Kind = ControlKind::Label, .Name = "lblSpeed", .Left = 20, .Top = 20, .Width = 35, .Height = 15,
     .Caption = "Speed:"},
    {.Kind = ControlKind::Label, .Name = "lblScale", .Left = 20, .Top = 80, .Width = 30, .Height = 15,
     .Caption = "Scale:"},
    {.Kind = ControlKind::Shape, .Name = "shColor", .Left = 190, .Top = 110, .Width = 70, .Height = 25,
     .BrushColor = clBlack},
    {.Kind = ControlKind::TrackBar, .Name = "tbSpeed", .Left = 80, .Top = 20, .Width = 180, .Height = 45,
     .TabOrder = 0, .Min = 4, .Max = 32, .Position = 16},
    {.Kind = ControlKind::ComboBox, .Name = "cbScale", .Left = 80, .Top = 80, .Width = 180, .Height = 23,
     .TabOrder = 1, .Style = csDropDownList, .Items = ScaleItems, .ItemIndex = 1},
    {.Kind = ControlKind::Button, .Name = "btnOK", .Left = 112, .Top = 188, .Width = 75, .Height = 25,
     .Caption = "OK", .TabOrder = 2, .Default = true, .ModalResult = mrOk, .OnClick = "btnOKClick"},
    {.Kind = ControlKind::Button, .Name = "btnCancel", .Left = 197, .Top = 188, .Width = 75, .Height = 25,
     .Caption = "Cancel", .TabOrder = 3, .Cancel = true, .ModalResult = mrCancel, .OnClick = "btnCancelClick"},
    {.Kind = ControlKind::Button, .Name = "btnColor", .Left = 80, .Top = 110, .Width = 100, .Height = 25,
     .Caption = "Change Color...", .TabOrder = 4, .OnClick = "btnColorClick"},
};
// clang-format on

constexpr THandlerEntry<TfrmSettings> Handlers[] = {
    {"btnOKClick", &TfrmSettings::btnOKClick},
    {"btnCancelClick", &TfrmSettings::btnCancelClick},
    {"btnColorClick", &TfrmSettings::btnColorClick},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage. In the last line
// the left Controls is the description's field, the right one the table above.
const FormDesc frmSettingsDesc{
    .Name = "frmSettings",
    .Caption = "Mauz Settings",
    .BorderStyle = bsDialog,
    .Position = poScreenCenter,
    .ClientWidth = 280,
    .ClientHeight = 221,
    .Color = clBtnFace,
    .Font = {},
    .Controls = Controls,
};

TfrmSettings::TfrmSettings(TForm* owner)
    : TForm(frmSettingsDesc, owner),
      lblSpeed(Control<TLabel>("lblSpeed")),
      tbSpeed(Control<TTrackBar>("tbSpeed")),
      lblScale(Control<TLabel>("lblScale")),
      cbScale(Control<TComboBox>("cbScale")),
      btnOK(Control<TButton>("btnOK")),
      btnCancel(Control<TButton>("btnCancel")),
      btnColor(Control<TButton>("btnColor")),
      shColor(Control<TShape>("shColor")),
      cdColor(*this)
{
    // The names come from the OnClick entries of the control table, so each of these buttons needs
    // its name in Handlers too.
    for (TButton* b : {&btnOK, &btnCancel, &btnColor})
        b->OnClick = BindHandler(*this, b->Desc.OnClick, Handlers);
}

void TfrmSettings::btnOKClick(TObject*) { ModalResult = mrOk; }

void TfrmSettings::btnCancelClick(TObject*) { ModalResult = mrCancel; }

void TfrmSettings::btnColorClick(TObject*)
{
    // The swatch, not SelectedColor, presets the dialog: it is what the user sees.
    cdColor.Color = shColor.Brush.Color;
    // On a cancel, swatch and SelectedColor both keep their values. SelectedColor starts black and
    // changes here only on a pick, so a caller that presets the swatch must preset it as well.
    if (!cdColor.Execute()) return;
    shColor.Brush.Color = cdColor.Color;
    shColor.Changed();
    SelectedColor = cdColor.Color;
}
