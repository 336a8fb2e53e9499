// The portable half of the forms layer: everything that behaves the same on
// every backend. Whatever needs a window system goes through Backend::Current().
#include "platform/forms.h"

#include <algorithm>
#include <cctype>
#include <string_view>

TApplication Application;
TScreen Screen;
TMouse Mouse;

// ---------------------------------------------------------------------------
// Controls

TControl::TControl(TForm& owner, const ControlDesc& desc)
    : Desc(desc),
      Owner(owner),
      Name(desc.Name),
      Caption(desc.Caption),
      Left(desc.Left),
      Top(desc.Top),
      Width(desc.Width),
      Height(desc.Height),
      TabOrder(desc.TabOrder) {}

void TControl::Changed() {
    if (Native) Native->Refresh();
}

TTrackBar::TTrackBar(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc), Min(desc.Min), Max(desc.Max), Position(desc.Position) {}

void TTrackBar::SetPosition(int position) {
    Position = std::clamp(position, Min, std::max(Min, Max));
    Changed();
}

TComboBox::TComboBox(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc), Style(desc.Style), Items(desc.Items.begin(), desc.Items.end()), ItemIndex(desc.ItemIndex) {}

TButton::TButton(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc),
      Default(desc.Default),
      Cancel(desc.Cancel),
      ModalResult(desc.ModalResult) {}

void TButton::Click() {
    Dispatch(OnClick, this);
    if (ModalResult != mrNone) Owner.ModalResult = ModalResult;
}

TShape::TShape(TForm& owner, const ControlDesc& desc) : TControl(owner, desc) {
    Brush.Color = desc.BrushColor;
}

namespace {

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
    if (at > s.size() || s.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
    }
    return true;
}

std::size_t FindNoCase(std::string_view s, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (StartsWithNoCase(s, i, needle)) return i;
    }
    return std::string_view::npos;
}

// The value of href in an opening tag's attribute text, quoted with " or ' or bare.
bool HrefOf(std::string_view attrs, std::string& target) {
    std::size_t at = FindNoCase(attrs, "href", 0);
    while (at != std::string_view::npos) {
        const bool startsWord = at == 0 || std::isspace(static_cast<unsigned char>(attrs[at - 1]));
        std::size_t p = at + 4;
        while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p]))) ++p;
        if (startsWord && p < attrs.size() && attrs[p] == '=') {
            ++p;
            while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p]))) ++p;
            if (p < attrs.size() && (attrs[p] == '"' || attrs[p] == '\'')) {
                const std::size_t close = attrs.find(attrs[p], p + 1);
                const std::size_t end = close == std::string_view::npos ? attrs.size() : close;
                target.assign(attrs.substr(p + 1, end - p - 1));
            } else {
                std::size_t end = p;
                while (end < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[end]))) ++end;
                target.assign(attrs.substr(p, end - p));
            }
            return true;
        }
        at = FindNoCase(attrs, "href", at + 4);
    }
    return false;
}

// Walks link markup the way a link label reads it: <a ...>text</a> is an anchor,
// everything else is plain text. A tag that never closes is plain text too.
struct MarkupPiece {
    std::string_view text;
    bool isAnchor = false;
    std::string target;
};

template <class Visit>
void WalkMarkup(std::string_view caption, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < caption.size()) {
        std::size_t open = pos;
        for (;;) {
            open = FindNoCase(caption, "<a", open);
            if (open == std::string_view::npos) break;
            const std::size_t after = open + 2;
            if (after < caption.size() &&
                (caption[after] == '>' || std::isspace(static_cast<unsigned char>(caption[after]))))
                break;
            open = after;
        }
        const std::size_t tagEnd = open == std::string_view::npos ? open : caption.find('>', open);
        const std::size_t close = tagEnd == std::string_view::npos ? tagEnd : FindNoCase(caption, "</a>", tagEnd + 1);
        if (close == std::string_view::npos) {
            visit(MarkupPiece{caption.substr(pos), false, {}});
            return;
        }
        if (open > pos) visit(MarkupPiece{caption.substr(pos, open - pos), false, {}});
        MarkupPiece anchor{caption.substr(tagEnd + 1, close - tagEnd - 1), true, {}};
        if (!HrefOf(caption.substr(open + 2, tagEnd - open - 2), anchor.target)) anchor.target.assign(anchor.text);
        visit(anchor);
        pos = close + 4;
    }
}

}  // namespace

std::vector<TLinkLabel::Anchor> TLinkLabel::Anchors() const {
    std::vector<Anchor> anchors;
    WalkMarkup(Caption, [&](const MarkupPiece& piece) {
        if (piece.isAnchor) anchors.push_back({std::string(piece.text), piece.target});
    });
    return anchors;
}

std::string TLinkLabel::PlainText() const {
    std::string text;
    WalkMarkup(Caption, [&](const MarkupPiece& piece) { text.append(piece.text); });
    return text;
}

void TLinkLabel::ClickAnchor(std::size_t i) {
    if (!OnLinkClick) return;
    try {
        const auto anchors = Anchors();
        if (i < anchors.size()) OnLinkClick(this, anchors[i].Target, sltURL);
    } catch (...) {
        Application.HandleException();
    }
}

// ---------------------------------------------------------------------------
// Forms

