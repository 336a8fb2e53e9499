/*
 * Builds the About dialog from a constant table and hands a click on its link to the shell. The
 * link's markup is joined at compile time, and the table points at the result. The constructor
 * looks the controls up by name, then wires the link's event directly.
 */
#include "settings/AboutForm.h"

#include <array>
#include <cstddef>

namespace {

// Joins string literals at compile time, so the link's markup can be built
// around the one URL constant and still live in a constant table.
template <std::size_t... N>
constexpr auto Join(const char (&... parts)[N])
{
    // Each N counts a literal's closing NUL, so those are taken off and one is put back: "ab" and
    // "c" give 3 + 2 - 2 + 1 = 4. The zeroed array supplies that last NUL.
    std::array<char, (N + ...) - sizeof...(N) + 1> joined{};
    std::size_t at = 0;
    auto append = [&](const char* s, std::size_t n) {
        for (std::size_t i = 0; i + 1 < n; ++i)
            joined[at++] = s[i];
    };
    (append(parts, N), ...);
    return joined;
}

constexpr auto WebsiteMarkup = Join("<a href=\"", MiauletWebsite, "\">Visit Official Website</a>");

constexpr FontDesc TitleFont{.Name = "Segoe UI", .Height = -19, .Bold = true, .Color = clWindowText};

// One control a line or two, as a form designer's file has them.
// clang-format off
constexpr ControlDesc Controls[] = {
    {.Kind = ControlKind::Label, .Name = "lblTitle", .Left = 20, .Top = 20, .Width = 119, .Height = 25,
     .Caption = "Miaulet v1.0", .Font = &TitleFont},
    {.Kind = ControlKind::Label, .Name = "lblDescription", .Left = 20, .Top = 55, .Width = 280, .Height = 45,
     .Caption = "Thanks to all who give a cat a desktop.\r\n"
                "Enjoy your desktop buddy!",
     .AutoSize = false, .WordWrap = true},
    {.Kind = ControlKind::LinkLabel, .Name = "lnkWebsite", .Left = 20, .Top = 105, .Width = 160, .Height = 19,
     .Caption = WebsiteMarkup.data(), .TabOrder = 0, .OnClick = "lnkWebsiteLinkClick"},
    {.Kind = ControlKind::Button, .Name = "btnOK", .Left = 122, .Top = 140, .Width = 75, .Height = 25,
     .Caption = "OK", .TabOrder = 1, .Default = true, .ModalResult = mrOk},
};
// clang-format on

}  // namespace

const FormDesc frmAboutDesc{
    .Name = "frmAbout",
    .Caption = "About Miaulet",
    .BorderStyle = bsDialog,
    .Position = poScreenCenter,
    .ClientWidth = 320,
    .ClientHeight = 180,
    .Color = clBtnFace,
    .Font = {},
    .Controls = Controls,
};

// The base class is built from the description first; each reference is then bound by the name
// used in the table, so a rename must be made in both.
TfrmAbout::TfrmAbout(TForm* owner)
    : TForm(frmAboutDesc, owner),
      lblTitle(Control<TLabel>("lblTitle")),
      lblDescription(Control<TLabel>("lblDescription")),
      lnkWebsite(Control<TLinkLabel>("lnkWebsite")),
      btnOK(Control<TButton>("btnOK"))
{
    lnkWebsite.OnLinkClick = [this](TObject* sender, const std::string& link, TSysLinkType type) {
        lnkWebsiteLinkClick(sender, link, type);
    };
}

void TfrmAbout::lnkWebsiteLinkClick(TObject*, const std::string& Link, TSysLinkType)
{
    // The shell call takes UTF-16, and the named string keeps the buffer alive until it returns.
    const std::wstring target = Utf8ToWide(Link);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
