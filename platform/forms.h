#pragma once
// Our own small stand-in for the application, form, control, timer and tray
// classes the program uses. The program's logic is written once against this
// header; a backend (win32/, qt/, headless/) gives the objects their native
// twins and runs the message loop, under the contract in platform/backend.h,
// which the program never includes. Portable: no window-system header here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics.h"
#include "platform/monitors.h"
#include "platform/overlay.h"
#include "platform/sysutils.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };
enum TBorderStyle { bsNone, bsDialog };
// The buttons a window's frame offers: a set of these.
enum TBorderIcon : unsigned { biSystemMenu = 1u, biMinimize = 2u, biMaximize = 4u };
using TBorderIcons = unsigned;
enum TPosition { poDesigned, poScreenCenter };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TComboBoxStyle { csDropDown, csDropDownList };
enum TSysLinkType { sltURL, sltID };
enum class ControlKind { Label, TrackBar, ComboBox, Button, Shape, LinkLabel };

// A window's handle: above the backends, the portable form it belongs to.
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

// What a backend hangs on a portable object while its native window, timer
// or icon exists (platform/backend.h).
class NativeTwin;
class PointerSource;
struct PointerWay;
enum class PointerOffer;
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
    ~TControl() override;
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
    // A single-line auto-size label is at least as wide as its text in the
    // font it is shown in, which may run wider than the one designed for:
    // it grows, never clips.
    bool GrowsToText() const { return Desc.AutoSize && !Desc.WordWrap; }
};

class TTrackBar : public TControl {
public:
    TTrackBar(TForm& owner, const ControlDesc& desc);
    int Min, Max, Position;
    // How far Page Up / Page Down and a click beside the thumb move it.
    int PageSize = 2;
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
    // The caption as it reads, piece by piece: plain text, or the text of anchor AnchorIndex.
    struct Piece {
        std::string Text;
        int AnchorIndex = -1;  // -1: plain text
    };
    std::vector<Piece> Pieces() const;
    // What a user's click on anchor i does. Errors are reported, never thrown.
    void ClickAnchor(std::size_t i);
};

// ---------------------------------------------------------------------------
// Forms

// The keys a dialog answers itself, whichever control has the focus.
enum class DialogKey { Enter, Escape };

