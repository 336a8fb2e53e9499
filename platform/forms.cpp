// The portable half of the forms layer: everything that behaves the same on
// every backend. Whatever needs a window system goes through Backend::Current().
#include "platform/forms.h"
#include "platform/backend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

// Carries out what forms, controls, timers, the tray icon and the pointer do on their own, and
// hands the rest to the backend. Notify events such as clicks and ticks go through Dispatch, which
// passes an exception to Application.HandleException, so that a failing handler does not unwind
// into the backend's loop. InvalidateRect only records a repaint in the form's painter;
// Application.Idle paints it later. The first form adopted becomes MainForm, and Run does nothing
// without one. DestroyForms ends the timers and the pointer's source before the forms they lean
// on.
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
      TabOrder(desc.TabOrder)
{}

TControl::~TControl() = default;

void TControl::Changed()
{
    // Native is null while no window-system control stands for this one; the change then stays in
    // the fields alone.
    if (Native) Native->Refresh();
}

TTrackBar::TTrackBar(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc), Min(desc.Min), Max(desc.Max), Position(desc.Position)
{}

void TTrackBar::SetPosition(int position)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: with Min 5 and Max 3 the range is 5 to 5, and a position of 9 becomes 5.
    Position = std::clamp(position, Min, std::max(Min, Max));
    Changed();
}

TComboBox::TComboBox(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc), Style(desc.Style), Items(desc.Items.begin(), desc.Items.end()), ItemIndex(desc.ItemIndex)
{}

TButton::TButton(TForm& owner, const ControlDesc& desc)
    : TControl(owner, desc), Default(desc.Default), Cancel(desc.Cancel), ModalResult(desc.ModalResult)
{}

void TButton::Click()
{
    // The handler comes first, so it can still change this button's ModalResult, to mrNone for
    // instance to keep the dialog open. An exception in it ends in Dispatch, and the form takes
    // the button's result all the same.
    Dispatch(OnClick, this);
    if (ModalResult != mrNone) Owner.ModalResult = ModalResult;
}

TShape::TShape(TForm& owner, const ControlDesc& desc) : TControl(owner, desc) { Brush.Color = desc.BrushColor; }

namespace {

// Only the characters of s are lowered, so the prefix must be given in lower case. The first half
// of the length test keeps the unsigned subtraction in the second from wrapping when at lies past
// the end.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix)
{
    if (at > s.size() || s.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
    }
    return true;
}

std::size_t FindNoCase(std::string_view s, std::string_view needle, std::size_t from)
{
    for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (StartsWithNoCase(s, i, needle)) return i;
    }
    return std::string_view::npos;
}

// The value of href in an opening tag's attribute text, quoted with " or ' or bare.
bool HrefOf(std::string_view attrs, std::string& target)
{
    std::size_t at = FindNoCase(attrs, "href", 0);
    while (at != std::string_view::npos) {
        // The name counts only at the start or after white space, and only with '=' behind it. In
        // "data-href=x href=y" the first match follows a '-', so it is passed over and the target
        // is y.
        const bool startsWord = at == 0 || std::isspace(static_cast<unsigned char>(attrs[at - 1]));
        std::size_t p = at + 4;
        while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p])))
            ++p;
        if (startsWord && p < attrs.size() && attrs[p] == '=') {
            ++p;
            while (p < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[p])))
                ++p;
            if (p < attrs.size() && (attrs[p] == '"' || attrs[p] == '\'')) {
                const std::size_t close = attrs.find(attrs[p], p + 1);
                // A quote that is not closed runs to the end of the attribute text. As p is still
                // inside the text, the length is at least 0.
                const std::size_t end = close == std::string_view::npos ? attrs.size() : close;
                target.assign(attrs.substr(p + 1, end - p - 1));
            } else {
                std::size_t end = p;
                while (end < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[end])))
                    ++end;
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
    // A view into the caption being walked: a visitor copies what it keeps beyond the walk.
    std::string_view text;
    bool isAnchor = false;
    std::string target;
};

