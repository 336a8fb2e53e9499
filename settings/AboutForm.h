#pragma once
// The About dialog: name, version, a short credit and a link to the product page.
#include <string>

#include "platform/forms.h"

// The product page, the one place it is written down.
inline constexpr char MiauletWebsite[] = "https://miaulet.example/app/miaulet";

extern const FormDesc frmAboutDesc;

class TfrmAbout : public TForm {
public:
    explicit TfrmAbout(TForm* owner);

    TLabel& lblTitle;
    TLabel& lblDescription;
    TLinkLabel& lnkWebsite;
    TButton& btnOK;

    void lnkWebsiteLinkClick(TObject* Sender, const std::string& Link, TSysLinkType LinkType);
};