// The modifier keys held with a key: a set of these.
enum TShiftStateFlag : unsigned { ssShift = 1u, ssAlt = 2u, ssCtrl = 4u };
using TShiftState = unsigned;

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
    bool AlphaBlend = false;  // the program's own setting; the overlay's window is never blended whole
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
    T& Control(std::string_view name) const
    {
        return dynamic_cast<T&>(*FindControl(name));
    }

    // Shows the form modally; returns its ModalResult (mrCancel after Esc or the close box).
    int ShowModal();
    // Repaint all of the window, background first.
    void Invalidate();
    // Call after changing Left, Top, ClientWidth or ClientHeight from program
    // code: the window follows.
    void BoundsChanged();
    // Brings the form's window forward, above the other programs' windows,
    // restored first if it was minimised all the same.
    void BringToFront();
    TPoint ScreenToClient(TPoint p) const;
    // The window's drawing surface, valid while OnPaint runs.
    TCanvas& Canvas();
    // The portable handle of the window: the form itself.
    THandle Handle() const;

    // The dialog's keyboard and window rules, the same on every backend. A
    // backend reports what the user did; the dialog ends once ModalEnded().
    // Enter clicks the focused button, follows a focused link label's (first)
    // link, or else clicks the default button; Esc clicks the cancel button and, should that leave no result,
    // ends with mrCancel. As in the system's own dialogs, Shift and Ctrl held
    // with either change nothing, and with Alt held the dialog does not answer
    // them: false, and the backend leaves the key to the window system, never
    // to a control of the dialog. Once the dialog has ended, they do nothing.
    bool DialogKeyPressed(DialogKey key, TControl* focused, TShiftState shift);
    // The close box, or the window system asking the window to close: a
    // dialog clicks nothing and ends with mrCancel; the main form, which has
    // no close box and so was asked by another program, ends the program as
    // the Exit command does, and says so (CloseAskedNote).
    void CloseBoxClicked();
    static constexpr const char* CloseAskedNote = "ending: another program asked the cat's window to close";
    bool ModalEnded() const { return ModalResult != mrNone; }
    // The controls that take the focus, in the order Tab walks them.
    std::vector<TControl*> TabOrderControls() const;
    // The control that has the focus when the dialog opens: the first in tab
    // order on which Enter ends the dialog, so that Enter at once does what
    // the default button does (a link label takes Enter for its link); else
    // the first in tab order.
    TControl* FirstFocus() const;
    // What the window's frame offers, as its border style means: a dialog
    // (fixed size) its system menu and close box only, so that a window
    // manager offers no minimise or maximise for it; a window without a
    // frame nothing.
    TBorderIcons BorderIcons() const;
    // Where the window's top-left goes for a window of the given outer size,
    // on a screen whose work area is given (both in the backend's pixels).
    TPoint PlaceOn(const TRect& workArea, int windowWidth, int windowHeight) const;

    // Set by the backend while the native window exists.
    std::unique_ptr<NativeTwin> Native;
    TCanvas* PaintCanvas = nullptr;
    // What the overlay's next paint covers (used by bsNone forms).
    OverlayPainter Painter;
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
    // What the backend's timer calls each time it elapses: OnTimer, when enabled.
    void Fire() noexcept;
    // Stops or (re)starts the timer: enabling it starts a full interval anew.
    void SetEnabled(bool enabled);
    // Whether the backend's timer runs: enabled, and with an interval to wait.
    bool Running() const { return Enabled && Interval > 0; }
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
    // What the backend calls when the user asks for the icon's menu (a right
    // click, or the context-menu key) at a screen point. While a dialog is open
    // the icon brings that dialog forward instead: one dialog at a time. Asked
    // for while the menu is open, it opens no other: one menu at a time.
    void MenuRequested(TPoint at);
    // What the backend calls when the user chose item i of a menu the window
    // system showed by itself (a tray host that draws the menu): the same
    // rule, at the moment of the choice.
    void ItemChosen(std::size_t i);
    // A visible icon that no tray took yet (none runs, or the shell is still
    // starting) is offered again every this many milliseconds until one does.
    // The first time no tray takes it, the program says so, once.
    static constexpr int RetryInterval = 1000;
    // It names the ways that reach the cat without a tray where the program's
    // start takes a verb (Backend::TakesStartVerbs), and where it does not.
    static constexpr const char* NoTrayNote =
        "no system tray found: its menu appears once a tray starts; until then the launcher's actions "
        "(Settings, About, Quit) or \"miaulet --settings\", \"miaulet --about\" and \"miaulet --quit\" reach the "
        "cat, and Ctrl+C or SIGTERM end it";
    static constexpr const char* NoTrayNoteWithoutVerbs =
        "no system tray found: its menu appears once a tray starts; until then starting Miaulet again opens its "
        "settings, and a request to close the cat's window ends it";
    // What the backend calls when the window system says a tray may have
    // started: a visible icon that no tray took is offered at once rather than
    // at the next retry. An icon a tray holds is left to it.
    void TrayStarted();
    // What the backend calls when a new tray runs in place of one (a shell
    // restarted, a new watcher on the bus): it knows none of the icons, so a
    // visible icon is given to it afresh, even one the old tray held.
    void TrayReplaced();
    // While nobody sees the session (Application.Paused), the icon is not
    // offered again, so nothing wakes the program; once someone does, an
    // icon no tray took is offered at once.
    void PauseOffers(bool paused);
    bool InTray() const { return inTray_; }
    std::unique_ptr<NativeTwin> Native;

private:
    void update(bool afresh = false);
    bool visible_ = false;
    bool inTray_ = false;
    bool noted_ = false;
    bool paused_ = false;
    bool menuOpen_ = false;
    std::unique_ptr<TTimer> retry_;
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

// What a start asks of the one Miaulet of the session. None is a plain start:
// beside a running one it asks for Settings, and alone it opens nothing. The
// values travel between processes as they are; a knock carrying none is None.
enum class StartVerb : std::uint32_t { None = 0, Settings = 1, About = 2, Quit = 3 };
// The verb of a command line (the program's own name left out): the first
// argument that names one (--settings, --about, --quit); others are ignored.
StartVerb ParseStartVerb(std::span<const char* const> args);
// The verb a second start's knock carries: a value this program does not
// know (a later version's verb) is None.
StartVerb StartVerbOf(std::uint32_t value);

