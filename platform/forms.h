#pragma once
// Our own small stand-in for the application, form, control, timer and tray
// classes the program uses. The program's logic is written once against this
// header; a backend (win32/, qt/, headless/) gives the objects their native
// twins and runs the message loop. Portable: no window-system header here.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics.h"
#include "platform/sysutils.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TBorderStyle { bsNone, bsDialog };
enum TPosition { poDesigned, poScreenCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TComboBoxStyle { csDropDown, csDropDownList };
enum TSysLinkType { sltURL, sltID };
enum class ControlKind { Label, TrackBar, ComboBox, Button, Shape, LinkLabel };

// A native window handle, opaque above the backends.
using THandle = void*;

// ---------------------------------------------------------------------------
// Stored descriptions: constant tables a backend builds its windows from.

struct FontDesc {
    const char* Name = "Segoe UI";
    int Height = -12;  // negative: character height in pixels
    bool Bold = false;
    TColor Color = clWindowText;
};

struct ControlDesc {
    ControlKind Kind = ControlKind::Label;
    const char* Name = "";
    int Left = 0, Top = 0, Width = 0, Height = 0;
    const char* Caption = "";
    int TabOrder = -1;  // -1: takes no keyboard focus
    // TTrackBar
    int Min = 0, Max = 10, Position = 0;
    // TComboBox
    TComboBoxStyle Style = csDropDown;
    std::span<const char* const> Items{};
    int ItemIndex = -1;
    // TButton
    bool Default = false, Cancel = false;
    int ModalResult = mrNone;
    // TShape
    TColor BrushColor = clWhite;
    // TLabel: its own font (null: the form's); sizing and wrapping
    const FontDesc* Font = nullptr;
    bool AutoSize = true, WordWrap = false;
    // Handler names (OnClick, or OnLinkClick for a link label); bound by the form class.
    const char* OnClick = nullptr;
};

struct FormDesc {
    const char* Name = "";
    const char* Caption = "";
    TBorderStyle BorderStyle = bsDialog;
    TPosition Position = poDesigned;
    TFormStyle FormStyle = fsNormal;
    int Left = 0, Top = 0;
    int ClientWidth = 0, ClientHeight = 0;
    TColor Color = clBtnFace;
    bool TransparentColor = false;
    TColor TransparentColorValue = clFuchsia;
    FontDesc Font{};
    std::span<const ControlDesc> Controls{};
    const char* OnCreate = nullptr;
    const char* OnPaint = nullptr;
};

// ---------------------------------------------------------------------------
// Native twins. A backend derives from these and hangs one on the portable
// object while the native thing exists; the portable object owns it.

class NativeTwin {
public:
    virtual ~NativeTwin() = default;
    // The portable object's visible state changed; bring the native one in line.
    virtual void Refresh() {}
};

class TForm;
class TTimer;
class TTrayIcon;
class TPopupMenu;
class TColorDialog;

// ---------------------------------------------------------------------------
// Controls

class TControl : public TObject {
public:
    TControl(TForm& owner, const ControlDesc& desc);
    const ControlDesc& Desc;
    TForm& Owner;
    std::string Name;
    std::string Caption;
    int Left, Top, Width, Height;
    int TabOrder;
    // Call after changing a visible property from program code.
    void Changed();
    std::unique_ptr<NativeTwin> Native;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
};

class TTrackBar : public TControl {
public:
    TTrackBar(TForm& owner, const ControlDesc& desc);
    int Min, Max, Position;
    // As a native trackbar does: a position outside Min..Max shows at the nearer end.
    void SetPosition(int position);
};

class TComboBox : public TControl {
public:
    TComboBox(TForm& owner, const ControlDesc& desc);
    TComboBoxStyle Style;
    std::vector<std::string> Items;
    int ItemIndex;  // -1: nothing selected
};

class TButton : public TControl {
public:
    TButton(TForm& owner, const ControlDesc& desc);
    bool Default, Cancel;
    int ModalResult;
    TNotifyEvent OnClick;
    // What a user's click does: OnClick, then the form's ModalResult := ModalResult
    // when that is not mrNone. Errors are reported, never thrown.
    void Click();
};

class TShape : public TControl {
public:
    TShape(TForm& owner, const ControlDesc& desc);
    TBrush Brush;
};

class TLinkLabel : public TControl {
public:
    using TControl::TControl;
    std::function<void(TObject* Sender, const std::string& Link, TSysLinkType LinkType)> OnLinkClick;
    // The anchors of the caption's markup: visible text and target of each.
    struct Anchor {
        std::string Text, Target;
    };
    std::vector<Anchor> Anchors() const;
    std::string PlainText() const;  // the caption with its markup removed
    // What a user's click on anchor i does. Errors are reported, never thrown.
    void ClickAnchor(std::size_t i);
};

// ---------------------------------------------------------------------------
// Forms

class TForm : public TObject {
public:
    explicit TForm(const FormDesc& desc, TForm* owner = nullptr);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    const FormDesc& Desc;
    TForm* Owner;
    std::string Name;
    std::string Caption;
    TBorderStyle BorderStyle;
    TFormStyle FormStyle;
    TPosition Position;
    TColor Color;
    bool AlphaBlend = false;
    bool TransparentColor;
    TColor TransparentColorValue;
    FontDesc Font;
    int Left, Top;
    // With bsNone the window's size is its client size.
    int ClientWidth, ClientHeight;
    void SetWidth(int w) { ClientWidth = w; }
    void SetHeight(int h) { ClientHeight = h; }
    int ModalResult = mrNone;

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;

    std::vector<std::unique_ptr<TControl>> Controls;  // creation order
    TControl* FindControl(std::string_view name) const;
    template <class T>
    T& Control(std::string_view name) const {
        return dynamic_cast<T&>(*FindControl(name));
    }

