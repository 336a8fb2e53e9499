#pragma once
// The backends' contract: what a backend (win32/, qt/, headless/) implements,
// and the pieces of the forms layer that only a backend touches. The program
// is written against platform/forms.h and never includes this header; only
// platform/ (and the tests that drive the headless backend) do. One backend is
// linked into each program; the portable classes reach it through
// Backend::Current(), and everything that decides stays above it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms.h"

// ---------------------------------------------------------------------------
// Native twins. A backend derives from these and hangs one on the portable
// object (its Native) while the native thing exists; the portable object owns it.

class NativeTwin {
public:
    virtual ~NativeTwin() = default;
    // The portable object's visible state changed; bring the native one in line.
    virtual void Refresh() {}
};

// A form's description at a DPI: every position, size and font height
// scaled from the 96 DPI it was designed at, rounded to the nearest pixel.
struct ScaledFormDesc {
    FormDesc Form;
    std::vector<ControlDesc> Controls;  // in the description's order
    std::vector<FontDesc> Fonts;        // the controls' own fonts, which Controls point into
};
ScaledFormDesc ScaleForDpi(const FormDesc& desc, int dpi);
// One length designed at 96 DPI, at dpi; halves round away from zero.
int ScaleToDpi(int value, int dpi);

// ---------------------------------------------------------------------------
// The pointer

// Where the pointer is, as one way of knowing it tells: in the primary
// screen's device pixels.
class PointerSource {
public:
    virtual ~PointerSource() = default;
    // nullopt when it cannot say right now, or has not heard yet.
    virtual std::optional<TPoint> Position() = 0;
    // Whether the desktop's helper behind it may go while it is the way
    // chosen (another program may unload it), and HelperGone tells.
    virtual bool MayGo() const { return false; }
    // Whether it went for good, asked now and then while it may. One that
    // heard from its helper a moment ago says no without asking the desktop.
    virtual bool HelperGone() { return false; }
};

// One way a backend offers of knowing the pointer (see Backend::PointerWays).
// Which ways there are, and what each tells the user, are the backend's; when
// each is asked for and what is told when is TMouse's.
struct PointerWay {
    std::string Id;  // the backend's own name for it, handed back to OpenPointer
    // A desktop's own helper, which only that desktop has and which may be
    // missing there (see PointerOffer); false for the window system's own way.
    bool Helper = false;
    // Where the helper is missing: the note that says what to do, and where
    // the desktop shows notifications, the one offered instead once a start:
    // the one step under its action where the helper is only off, the
    // log-in where the desktop has not seen it yet. Empty offers nothing.
    std::string MissingNote{};
    std::string OffNotice{}, OnAction{};
    std::string UnseenNotice{};
};

// What asking for one way found: it is open; this desktop has
// no such thing; or the desktop is the one it serves, but its helper is not
// there: not installed or not usable (HelperMissing), installed but off, so
// that one step turns it on (HelperOff), or installed after the desktop
// started, which finds it only at the next log-in (HelperUnseen).
enum class PointerOffer { Opened, Absent, HelperMissing, HelperOff, HelperUnseen };
struct OpenedPointer {
    PointerOffer Offer = PointerOffer::Absent;
    std::unique_ptr<PointerSource> Source;  // set when Opened
};
// What a desktop says of its helper that is not on: whether it knows the
// helper (it looks for them as it starts), has it off and lets the user turn
// it on; and whether the helper is installed all the same.
struct HelperSaid {
    bool Known = false, Off = false, Changeable = true, Installed = false;
};
// Which way the helper is missing, from that.
PointerOffer MissingHelperOffer(const HelperSaid& said);

// Whether the desktop session is a Wayland one (the program then runs
// through XWayland), as the session's environment says.
bool WaylandSession();

// A desktop's helper tells the pointer in the desktop's logical units. On a
// scaled screen those are not the X root's pixels: the desktop gives X
// programs either a root of device pixels (they scale themselves) or one of
// logical units (it scales their windows up). The helper tells the bounds of
// all screens in its units, X the root's size, and their ratio carries a
// place from one to the other, whichever the desktop chose.
struct LogicalLayout {
    double Left = 0, Top = 0, Width = 0, Height = 0;  // the desktop, in the helper's units
    int RootWidth = 0, RootHeight = 0;                // the X root, in pixels
};
// Where the place (x, y) that a helper told lies on the X root. Until both
// sizes are known (or when either is nonsense), a logical unit is a pixel.
TPoint LogicalToRoot(const LogicalLayout& layout, double x, double y);

// ---------------------------------------------------------------------------
// What a backend implements: the few things only a window system can do.

// The primary screen: its size in device pixels (the overlay's coordinates,
// origin at its top-left), the work area that dialogs are centred in (in the
// coordinates the backend places dialogs in), and its DPI.
struct ScreenInfo {
    int Width = 0, Height = 0;
    TRect WorkArea{};
    int Dpi = 96;
};

enum class SessionClaim { Claimed, Told, Untold };

class Backend {
public:
    virtual ~Backend() = default;
    static Backend& Current();