class TApplication {
public:
    void Initialize();
    // Constructs the form, stores it in ref, fires its OnCreate; the first form
    // created becomes the main form. The application owns the form.
    template <class T>
    void CreateForm(T*& ref)
    {
        auto form = std::make_unique<T>(nullptr);
        ref = form.get();
        adopt(std::move(form));
    }
    // Makes this process the one Miaulet of the desktop session. False when
    // another already runs, and this one should end: that one has been handed
    // verb (OnSecondStart). One that cannot be asked yet (it is still
    // starting) is tried again, ClaimTries times in all, ClaimRetryMs apart;
    // should it end meanwhile, the place is this one's.
    bool ClaimSession(StartVerb verb = StartVerb::None);
    static constexpr int ClaimTries = 20;
    static constexpr int ClaimRetryMs = 100;
    // What a second start asks of the running program, with the verb it carried.
    std::function<void(StartVerb)> OnSecondStart;
    // What the backend calls whenever the primary screen's size, place or DPI
    // may have changed. A burst of them (a dock being plugged in sends several)
    // settles: OnScreenChange runs once, this long after the last one.
    void ScreenChanged();
    static constexpr int ScreenSettleMs = 250;
    TNotifyEvent OnScreenChange;
    // What the backend calls, from its loop, when a second start knocked.
    void SecondStartRequested(StartVerb verb = StartVerb::None);
    // What the backend calls when the desktop session or the display changed.
    // While the session is locked, or disconnected (a remote session whose
    // client went away, a console session taken over remotely), or the
    // display is off, or the desktop's screen saver covers it, nobody sees the
    // cat: the program is paused, and OnPauseChange runs each time Paused()
    // changes. Each event sets only its own state: a session both locked and
    // disconnected stays paused until it is connected and unlocked. A new run
    // starts with none of them. Where several screen savers speak (a desktop
    // may run more than one service), each reports as a source of its own
    // (the backend numbers them, 0 to ScreenSaverSources - 1): the display is
    // covered while any of them last said it was.
    enum class SessionEvent {
        Locked,
        Unlocked,
        Disconnected,
        Connected,
        DisplayOff,
        DisplayOn,
        ScreenSaverOn,
        ScreenSaverOff
    };
    void SessionChanged(SessionEvent event, int source = 0);
    static constexpr int ScreenSaverSources = 8;
    bool Paused() const { return locked_ || disconnected_ || displayOff_ || saversOn_ != 0; }
    TNotifyEvent OnPauseChange;
    // From now on, hears of the window in front and calls OnFrontWindowChange
    // whenever it or its state changes, or a full-screen one moves: only a
    // full-screen window's place counts. Where the desktop cannot tell,
    // nothing is ever in front, and the program says so once.
    void WatchFrontWindow();
    static constexpr const char* NoFrontWindowNote =
        "this desktop does not tell which window is in front: the cat is not hidden over full-screen programs";
    // What the backend calls with what the desktop told of the window in front
    // (see WatchFrontWindow); true when that changed what the program knows.
    bool FrontWindowChanged(FrontWindow front);
    const FrontWindow& Front() const { return front_; }
    TNotifyEvent OnFrontWindowChange;
    // Shows the main form and runs the message loop until Terminate. A main
    // window that cannot be made throws, before any tick or paint.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // One error box at a time: an error raised while a box is open waits and is
    // shown after it, so nothing is dropped; a text the box shows or that waits
    // already is not added again, so an error repeated by every tick of the
    // box's own loop opens no further box. Each text taken is also a note
    // (see Note), where a box may not be seen.
    void ShowException(const std::exception& e);
    // Writes one line of the program's notes where a user may read them (a
    // terminal, the session's log), or nowhere.
    void Note(const std::string& line);
    // What an event dispatcher calls when a handler throws.
    void HandleException() noexcept;
    // What a backend calls each time its loop (or a loop of the system's
    // that it cannot reach into) is about to wait: what waits to be painted
    // is painted, once for any number of requests. An error while painting
    // is shown as any handler's is and goes no further; a paint is never
    // begun inside another (from an error box's loop).
    void Idle() noexcept;
    // What a backend calls when the window system it talks to is gone (an
    // X server that ended with the session): the program says so in one
    // line and ends at once with exit code 1. Nothing is destroyed, as every
    // window would ask the dead connection to go.
    void DisplayLost(const std::string& display);
    static std::string DisplayLostNote(const std::string& display);
    TForm* MainForm = nullptr;
    TIcon Icon;
    // The dialog shown modally right now, the innermost one; null when none is.
    TForm* ModalForm() const { return modal_.empty() ? nullptr : modal_.back(); }
    // One dialog at a time: while one is open, brings it forward and returns
    // true, and whatever asked for another should open none.
    bool ModalFormToFront();
    // Destroys the forms, newest first (the platform's shutdown).
    void DestroyForms();

private:
    friend class TForm;
    void adopt(std::unique_ptr<TForm> form);
    void showMessage(std::string message);
    std::vector<std::unique_ptr<TForm>> forms_;
    std::vector<TForm*> modal_;
    bool terminated_ = false;
    std::unique_ptr<TTimer> screenSettle_;
    bool locked_ = false, disconnected_ = false, displayOff_ = false;
    unsigned saversOn_ = 0;  // a bit for each screen saver that covers the display
    bool watchingFront_ = false;
    FrontWindow front_{};
    bool showingError_ = false;
    bool painting_ = false;
    bool displayLost_ = false;
    std::string shownError_;
    std::vector<std::string> waitingErrors_;
};