// Visits the pieces from left to right. In "See <a href=x>it</a>!" the tag opens at 4 and its '>'
// is at 13, "</a>" is found at 16, and the next round starts at 20. The visitor gets "See ", the
// anchor "it" with target "x", and "!". Empty plain text between two anchors is not visited.
template <class Visit>
void WalkMarkup(std::string_view caption, Visit&& visit)
{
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
            // Some other tag that begins with the same letters, such as "<abbr>": the search goes
            // on behind these two characters.
            open = after;
        }
        // A failed search hands npos on to the next one. No opening tag, no '>' and no "</a>" thus
        // all meet in the one test below, which gives the rest out as plain text.
        const std::size_t tagEnd = open == std::string_view::npos ? open : caption.find('>', open);
        const std::size_t close = tagEnd == std::string_view::npos ? tagEnd : FindNoCase(caption, "</a>", tagEnd + 1);
        if (close == std::string_view::npos) {
            visit(MarkupPiece{caption.substr(pos), false, {}});
            return;
        }
        if (open > pos) visit(MarkupPiece{caption.substr(pos, open - pos), false, {}});
        MarkupPiece anchor{caption.substr(tagEnd + 1, close - tagEnd - 1), true, {}};
        // An anchor without an href has its own text as the target, so "<a>readme</a>" leads to
        // "readme".
        if (!HrefOf(caption.substr(open + 2, tagEnd - open - 2), anchor.target)) anchor.target.assign(anchor.text);
        visit(anchor);
        pos = close + 4;
    }
}

}  // namespace

std::vector<TLinkLabel::Anchor> TLinkLabel::Anchors() const
{
    std::vector<Anchor> anchors;
    WalkMarkup(Caption, [&](const MarkupPiece& piece) {
        if (piece.isAnchor) anchors.push_back({std::string(piece.text), piece.target});
    });
    return anchors;
}

std::vector<TLinkLabel::Piece> TLinkLabel::Pieces() const
{
    std::vector<Piece> pieces;
    int anchors = 0;
    WalkMarkup(Caption, [&](const MarkupPiece& piece) {
        // Numbered in the order of the walk, as Anchors() fills its list, so this number is the
        // index that ClickAnchor takes. Plain text has -1.
        pieces.push_back({std::string(piece.text), piece.isAnchor ? anchors++ : -1});
    });
    return pieces;
}

std::string TLinkLabel::PlainText() const
{
    std::string text;
    WalkMarkup(Caption, [&](const MarkupPiece& piece) { text.append(piece.text); });
    return text;
}

void TLinkLabel::ClickAnchor(std::size_t i)
{
    if (!OnLinkClick) return;
    try {
        // The caption is read afresh, and an index past its last anchor does nothing. The local
        // list also keeps the target alive should the handler change Caption.
        const auto anchors = Anchors();
        if (i < anchors.size()) OnLinkClick(this, anchors[i].Target, sltURL);
    } catch (...) {
        Application.HandleException();
    }
}

// ---------------------------------------------------------------------------
// Forms

