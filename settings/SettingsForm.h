#pragma once
// The Settings dialog: collects speed, zoom and outline colour. It neither
// reads nor changes the cat; its caller presets it and applies what comes back.
#include "platform/forms.h"

extern const FormDesc frmSettingsDesc;

class TfrmSettings : public TForm {
public:
    explicit TfrmSettings(TForm* owner);

    TLabel& lblSpeed;
    TTrackBar& tbSpeed;
    TLabel& lblScale;
    TComboBox& cbScale;
    TButton& btnOK;
    TButton& btnCancel;
    TButton& btnColor;
    TShape& shColor;
    TColorDialog cdColor;
    TColor SelectedColor = clBlack;

    void btnOKClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    void btnColorClick(TObject* Sender);
};