class TScreen {
public:
    int Width() const;
    int Height() const;
    // Every monitor's rectangle, in the primary screen's device pixels.
    std::vector<TRect> Monitors() const;
};

class TMouse {
public:
    TMouse();
    ~TMouse();
    TMouse& operator=(TMouse&&) noexcept;
    // Where the pointer is. When the window system cannot say (on Windows the
    // input desktop is another one: a locked session, an elevation prompt),
    // where it was last seen; before it was ever seen, the primary screen's
    // centre. The first call chooses how the pointer is known (see Open).
    TPoint CursorPos();
    // Chooses how the pointer is known, if that is not chosen yet.
    void Open();
    // The way chosen (its Id), once CursorPos or Open ran. On a Wayland
    // session an X client sees the pointer only over X windows, so the
    // backend's ways are tried in its order, the desktops' helpers first;
    // elsewhere only the window system's own.
    std::optional<std::string> Way() const;
    // Lets the way chosen go (the platform's shutdown); the next CursorPos chooses again.
    void Close();
    static constexpr const char* XWindowsOnlyNote =
        "running through XWayland: the cat sees the pointer only while it is over X11 windows";
    // Where a desktop's helper is missing, it may come later (turned on, or
    // found by the desktop after the program started): it is asked for again
    // this often, and taken when it opens. One chosen that may go (another
    // program may unload it) is asked this often whether it went, and opened
    // again when it did, until it opens.
    static constexpr int HelperRetryMs = 5000;
    // While nobody sees the session, the helper is not asked for; once
    // someone does, it is asked for again as before.
    void PauseRetries(bool paused);

private:
    void choose();
    void retryHelper();
    void tendHelper();
    void take(std::unique_ptr<PointerSource> source);
    void tellHelperMissing(PointerOffer offer);
    // A missing helper is asked for, or the one chosen asked whether it went.
    bool watchingHelper() const { return missing_ || mayGo_; }
    std::optional<TPoint> last_;
    std::vector<PointerWay> ways_;       // the backend's, as it offered them when choosing
    std::optional<std::size_t> chosen_;  // the one chosen, in ways_
    std::unique_ptr<PointerSource> source_;
    std::optional<std::size_t> missing_;  // the helper missing, asked for again
    bool mayGo_ = false;                  // the source taken may go, and is asked whether it went
    std::unique_ptr<TTimer> retry_;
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
TNotifyEvent BindHandler(F& form, const char* name, const THandlerEntry<F> (&handlers)[N])
{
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
// The same for a repaint whose pixels all follow from key (see
// OverlayPainter::Request): nothing is painted while they are those shown.
bool InvalidateRect(THandle window, const TRect* rect, bool erase, const FrameKey& key);
#ifndef SW_SHOWNORMAL
inline constexpr int SW_SHOWNORMAL = 1;
#endif
std::intptr_t ShellExecuteW(THandle owner, const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                            const wchar_t* directory, int showCmd);