    // Shows the form modally; returns its ModalResult (mrCancel after Esc or the close box).
    int ShowModal();
    // Repaint all of the window, background first.
    void Invalidate();
    TPoint ScreenToClient(TPoint p) const;
    // The window's drawing surface, valid while OnPaint runs.
    TCanvas& Canvas();
    THandle Handle() const;

    // Set by the backend.
    std::unique_ptr<NativeTwin> Native;
    TCanvas* PaintCanvas = nullptr;
};

// ---------------------------------------------------------------------------
// Non-visual components

class TTimer : public TObject {
public:
    explicit TTimer(TForm& owner, int interval = 1000);
    ~TTimer() override;
    TForm& Owner;
    int Interval;
    bool Enabled = true;
    TNotifyEvent OnTimer;
    std::unique_ptr<NativeTwin> Native;
};

class TMenuItem : public TObject {
public:
    TMenuItem(std::string name, std::string caption) : Name(std::move(name)), Caption(std::move(caption)) {}
    std::string Name;
    std::string Caption;  // "-" is a separator; '&' marks the access key
    TNotifyEvent OnClick;
    bool IsLine() const { return Caption == "-"; }
    void Click();  // errors are reported, never thrown
};

class TPopupMenu : public TObject {
public:
    std::vector<std::unique_ptr<TMenuItem>> Items;
};

// A native icon, owned by the backend that made it.
struct TIcon {
    void* Handle = nullptr;
};

class TTrayIcon : public TObject {
public:
    explicit TTrayIcon(TForm& owner);
    ~TTrayIcon() override;
    TForm& Owner;
    TIcon Icon;
    std::string Hint;
    TPopupMenu* PopupMenu = nullptr;
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    std::unique_ptr<NativeTwin> Native;

private:
    bool visible_ = false;
};

class TColorDialog : public TObject {
public:
    explicit TColorDialog(TForm& owner) : Owner(owner) {}
    TForm& Owner;
    TColor Color = clBlack;
    // Runs the system colour dialog preset with Color; true and Color set when confirmed.
    bool Execute();
};

// ---------------------------------------------------------------------------
// Application, screen, pointer

class TApplication {
public:
    void Initialize();
    // Constructs the form, stores it in ref, fires its OnCreate; the first form
    // created becomes the main form. The application owns the form.
    template <class T>
    void CreateForm(T*& ref) {
        auto form = std::make_unique<T>(nullptr);
        ref = form.get();
        adopt(std::move(form));
    }
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ShowException(const std::exception& e);
    // What an event dispatcher calls when a handler throws.
    void HandleException() noexcept;
    TForm* MainForm = nullptr;
    TIcon Icon;
    // Destroys the forms, newest first (the platform's shutdown).
    void DestroyForms();

private:
    void adopt(std::unique_ptr<TForm> form);
    std::vector<std::unique_ptr<TForm>> forms_;
    bool terminated_ = false;
};

class TScreen {
public:
    int Width() const;
    int Height() const;
};

class TMouse {
public:
    TPoint CursorPos() const;
};

extern TApplication Application;
extern TScreen Screen;
extern TMouse Mouse;

// A form class binds the handler names of its stored description to its own
// methods through a table of these. No name binds nothing; an unknown name is a
// slip in the table and throws.
template <class F>
struct THandlerEntry {
    const char* Name;
    void (F::*Method)(TObject* Sender);
};

template <class F, std::size_t N>
TNotifyEvent BindHandler(F& form, const char* name, const THandlerEntry<F> (&handlers)[N]) {
    if (!name) return {};
    for (const auto& h : handlers) {
        if (std::string_view(h.Name) == name) {
            return [&form, method = h.Method](TObject* sender) { (form.*method)(sender); };
        }
    }
    throw std::logic_error(std::string("no handler named ") + name);
}

// Runs a handler the way the message loop does: an error escaping it is shown
// with Application.ShowException and goes no further.
void Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept;

// Windows-style free functions, on any backend.
bool InvalidateRect(THandle window, const TRect* rect, bool erase);
#ifndef SW_SHOWNORMAL
inline constexpr int SW_SHOWNORMAL = 1;
#endif
std::intptr_t ShellExecuteW(THandle owner, const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                            const wchar_t* directory, int showCmd);

// ---------------------------------------------------------------------------
// What a backend implements. One backend is linked into each program; the
// portable classes above reach it through Backend::Current().

class Backend {
public:
    virtual ~Backend() = default;
    static Backend& Current();

    virtual void Initialize(TApplication& app) = 0;      // also loads app.Icon
    virtual void Run(TApplication& app, TForm& mainForm) = 0;  // show main form, loop until Terminate
    virtual void Terminate() = 0;
    virtual void ShowException(const std::string& message) = 0;

    virtual int ScreenWidth() = 0;
    virtual int ScreenHeight() = 0;
    virtual TPoint CursorPos() = 0;

    virtual int ShowModal(TForm& form) = 0;
    virtual void FormDestroying(TForm& form) = 0;
    // rect null: the whole window. Several invalidations before a repaint merge.
    virtual void Invalidate(THandle window, const TRect* rect, bool erase) = 0;
    virtual TPoint ScreenToClient(const TForm& form, TPoint p) = 0;
    virtual THandle Handle(const TForm& form) = 0;

    virtual void TimerCreated(TTimer& timer) = 0;
    virtual void TimerDestroying(TTimer& timer) = 0;
    virtual void TrayChanged(TTrayIcon& tray) = 0;
    virtual void TrayDestroying(TTrayIcon& tray) = 0;

    virtual bool ExecuteColorDialog(TColorDialog& dialog) = 0;
    virtual std::intptr_t OpenUrl(const std::string& target) = 0;
};