namespace {

std::unique_ptr<TControl> MakeControl(TForm& form, const ControlDesc& desc)
{
    switch (desc.Kind) {
    case ControlKind::Label: return std::make_unique<TLabel>(form, desc);
    case ControlKind::TrackBar: return std::make_unique<TTrackBar>(form, desc);
    case ControlKind::ComboBox: return std::make_unique<TComboBox>(form, desc);
    case ControlKind::Button: return std::make_unique<TButton>(form, desc);
    case ControlKind::Shape: return std::make_unique<TShape>(form, desc);
    case ControlKind::LinkLabel: return std::make_unique<TLinkLabel>(form, desc);
    }
    // Reached only when Kind holds a value outside the cases above.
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
      ClientHeight(desc.ClientHeight)
{
    Controls.reserve(desc.Controls.size());
    for (const ControlDesc& c : desc.Controls)
        Controls.push_back(MakeControl(*this, c));
}

// The backend is told in the destructor's body, while the controls and the other members still
// exist.
TForm::~TForm() { Backend::Current().FormDestroying(*this); }

TControl* TForm::FindControl(std::string_view name) const
{
    for (const auto& c : Controls) {
        if (c->Name == name) return c.get();
    }
    return nullptr;
}

int TForm::ShowModal()
{
    // The answer of an earlier showing must not count for this one.
    ModalResult = mrNone;
    Application.modal_.push_back(this);
    // Takes the form off the list again also when RunModal throws; otherwise a pointer to it would
    // stay there after the form is gone.
    struct Shown {
        TForm& form;
        ~Shown() { std::erase(Application.modal_, &form); }
    } shown{*this};
    Backend::Current().RunModal(*this);
    // Ended without a result (the application is closing): as if cancelled.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return ModalResult;
}

void TForm::Invalidate() { InvalidateRect(Handle(), nullptr, true); }

void TForm::BoundsChanged() { Backend::Current().OverlayMoved(*this); }

void TForm::BringToFront() { Backend::Current().BringToFront(*this); }

TPoint TForm::ScreenToClient(TPoint p) const { return {p.x - Left, p.y - Top}; }

TCanvas& TForm::Canvas()
{
    // Outside a paint there is nothing to draw on; an empty canvas draws nothing.
    static TCanvas none;
    return PaintCanvas ? *PaintCanvas : none;
}

// The handle is the form's own address, which RequestRepaint casts back to a TForm.
THandle TForm::Handle() const { return const_cast<TForm*>(this); }

// True means that the key is used up and the window system should do nothing more with it. Enter
// goes to the focused link or button and otherwise to the first Default button; Escape goes to the
// first Cancel button, whatever has the focus.
bool TForm::DialogKeyPressed(DialogKey key, TControl* focused, TShiftState shift)
{
    // A key with Alt held is the window system's (its menus and shortcuts).
    if (shift & ssAlt) return false;
    // Typed ahead of the dialog's closing: it has its answer.
    if (ModalEnded()) return true;
    // Enter on a link follows its first anchor and does not press the default button as well.
    if (auto* link = dynamic_cast<TLinkLabel*>(focused); link && key == DialogKey::Enter) {
        link->ClickAnchor(0);
        return true;
    }
    TButton* chosen = nullptr;
    if (key == DialogKey::Enter) chosen = dynamic_cast<TButton*>(focused);
    for (std::size_t i = 0; !chosen && i < Controls.size(); ++i) {
        auto* b = dynamic_cast<TButton*>(Controls[i].get());
        if (b && (key == DialogKey::Enter ? b->Default : b->Cancel)) chosen = b;
    }
    if (chosen) chosen->Click();
    // Escape ends the dialog even when it has no Cancel button, or when that button's click left
    // no result.
    if (key == DialogKey::Escape && ModalResult == mrNone) ModalResult = mrCancel;
    return true;
}

void TForm::CloseBoxClicked()
{
    // The main form's close box ends the application. Another form only gets a result, and one
    // that it already has is not overwritten.
    if (this == Application.MainForm) {
        if (!Application.Terminated()) Application.Note(CloseAskedNote);
        Application.Terminate();
        return;
    }
    if (ModalResult == mrNone) ModalResult = mrCancel;
}

std::vector<TControl*> TForm::TabOrderControls() const
{
    std::vector<TControl*> order;
    for (const auto& c : Controls)
        if (c->TabOrder >= 0) order.push_back(c.get());
    // Stable, so that controls with the same TabOrder keep the order of the form's description.
    // Those with a negative one were left out above.
    std::stable_sort(order.begin(), order.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
    return order;
}

TControl* TForm::FirstFocus() const
{
    // The first control that is not a link is preferred. A form with nothing but links gives its
    // first link, and one with no tab stops gives null.
    const auto order = TabOrderControls();
    for (TControl* c : order)
        if (!dynamic_cast<const TLinkLabel*>(c)) return c;
    return order.empty() ? nullptr : order.front();
}

TBorderIcons TForm::BorderIcons() const
{
    switch (BorderStyle) {
    case bsNone: return 0;
    case bsDialog: return biSystemMenu;
    }
    return 0;
}

TPoint TForm::PlaceOn(const TRect& workArea, int windowWidth, int windowHeight) const
{
    if (Position != poScreenCenter) return {Left, Top};
    // Reckoned in 64 bits, so that extreme bounds do not overflow before Saturate. A window 500
    // wide on an area of 1920 from 0 starts at 710; one of 1200 on 1000 starts at -100, hanging
    // over both sides alike.
    const auto centre = [](int start, int room, int size) {
        return Saturate(std::int64_t{start} + (std::int64_t{room} - size) / 2);
    };
    return {centre(workArea.Left, workArea.Width(), windowWidth),
            centre(workArea.Top, workArea.Height(), windowHeight)};
}

int ScaleToDpi(int value, int dpi)
{
    // Integer division cuts towards zero, so half of 96 is added away from zero first. At 144 dpi,
    // 7 gives 1008 + 48 = 1056 and so 11, and -7 gives -11: a negative font height scales to the
    // same size as a positive one.
    const std::int64_t scaled = std::int64_t{value} * dpi;
    const std::int64_t half = scaled < 0 ? -48 : 48;
    return Saturate((scaled + half) / 96);
}

// The result refers to itself: its controls point at the fonts in out.Fonts. That list must
// therefore live as long as the controls are used, and must not grow afterwards.
ScaledFormDesc ScaleForDpi(const FormDesc& desc, int dpi)
{
    ScaledFormDesc out{desc, {desc.Controls.begin(), desc.Controls.end()}, {}};
    const auto scaleFont = [dpi](FontDesc& f) { f.Height = ScaleToDpi(f.Height, dpi); };
    scaleFont(out.Form.Font);
    out.Form.Left = ScaleToDpi(desc.Left, dpi);
    out.Form.Top = ScaleToDpi(desc.Top, dpi);
    out.Form.ClientWidth = ScaleToDpi(desc.ClientWidth, dpi);
    out.Form.ClientHeight = ScaleToDpi(desc.ClientHeight, dpi);
    out.Fonts.reserve(out.Controls.size());  // no reallocation: the controls point into it
    for (ControlDesc& c : out.Controls) {
        c.Left = ScaleToDpi(c.Left, dpi);
        c.Top = ScaleToDpi(c.Top, dpi);
        c.Width = ScaleToDpi(c.Width, dpi);
        c.Height = ScaleToDpi(c.Height, dpi);
        if (c.Font) {
            // Each control gets a scaled copy of its own. The font in the original description
            // stays as it is, so controls that share one do not scale it twice.
            scaleFont(out.Fonts.emplace_back(*c.Font));
            c.Font = &out.Fonts.back();
        }
    }
    // Until here the form still carries the unscaled controls that came with the copy of desc.
    out.Form.Controls = out.Controls;
    return out;
}

// ---------------------------------------------------------------------------
// Non-visual components

TTimer::TTimer(TForm& owner, int interval) : Owner(owner), Interval(interval)
{
    Backend::Current().TimerCreated(*this);
}

TTimer::~TTimer() { Backend::Current().TimerDestroying(*this); }

void TTimer::Fire() noexcept
{
    // A tick that arrives after the timer was switched off is dropped.
    if (Enabled) Dispatch(OnTimer, this);
}

void TTimer::SetEnabled(bool enabled)
{
    // Set before the backend is told, as TimerChanged gets the timer itself and can read the new
    // state from it.
    Enabled = enabled;
    Backend::Current().TimerChanged(*this);
}

void TMenuItem::Click() { Dispatch(OnClick, this); }

TTrayIcon::TTrayIcon(TForm& owner) : Owner(owner) {}

TTrayIcon::~TTrayIcon()
{
    retry_.reset();
    Backend::Current().TrayDestroying(*this);
}

void TTrayIcon::SetVisible(bool v)
{
    visible_ = v;
    update();
}

void TTrayIcon::update(bool afresh)
{
    Backend& backend = Backend::Current();
    // The backend is asked for a hidden icon too, so that it can take the icon away. Whatever it
    // answers then, a hidden icon does not count as being in the tray.
    inTray_ = backend.TrayChanged(*this, afresh) && visible_;
    if (inTray_ || !visible_) {
        retry_.reset();
        return;
    }
    // Said once; the offers that follow are quiet.
    if (!noted_) backend.Note(backend.TakesStartVerbs() ? NoTrayNote : NoTrayNoteWithoutVerbs);
    noted_ = true;
    if (!retry_) {
        retry_ = std::make_unique<TTimer>(Owner, RetryInterval);
        retry_->OnTimer = [this](TObject*) { update(); };
        // A timer made during a pause starts switched off; PauseOffers(false) sets it going.
        if (paused_) retry_->SetEnabled(false);
    }
}

void TTrayIcon::PauseOffers(bool paused)
{
    paused_ = paused;
    if (retry_) retry_->SetEnabled(!paused);
    // The end of a pause offers the icon at once instead of waiting out the interval. TrayStarted
    // does nothing if the icon is hidden or already in the tray.
    if (!paused) TrayStarted();
}

void TTrayIcon::TrayStarted()
{
    if (visible_ && !inTray_) update();
}

void TTrayIcon::TrayReplaced()
{
    // Unlike TrayStarted this does not look at inTray_, which still speaks of the tray that was
    // replaced.
    if (visible_) update(true);
}

void TTrayIcon::MenuRequested(TPoint at)
{
    // A second request while the menu is open is ignored. With a dialog open, the dialog comes to
    // the front in place of the menu.
    if (menuOpen_ || Application.ModalFormToFront() || !PopupMenu) return;
    menuOpen_ = true;
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{menuOpen_};
    const int chosen = Backend::Current().PopupMenu(*this, at);
    // A negative answer means that nothing was chosen. It must be sorted out before the cast,
    // which would make a huge index of it.
    if (chosen >= 0) ItemChosen(static_cast<std::size_t>(chosen));
}

void TTrayIcon::ItemChosen(std::size_t i)
{
    // Asked again here, because a dialog may have opened while the menu was up. A separator line
    // or an index past the end does nothing.
    if (Application.ModalFormToFront()) return;
    if (PopupMenu && i < PopupMenu->Items.size() && !PopupMenu->Items[i]->IsLine()) PopupMenu->Items[i]->Click();
}

bool TColorDialog::Execute()
{
    // Over its form while that shows, else over the open dialog.
    return Backend::Current().PickColor(Owner.Native ? &Owner : Application.ModalForm(), Color);
}

// ---------------------------------------------------------------------------
// Application, screen, pointer

void TApplication::Initialize()
{
    // Cleared before the backend starts, so that nothing it reports while starting is wiped out.
    terminated_ = false;
    locked_ = disconnected_ = displayOff_ = false;
    saversOn_ = 0;
    watchingFront_ = false;
    front_ = {};
    Backend::Current().Initialize(Icon);
}

void TApplication::adopt(std::unique_ptr<TForm> form)
{
    // Taken before the pointer is moved away. The form itself stays where it is when forms_ grows,
    // so the reference holds.
    TForm& f = *form;
    forms_.push_back(std::move(form));
    if (!MainForm) MainForm = &f;
    // Not dispatched: an error while the window sets itself up belongs to the
    // code that asked for the window.
    if (f.OnCreate) f.OnCreate(&f);
}

// The first known verb wins and unknown arguments are passed over: "--x --about --quit" gives
// About.
StartVerb ParseStartVerb(std::span<const char* const> args)
{
    for (const char* arg : args) {
        if (!arg) continue;
        const std::string_view a(arg);
        if (a == "--settings") return StartVerb::Settings;
        if (a == "--about") return StartVerb::About;
        if (a == "--quit") return StartVerb::Quit;
    }
    return StartVerb::None;
}

StartVerb StartVerbOf(std::uint32_t value)
{
    // The range test relies on Quit having the greatest value in StartVerb; a verb added behind it
    // would come out as None.
    return value <= static_cast<std::uint32_t>(StartVerb::Quit) ? static_cast<StartVerb>(value) : StartVerb::None;
}

// True means that this process has the session and goes on. False means that the running one was
// told, or that it could not be told in ClaimTries attempts. There is no pause after the last
// attempt: three tries have two pauses.
bool TApplication::ClaimSession(StartVerb verb)
{
    Backend& backend = Backend::Current();
    for (int tries = 1;; ++tries) {
        switch (backend.TryClaimSession(verb)) {
        case SessionClaim::Claimed: return true;
        case SessionClaim::Told: return false;
        case SessionClaim::Untold: break;
        }
        if (tries == ClaimTries) return false;
        backend.Pause(ClaimRetryMs);
    }
}

bool TApplication::ModalFormToFront()
{
    TForm* open = ModalForm();
    if (open) open->BringToFront();
    return open != nullptr;
}

void TApplication::SecondStartRequested(StartVerb verb)
{
    if (!OnSecondStart) return;
    // The verb is copied into a small handler so that Dispatch can run it and catch what
    // OnSecondStart throws.
    Dispatch([this, verb](TObject*) { OnSecondStart(verb); }, nullptr);
}

void TApplication::SessionChanged(SessionEvent event, int source)
{
    const bool was = Paused();
    // One bit for each screen saver source, so that one ending does not hide that another still
    // runs: source 2 has the bit 4. A source out of range gives 0, which leaves saversOn_ as it is
    // and avoids an undefined shift.
    const unsigned saver = source >= 0 && source < ScreenSaverSources ? 1u << source : 0u;
    switch (event) {
    case SessionEvent::Locked: locked_ = true; break;
    case SessionEvent::Unlocked: locked_ = false; break;
    case SessionEvent::Disconnected: disconnected_ = true; break;
    case SessionEvent::Connected: disconnected_ = false; break;
    case SessionEvent::DisplayOff: displayOff_ = true; break;
    case SessionEvent::DisplayOn: displayOff_ = false; break;
    case SessionEvent::ScreenSaverOn: saversOn_ |= saver; break;
    case SessionEvent::ScreenSaverOff: saversOn_ &= ~saver; break;
    }
    // Several causes of a pause can overlap, so the handler runs only when Paused() itself answers
    // differently than before the event.
    if (Paused() != was) Dispatch(OnPauseChange, MainForm);
}

void TApplication::WatchFrontWindow()
{
    // The flag is set whether or not the backend can watch, so a refusal is noted once and later
    // calls return here.
    if (std::exchange(watchingFront_, true)) return;
    Backend& backend = Backend::Current();
    if (!backend.WatchFrontWindow()) backend.Note(NoFrontWindowNote);
}

bool TApplication::FrontWindowChanged(FrontWindow front)
{
    // Bounds matter only for a full-screen window. Cleared before the comparison, they keep the
    // moving of an ordinary window from counting as a change.
    if (!front.FullScreen) front.Bounds = {};
    if (!watchingFront_ || front == front_) return false;
    front_ = front;
    Dispatch(OnFrontWindowChange, MainForm);
    return true;
}

void TApplication::ScreenChanged()
{
    if (!MainForm) return;
    if (!screenSettle_) {
        screenSettle_ = std::make_unique<TTimer>(*MainForm, ScreenSettleMs);
        // One tick only: the timer is switched off, not destroyed, since its own handler is
        // running here. A later change uses it again.
        screenSettle_->OnTimer = [this](TObject*) {
            screenSettle_->SetEnabled(false);
            Dispatch(OnScreenChange, MainForm);
        };
        return;
    }
    // Off and on again to begin the wait anew, so that a burst of changes ends in one
    // OnScreenChange after the last of them.
    screenSettle_->SetEnabled(false);
    screenSettle_->SetEnabled(true);
}

void TApplication::Run()
{
    if (!MainForm || terminated_) return;
    Backend& backend = Backend::Current();
    // Made once, here: a display that cannot have the window fails the start,
    // instead of every tick trying again.
    backend.CreateOverlay(*MainForm);
    // How the pointer is known is settled before the first tick, and said at start.
    Mouse.Open();
    // Being shown paints all of the window, background first.
    MainForm->Invalidate();
    // Asked again, because Terminate may have been called while the window was made or the pointer
    // opened, before there was a loop to quit.
    if (!terminated_) backend.RunLoop();
}

void TApplication::Terminate()
{
    terminated_ = true;
    Backend::Current().QuitLoop();
}

void TApplication::ShowException(const std::exception& e) { showMessage(e.what()); }

void TApplication::Note(const std::string& line) { Backend::Current().Note(line); }

void TApplication::showMessage(std::string message)
{
    if (showingError_) {
        // The box's own loop goes on ticking; what it raises waits its turn,
        // unless the user is reading that very text or it waits already.
        if (message != shownError_ &&
            std::find(waitingErrors_.begin(), waitingErrors_.end(), message) == waitingErrors_.end()) {
            Note(message);
            waitingErrors_.push_back(std::move(message));
        }
        return;
    }
    Note(message);
    showingError_ = true;
    // Runs also when the box throws. If showingError_ stayed set, later errors would be queued
    // with nobody to show them.
    struct Done {
        TApplication& app;
        ~Done()
        {
            app.showingError_ = false;
            app.shownError_.clear();
            app.waitingErrors_.clear();
        }
    } done{*this};
    shownError_ = std::move(message);
    for (;;) {
        Backend::Current().ShowErrorBox(ModalForm(), shownError_);  // over the open dialog
        // Messages raised while the box was up were queued by the branch above and follow one by
        // one. Once the application is ending, the rest are dropped.
        if (waitingErrors_.empty() || terminated_) break;
        shownError_ = std::move(waitingErrors_.front());
        waitingErrors_.erase(waitingErrors_.begin());
    }
}

void TApplication::HandleException() noexcept
{
    try {
        try {
            // Throws the exception being handled once more to learn its type, so this must be
            // called from within a catch block; elsewhere a bare throw ends the program. bad_alloc
            // is caught first because it is a std::exception too.
            throw;
        } catch (const std::bad_alloc&) {
            ShowException(Exception(OutOfMemoryMessage));
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception("Unknown error"));
        }
    } catch (...) {
        // Reporting failed as well; there is no one left to tell.
    }
}

void TApplication::Idle() noexcept
{
    // Painting may run a loop that comes back here; a paint must not start inside another.
    if (painting_) return;
    // By index, since a paint or the error box may add a form, and iterators would not outlast
    // that.
    for (std::size_t i = 0; i < forms_.size(); ++i) {
        TForm& form = *forms_[i];
        if (!form.Painter.Waiting()) continue;
        painting_ = true;
        try {
            form.Painter.Paint(form);
            painting_ = false;
        } catch (...) {
            // Shown once the paint is over: the box's loop paints again.
            painting_ = false;
            HandleException();
        }
    }
}

std::string TApplication::DisplayLostNote(const std::string& display)
{
    return "the X display \"" + display + "\" has gone (its server ended): the cat ends with it";
}

void TApplication::DisplayLost(const std::string& display)
{
    Backend& backend = Backend::Current();
    // Said once, whichever way the backend heard of it first.
    if (!std::exchange(displayLost_, true)) backend.Note(DisplayLostNote(display));
    backend.EndNow(1);
}

void TApplication::DestroyForms()
{
    // The timers of this object and of Mouse have the main form as their owner, so they go before
    // it. The handlers are cleared so that no late event reaches code that uses a destroyed form.
    screenSettle_.reset();
    OnScreenChange = nullptr;
    OnSecondStart = nullptr;
    OnPauseChange = nullptr;
    OnFrontWindowChange = nullptr;
    Mouse.Close();
    MainForm = nullptr;
    while (!forms_.empty()) {
        std::unique_ptr<TForm> newest = std::move(forms_.back());
        // Off the list before it is destroyed, so that nothing called from its destructor finds it
        // there. Forms go newest first, which lets an owner made earlier outlive them.
        forms_.pop_back();
        newest.reset();
    }
}

int TScreen::Width() const { return Backend::Current().PrimaryScreen().Width; }

int TScreen::Height() const { return Backend::Current().PrimaryScreen().Height; }

std::vector<TRect> TScreen::Monitors() const { return Backend::Current().Monitors(); }

bool WaylandSession()
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // A WAYLAND_DISPLAY that is set but empty counts as not set.
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

TPoint LogicalToRoot(const LogicalLayout& layout, double x, double y)
{
    const auto axis = [](double at, double start, double logical, int root) {
        const bool known = std::isfinite(start) && std::isfinite(logical) && logical > 0 && root > 0;
        // Logical units are scaled to root pixels: with 1280 logical units from 0 on a root 1920
        // wide, 640 becomes 960. Where the layout is unknown or has no size, the position passes
        // through unscaled.
        const double v = known ? (at - start) * root / logical : at;
        if (!std::isfinite(v)) return 0;
        // Clamped before rounding, so that the cast to int stays in range; a value that is not
        // finite was already turned into 0.
        return static_cast<int>(std::lround(std::clamp(v, double{std::numeric_limits<int>::min()},
                                                       double{std::numeric_limits<int>::max()})));
    };
    return {axis(x, layout.Left, layout.Width, layout.RootWidth),
            axis(y, layout.Top, layout.Height, layout.RootHeight)};
}

PointerOffer MissingHelperOffer(const HelperSaid& said)
{
    if (!said.Known) return said.Installed ? PointerOffer::HelperUnseen : PointerOffer::HelperMissing;
    // A helper that is off but cannot be switched on from here is reported as missing, as there is
    // no step to offer.
    return said.Off && said.Changeable ? PointerOffer::HelperOff : PointerOffer::HelperMissing;
}

TMouse::TMouse() = default;

TMouse::~TMouse() = default;

TMouse& TMouse::operator=(TMouse&&) noexcept = default;

TPoint TMouse::CursorPos()
{
    Backend& backend = Backend::Current();
    Open();
    if (source_)
        if (const std::optional<TPoint> now = source_->Position()) last_ = now;
    // Without a fresh position the last one seen is used, and before there is any, the centre of
    // the primary screen.
    if (last_) return *last_;
    const ScreenInfo screen = backend.PrimaryScreen();
    return {screen.Width / 2, screen.Height / 2};
}

void TMouse::Open()
{
    if (!chosen_) choose();
}

namespace {

// The desktop is the helper's, and the helper is not there yet, in any way.
bool HelperMissing(PointerOffer offer)
{
    return offer == PointerOffer::HelperMissing || offer == PointerOffer::HelperOff ||
           offer == PointerOffer::HelperUnseen;
}

}  // namespace

// The ways are tried in the order in which the backend lists them, and the first that opens is
// taken. A helper found missing on the way is remembered in missing_, for the notice and for the
// later retries.
void TMouse::choose()
{
    Backend& backend = Backend::Current();
    const bool wayland = WaylandSession();
    ways_ = backend.PointerWays();
    std::optional<PointerOffer> missing;
    // Until one opens, the window system's own way (the last) is the one.
    chosen_.reset();
    if (!ways_.empty()) chosen_ = ways_.size() - 1;
    missing_.reset();
    mayGo_ = false;
    for (std::size_t i = 0; i < ways_.size(); ++i) {
        // Helpers are for Wayland sessions only; elsewhere they are not even asked.
        if (ways_[i].Helper && !wayland) continue;
        OpenedPointer opened = backend.OpenPointer(ways_[i].Id);
        if (HelperMissing(opened.Offer) && !missing) {
            missing = opened.Offer;
            missing_ = i;
        }
        if (opened.Offer == PointerOffer::Opened && opened.Source) {
            chosen_ = i;
            take(std::move(opened.Source));
            break;
        }
    }
    // Through XWayland alone the pointer is seen only over X windows: say so,
    // and what would mend it where something can.
    if (wayland && chosen_ && !ways_[*chosen_].Helper) {
        if (missing)
            tellHelperMissing(*missing);
        else
            backend.Note(XWindowsOnlyNote);
    } else {
        // Either a helper opened or none is needed, so one that failed earlier in the list is not
        // asked for again.
        missing_.reset();
    }
    if (watchingHelper() && Application.MainForm) {
        retry_ = std::make_unique<TTimer>(*Application.MainForm, HelperRetryMs);
        retry_->OnTimer = [this](TObject*) { tendHelper(); };
        if (Application.Paused()) retry_->SetEnabled(false);
    }
}

std::optional<std::string> TMouse::Way() const
{
    if (!chosen_) return std::nullopt;
    return ways_[*chosen_].Id;
}

// Offers the one step where the user is, a notification of the desktop's:
// the step itself where the helper is only off, the log-in where the desktop
// has not seen it yet. Without notifications, or with nothing to offer, the
// note says what to do.
void TMouse::tellHelperMissing(PointerOffer offer)
{
    Backend& backend = Backend::Current();
    const PointerWay& way = ways_[*missing_];
    bool shown = false;
    if (offer == PointerOffer::HelperOff && !way.OffNotice.empty()) {
        shown = backend.Notify(way.OffNotice, way.OnAction, [this] {
            // Only while it is still missing (the asking may be paused meanwhile).
            if (!chosen_ || ways_[*chosen_].Helper || !retry_ || !missing_) return;
            if (Backend::Current().TurnHelperOn(ways_[*missing_].Id)) retryHelper();
        });
    } else if (offer == PointerOffer::HelperUnseen && !way.UnseenNotice.empty()) {
        shown = backend.Notify(way.UnseenNotice, "", nullptr);
    }
    if (!shown && !way.MissingNote.empty()) backend.Note(way.MissingNote);
}

void TMouse::take(std::unique_ptr<PointerSource> source)
{
    source_ = std::move(source);
    mayGo_ = source_ && source_->MayGo();
}

// Needs missing_ and retry_ to be set; both callers see to that, the timer's handler by running at
// all.
void TMouse::retryHelper()
{
    OpenedPointer opened = Backend::Current().OpenPointer(ways_[*missing_].Id);
    // Still missing: nothing changes, and the timer asks again at its next tick.
    if (HelperMissing(opened.Offer)) return;
    // Opened, or the desktop itself went: either way the asking ends, and
    // one that may go is asked from now on whether it went.
    if (opened.Offer == PointerOffer::Opened && opened.Source) {
        chosen_ = missing_;
        take(std::move(opened.Source));
    }
    missing_.reset();
    // Comes last, so that watchingHelper() is asked after the new state is in place.
    retry_->SetEnabled(watchingHelper() && !Application.Paused());
}

void TMouse::tendHelper()
{
    if (missing_) {
        retryHelper();
        return;
    }
    // Nothing to do while the source works. With no source, an earlier attempt to reopen it
    // failed, and it is tried again.
    if (source_ && !source_->HelperGone()) return;
    // What the last one left goes before the next comes; until it opens, the
    // pointer is where it was last seen, and it is asked for again.
    source_.reset();
    OpenedPointer opened = Backend::Current().OpenPointer(ways_[*chosen_].Id);
    if (opened.Offer == PointerOffer::Opened && opened.Source) take(std::move(opened.Source));
}

void TMouse::PauseRetries(bool paused)
{
    if (retry_ && watchingHelper()) retry_->SetEnabled(!paused);
}

void TMouse::Close()
{
    retry_.reset();
    missing_.reset();
    mayGo_ = false;
    source_.reset();
    // With no way chosen, the next Open() chooses afresh. last_ is kept, so CursorPos can still
    // answer with the place last seen.
    chosen_.reset();
}

void Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept
{
    if (!handler) return;
    try {
        handler(sender);
    } catch (...) {
        Application.HandleException();
    }
}

namespace {

// A null rect stands for the whole client area, and a null window is refused with false. Nothing
// is drawn here: the painter records the request, and the backend is told that one waits.
bool RequestRepaint(THandle window, const TRect* rect, bool erase, const std::optional<FrameKey>& key)
{
    if (!window) return false;
    TForm& form = *static_cast<TForm*>(window);
    // Every repaint starts from the background, asked for or not.
    form.Painter.Invalidate(
        form, {rect ? *rect : TRect{0, 0, form.ClientWidth, form.ClientHeight}, rect == nullptr, erase, key});
    Backend::Current().PaintRequested(form);
    return true;
}

}  // namespace

bool InvalidateRect(THandle window, const TRect* rect, bool erase) { return RequestRepaint(window, rect, erase, {}); }

bool InvalidateRect(THandle window, const TRect* rect, bool erase, const FrameKey& key)
{
    return RequestRepaint(window, rect, erase, key);
}

std::intptr_t ShellExecuteW(THandle, const wchar_t* operation, const wchar_t* file, const wchar_t*, const wchar_t*, int)
{
    // Values of 32 and below are failures; 31 is "no application for this verb".
    constexpr std::intptr_t NoAssociation = 31;
    // Only "open" is supported, and it must be spelled in lower case. The window, parameters,
    // folder and show command are ignored.
    if (!operation || std::wstring_view(operation) != L"open") return NoAssociation;
    return Backend::Current().OpenUrl(WideToUtf8(file ? file : L""));
}