namespace {

std::unique_ptr<TControl> MakeControl(TForm& form, const ControlDesc& desc) {
    switch (desc.Kind) {
        case ControlKind::Label: return std::make_unique<TLabel>(form, desc);
        case ControlKind::TrackBar: return std::make_unique<TTrackBar>(form, desc);
        case ControlKind::ComboBox: return std::make_unique<TComboBox>(form, desc);
        case ControlKind::Button: return std::make_unique<TButton>(form, desc);
        case ControlKind::Shape: return std::make_unique<TShape>(form, desc);
        case ControlKind::LinkLabel: return std::make_unique<TLinkLabel>(form, desc);
    }
    return std::make_unique<TLabel>(form, desc);
}

}  // namespace

TForm::TForm(const FormDesc& desc, TForm* owner)
    : Desc(desc),
      Owner(owner),
      Name(desc.Name),
      Caption(desc.Caption),
      BorderStyle(desc.BorderStyle),
      FormStyle(desc.FormStyle),
      Position(desc.Position),
      Color(desc.Color),
      TransparentColor(desc.TransparentColor),
      TransparentColorValue(desc.TransparentColorValue),
      Font(desc.Font),
      Left(desc.Left),
      Top(desc.Top),
      ClientWidth(desc.ClientWidth),
      ClientHeight(desc.ClientHeight) {
    Controls.reserve(desc.Controls.size());
    for (const ControlDesc& c : desc.Controls) Controls.push_back(MakeControl(*this, c));
}

TForm::~TForm() {
    Backend::Current().FormDestroying(*this);
}

TControl* TForm::FindControl(std::string_view name) const {
    for (const auto& c : Controls) {
        if (c->Name == name) return c.get();
    }
    return nullptr;
}

int TForm::ShowModal() {
    ModalResult = mrNone;
    const int result = Backend::Current().ShowModal(*this);
    ModalResult = result;
    return result;
}

void TForm::Invalidate() {
    Backend::Current().Invalidate(Handle(), nullptr, true);
}

TPoint TForm::ScreenToClient(TPoint p) const {
    return Backend::Current().ScreenToClient(*this, p);
}

TCanvas& TForm::Canvas() {
    // Outside a paint there is nothing to draw on; an empty canvas draws nothing.
    static TCanvas none;
    return PaintCanvas ? *PaintCanvas : none;
}

THandle TForm::Handle() const {
    return Backend::Current().Handle(*this);
}

// ---------------------------------------------------------------------------
// Non-visual components

TTimer::TTimer(TForm& owner, int interval) : Owner(owner), Interval(interval) {
    Backend::Current().TimerCreated(*this);
}

TTimer::~TTimer() {
    Backend::Current().TimerDestroying(*this);
}

void TMenuItem::Click() {
    Dispatch(OnClick, this);
}

TTrayIcon::TTrayIcon(TForm& owner) : Owner(owner) {}

TTrayIcon::~TTrayIcon() {
    Backend::Current().TrayDestroying(*this);
}

void TTrayIcon::SetVisible(bool v) {
    visible_ = v;
    Backend::Current().TrayChanged(*this);
}

bool TColorDialog::Execute() {
    return Backend::Current().ExecuteColorDialog(*this);
}

// ---------------------------------------------------------------------------
// Application, screen, pointer

void TApplication::Initialize() {
    terminated_ = false;
    Backend::Current().Initialize(*this);
}

void TApplication::adopt(std::unique_ptr<TForm> form) {
    TForm& f = *form;
    forms_.push_back(std::move(form));
    if (!MainForm) MainForm = &f;
    // Not dispatched: an error while the window sets itself up belongs to the
    // code that asked for the window.
    if (f.OnCreate) f.OnCreate(&f);
}

void TApplication::Run() {
    if (!MainForm || terminated_) return;
    Backend::Current().Run(*this, *MainForm);
}

void TApplication::Terminate() {
    terminated_ = true;
    Backend::Current().Terminate();
}

void TApplication::ShowException(const std::exception& e) {
    Backend::Current().ShowException(e.what());
}

void TApplication::HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception("Unknown error"));
        }
    } catch (...) {
        // Reporting failed as well; there is no one left to tell.
    }
}

void TApplication::DestroyForms() {
    MainForm = nullptr;
    while (!forms_.empty()) {
        std::unique_ptr<TForm> newest = std::move(forms_.back());
        forms_.pop_back();
        newest.reset();
    }
}

int TScreen::Width() const {
    return Backend::Current().ScreenWidth();
}

int TScreen::Height() const {
    return Backend::Current().ScreenHeight();
}

TPoint TMouse::CursorPos() const {
    return Backend::Current().CursorPos();
}

void Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept {
    if (!handler) return;
    try {
        handler(sender);
    } catch (...) {
        Application.HandleException();
    }
}

bool InvalidateRect(THandle window, const TRect* rect, bool erase) {
    Backend::Current().Invalidate(window, rect, erase);
    return true;
}

std::intptr_t ShellExecuteW(THandle, const wchar_t* operation, const wchar_t* file, const wchar_t*, const wchar_t*,
                            int) {
    // Values of 32 and below are failures; 31 is "no application for this verb".
    constexpr std::intptr_t noAssociation = 31;
    if (!operation || std::wstring_view(operation) != L"open") return noAssociation;
    return Backend::Current().OpenUrl(WideToUtf8(file ? file : L""));
}
