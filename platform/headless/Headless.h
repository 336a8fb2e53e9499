#pragma once
// The in-process backend: no window system, everything scripted or recorded,
// so the program's own logic can be driven and watched from a test.
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace headless {

struct Invalidation {
    const TForm* Form = nullptr;  // null: a handle that names no form
    bool Whole = false;           // the whole window; Rect is then its client rectangle
    TRect Rect{};                 // as asked, before clipping
    bool Erase = false;
};

// Scripts ------------------------------------------------------------------

void SetScreenSize(int width, int height);
void SetCursorPos(TPoint p);
// The window system cannot say where the pointer is, until SetCursorPos.
void SetCursorUnknown();
// The ways of knowing the pointer offered, in order, and those whose sources
// may go (HelpersGo). Unscripted: the three below, the first one's may go.
void SetPointerWays(std::vector<PointerWay> ways, std::set<std::string> mayGo = {});
// A desktop's helper that another program may take away, one that says what
// to do where it is missing, and the window system's own way.
inline const PointerWay GoingHelper{"going helper", true};
inline const PointerWay TellingHelper{"telling helper",
                                      true,
                                      "note: turn the helper on",
                                      "notice: the helper is off",
                                      "Turn it on",
                                      "notice: log in again to find the helper"};
inline const PointerWay OwnPointer{"own pointer"};
// What asking for a way (its Id) finds; every open one reads the scripted
// pointer. Unscripted: the window system's own way opens, helpers are absent.
void SetPointerOffer(const std::string& way, PointerOffer offer);
// The ways asked for, in order.
const std::vector<std::string>& PointerAsks();
// The helper behind every source open now goes: each says so when asked.
void HelpersGo();

// What ShowModal does with a dialog: may read and change its controls, click
// its buttons, press its keys, tick the overlay, and returns the modal result.
// mrNone takes the form's ModalResult as the buttons left it, and the close
// box when there is none.
// Without a script every dialog is closed by its close box.
using ModalScript = std::function<int(TForm& dialog)>;
void SetModalScript(ModalScript script);

// Answers for the colour dialog, first in first out: a colour confirms it,
// nullopt cancels it. An empty queue cancels.
void QueueColorResult(std::optional<TColor> result);

// What an error box does while it is open (it may tick the overlay, raise
// more errors); it closes when the script returns.
using BoxScript = std::function<void(const std::string& message)>;
void SetBoxScript(BoxScript script);
// The overlay cannot be made: CreateOverlay throws an Exception with this text.
void FailOverlay(std::string message);
// The next frame cannot be shown: PresentFrame throws an Exception with this text, once.
void FailNextPresent(std::string message);
// The tray menu's answers, first in first out: the index of the item chosen;
// an empty queue dismisses the menu.
void QueueMenuChoice(int index);
// Run once, while the next tray menu is open, before it answers.
void SetMenuScript(std::function<void()> script);
void SetScreenDpi(int dpi);
// Whether a tray host runs and takes the icon (it does unless told otherwise).
void SetTrayHost(bool running);
// Whether a start takes a verb, as the Linux program's does (unless told otherwise).
void SetStartVerbs(bool taken);
// Whether another Miaulet holds the session, and is told: ClaimSession then fails.
void SetOtherInstance(bool running);
// The verb the last try at the session carried.
StartVerb KnockedVerb();
// The answers to the next tries at the session, first in first out; then
// SetOtherInstance answers again.
void QueueSessionClaims(std::initializer_list<SessionClaim> answers);
// The work area is the screen less a task bar of this height at the bottom.
void SetTaskbarHeight(int height);
// The monitors, in the primary screen's device pixels; unscripted, the primary screen alone.
void SetMonitors(std::vector<TRect> monitors);
// Whether the desktop tells which window is in front (it does unless told
// otherwise); the test then reports it with Application.FrontWindowChanged.
void SetFrontWindowWatch(bool tells);

// What the message loop does after the main form is shown; without one Run returns at once.
using RunScript = std::function<void(TApplication& app, TForm& mainForm)>;
void SetRunScript(RunScript script);

// Driving --------------------------------------------------------------------

// One message-loop timer round: every running timer's OnTimer, as Dispatch runs it.
void Tick(int count = 1);
// The pending repaint of the main form, if any, as the loop's idle step paints it.
void Paint();

// Watching --------------------------------------------------------------------

const std::vector<Invalidation>& Invalidations();
void ClearInvalidations();
// The main form's merged invalid area, clipped to its client rectangle (empty: none).
TRect PendingArea();
int PaintCount();
// The timers that are running: each would wake the program.
int RunningTimers();
// The frames the painter handed on, in order (an unchanged frame hands on none).
struct PresentedFrame {
    TRect Area;
    std::vector<std::uint32_t> Argb;
    std::vector<ShapeRun> Shape;
};
const std::vector<PresentedFrame>& PresentedFrames();
void ClearPresentedFrames();
// The forms that have a native window: made by Run, gone with the form.
const std::vector<TForm*>& Overlays();
int MostBoxesOpenAtOnce();

// What the main form's window shows at a client point (0x00BBGGRR; the key
// colour where nothing is shown), and the client size.
TColor Pixel(int x, int y);
int FramebufferWidth();
int FramebufferHeight();

// In order: "initialize", "run", "modal <form name>", "destroyed <form name>",
// "exception <message>", "open <target>", "terminate", "tray <visible 0/1>[ afresh]",
// "menu", "front <form name>", "session taken" (another holds it and was told),
// "session deaf" (another holds it and could not be told), "pause <ms>",
// "moved <left>,<top> <width>x<height>", "end <exit code>" (the process would end there), "watch front".
const std::vector<std::string>& Events();
void ClearEvents();
const std::vector<std::string>& ShownExceptions();
const std::vector<std::string>& OpenedUrls();
// The lines the program wrote as notes.
const std::vector<std::string>& Notes();
// The desktop's notifications: whether a service shows them (it does unless
// told otherwise), and those shown, in order; OnAction is the user's taking
// of Action.
struct Notice {
    std::string Text, Action;
    std::function<void()> OnAction;
};
void SetNotifications(bool serviceRuns);
std::vector<Notice>& Notices();
// Whether turning a helper on works (it does unless told otherwise: the
// helper then opens), and the ways turned on, in order.
void SetHelperTurnsOn(bool turnsOn);
const std::vector<std::string>& HelpersTurnedOn();
// The colour each run of the colour dialog was preset with.
const std::vector<TColor>& ColorDialogPresets();
// What each error box and colour dialog was shown over: "error <form's Name
// or none>", "colour <form's Name or none>".
const std::vector<std::string>& BoxesOver();
bool TerminateCalled();
const std::vector<TTrayIcon*>& TrayIcons();
// The icon Initialize hands the application.
TIcon ApplicationIcon();

// Destroys every form the application holds, clears every script and record,
// and returns to a 1024 x 768 screen with the pointer at (0, 0).
void Reset();

}  // namespace headless