    // The application: its icon, the message loop, the error box.
    virtual void Initialize(TIcon& appIcon) = 0;
    virtual void RunLoop() = 0;   // returns once QuitLoop was called
    virtual void QuitLoop() = 0;  // also ends every nested loop (dialogs, boxes)
    // One try at the desktop session's one place for a running Miaulet: taken
    // (Claimed); or held by another process, which was told (Told: it then
    // calls Application.SecondStartRequested from its loop) or could not be
    // (Untold: it is not listening yet, or went away).
    // The running one is handed verb with the knock.
    virtual SessionClaim TryClaimSession(StartVerb verb) = 0;
    // Whether a start reads a verb (--settings, --about, --quit) from its
    // command line, which the desktop's launcher also offers as actions.
    virtual bool TakesStartVerbs() const = 0;
    // Waits that long, before any window exists.
    virtual void Pause(int milliseconds) = 0;
    // Returns when the user closed it; over that form's window, or none.
    virtual void ShowErrorBox(TForm* over, const std::string& text) = 0;
    // Writes one line of the program's notes where a user may read them
    // (a terminal), or nowhere.
    virtual void Note(const std::string& line) = 0;
    // Ends the process now with that exit code: no destructor, no handler of
    // the process's end runs.
    virtual void EndNow(int exitCode) = 0;
    // Shows text as a notification of the desktop's, with one action under
    // that label (none when empty); onAction runs from the loop if the user
    // takes it, by its button or by the notification itself. False when no
    // notification service took it.
    virtual bool Notify(const std::string& text, const std::string& action, std::function<void()> onAction) = 0;
    // Turns a desktop's helper (a PointerWay's Id) on where it is installed
    // but off (see HelperOff); true when the desktop says it did.
    virtual bool TurnHelperOn(const std::string& way) = 0;

    virtual ScreenInfo PrimaryScreen() = 0;
    // Every monitor's rectangle, in the primary screen's device pixels (its
    // top-left is 0, 0: others may lie left of or above it). Their changes
    // are reported as the primary screen's are (ScreenChanged).
    virtual std::vector<TRect> Monitors() = 0;
    // From now on, reports the window in front through
    // Application.FrontWindowChanged as the window system tells of changes,
    // asking nothing while nothing changes; false where the desktop cannot tell.
    virtual bool WatchFrontWindow() = 0;
    // The ways this backend can know the pointer, in the order they are
    // tried: the desktops' helpers first, the window system's own way last
    // (never empty).
    virtual std::vector<PointerWay> PointerWays() = 0;
    // One of those ways (its Id), asked for in that order (and again later
    // where a helper was missing); a source stays open until TMouse lets it go.
    virtual OpenedPointer OpenPointer(const std::string& way) = 0;

    // The overlay: a see-through, click-through, top-most window made from a
    // bsNone form and shown at once; throws when the display cannot have one.
    virtual void CreateOverlay(TForm& form) = 0;
    // The form's Left, Top, ClientWidth or ClientHeight changed: its window
    // follows (the overlay covers the primary screen, wherever that is now).
    virtual void OverlayMoved(TForm& form) = 0;
    // Some of the form's window needs a paint: Application.Idle paints it
    // when the backend's loop comes to wait; a backend whose loop would not
    // wake for it by itself wakes it.
    virtual void PaintRequested(TForm& form) = 0;
    // Shows the overlay's frame (see OverlayFrame): one native window placed
    // at frame.Area (client coordinates, so at the form's Left, Top on the
    // primary screen), holding those pixels and taking clicks only on them.
    // An empty Area shows nothing. The frame's memory is the painter's: keep
    // what is needed, or read form.Painter.Frame() again later.
    virtual void PresentFrame(TForm& form, const OverlayFrame& frame) = 0;
    virtual void FormDestroying(TForm& form) = 0;

    // A dialog built from its description (ScaleForDpi) and its controls'
    // values; a nested loop until form.ModalEnded() or QuitLoop, reporting the
    // user's doings through the controls' Click/OnChange entry points and
    // form.DialogKeyPressed / CloseBoxClicked. The dialog is gone on return.
    virtual void RunModal(TForm& form) = 0;
    // The dialog's window restored (should the window system or the user have
    // minimised it), raised and given the keyboard.
    virtual void BringToFront(TForm& form) = 0;

    virtual void TimerCreated(TTimer& timer) = 0;  // then calls timer.Fire() every Interval ms
    virtual void TimerDestroying(TTimer& timer) = 0;
    virtual void TimerChanged(TTimer& timer) = 0;  // started or stopped: Enabled says which
    // Shows, updates or hides the icon as the tray says; false when it should
    // show but no tray took it. afresh: a new tray runs that knows none of the
    // icons, so the icon is added to it as if it had never been shown.
    virtual bool TrayChanged(TTrayIcon& tray, bool afresh) = 0;
    virtual void TrayDestroying(TTrayIcon& tray) = 0;
    // The tray's menu at a screen point; returns the index of the chosen item, or -1.
    virtual int PopupMenu(TTrayIcon& tray, TPoint at) = 0;

    // Over that form's window, or none; true and color set when confirmed.
    virtual bool PickColor(TForm* over, TColor& color) = 0;
    virtual std::intptr_t OpenUrl(const std::string& target) = 0;  // above 32: taken
};
