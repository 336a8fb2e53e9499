// The in-process backend. Forms have no native twin; their handle is the form
// itself. Only the main form gets pixels: a framebuffer of its client size.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "platform/headless/Headless.h"

namespace headless {
namespace {

// Stands in for a real desktop: each call from the program is either written to a record or
// answered from scripted state, and no call blocks. The free functions below set and read these
// fields through Instance(), which is the same object Backend::Current() hands the program, so a
// script takes effect on the very next call. Painting runs from Paint() through Application.Idle()
// to PresentFrame, which checks the frame and writes it into the framebuffer that Pixel() reads.
// Forms, timers and tray icons are held as plain pointers and leave their lists when their
// destroying call arrives.
class HeadlessBackend final : public Backend {
public:
    void Initialize(TIcon& appIcon) override
    {
        events.push_back("initialize");
        appIcon = ApplicationIcon();
    }

    void RunLoop() override
    {
        events.push_back("run");
        // A run script needs a main form, because the reference is taken from the pointer here.
        // Without a script the pointer is not touched.
        if (runScript) runScript(Application, *Application.MainForm);
    }

    void QuitLoop() override
    {
        // Only noted. A run script is not interrupted and goes on until it returns by itself.
        terminated = true;
        events.push_back("terminate");
    }

    SessionClaim TryClaimSession(StartVerb verb) override
    {
        // Kept whatever the answer is, so KnockedVerb also reports the verb of a claim that
        // succeeded.
        knockedVerb = verb;
        SessionClaim answer = otherInstance ? SessionClaim::Told : SessionClaim::Claimed;
        // A queued answer goes before otherInstance. With otherInstance true and Claimed queued,
        // the first try is Claimed and the second is Told.
        if (!sessionClaims.empty()) {
            answer = sessionClaims.front();
            sessionClaims.pop_front();
        }
        // A claim that succeeds leaves no event; only the two refusals do.
        if (answer == SessionClaim::Told) events.push_back("session taken");
        if (answer == SessionClaim::Untold) events.push_back("session deaf");
        return answer;
    }

    void Pause(int milliseconds) override { events.push_back("pause " + std::to_string(milliseconds)); }

    void Note(const std::string& line) override { notes.push_back(line); }

    void EndNow(int exitCode) override { events.push_back("end " + std::to_string(exitCode)); }

    bool Notify(const std::string& text, const std::string& action, std::function<void()> onAction) override
    {
        // A refused notification is not recorded, so Notices holds only those shown.
        if (!notifications) return false;
        notices.push_back({text, action, std::move(onAction)});
        return true;
    }

    bool TurnHelperOn(const std::string& way) override
    {
        // Recorded before the outcome is decided, so a try that fails is listed too.
        helpersTurnedOn.push_back(way);
        if (!helperTurnsOn) return false;
        // Replaces any offer scripted for this way, so the next OpenPointer with the same Id gets
        // a source.
        pointerOffers[way] = PointerOffer::Opened;
        return true;
    }

    void ShowErrorBox(TForm* over, const std::string& message) override
    {
        boxesOver.push_back("error " + NameOf(over));
        exceptions.push_back(message);
        events.push_back("exception " + message);
        // Raised before the script runs, so an error raised from inside the script counts as a
        // second open box: the count goes 1, 2, 1, 0 and the maximum stays 2.
        ++openBoxes;
        // Lowers the count on every way out, including a script that throws; otherwise later boxes
        // would seem to be nested.
        struct Closed {
            int& n;
            ~Closed() { --n; }
        } closed{openBoxes};
        maxOpenBoxes = std::max(maxOpenBoxes, openBoxes);
        if (boxScript) boxScript(message);
    }

    ScreenInfo PrimaryScreen() override
    {
        // Only the work area gives up the task bar: on a 1024 x 768 screen with a bar of 40, it
        // ends at 728 while the screen height stays 768.
        return {screenWidth, screenHeight, {0, 0, screenWidth, screenHeight - taskbarHeight}, dpi};
    }
    std::vector<TRect> Monitors() override
    {
        // An empty list that was scripted is returned as it is; only an unset one falls back to
        // the primary screen.
        if (monitors) return *monitors;
        return {{0, 0, screenWidth, screenHeight}};
    }

    bool WatchFrontWindow() override
    {
        events.push_back("watch front");
        return frontWatch;
    }

    std::vector<PointerWay> PointerWays() override { return pointerWays; }

    // Every way reads the scripted pointer; which ways a desktop offers is
    // scripted too, and whether their sources may go.
    OpenedPointer OpenPointer(const std::string& way) override
    {
        // Holds references to the backend's cursor and count, not copies, so a source already open
        // sees each later SetCursorPos. The references stay good because the backend is never
        // destroyed.
        struct Scripted final : PointerSource {
            Scripted(bool mayGo, const std::optional<TPoint>& at, const int& helpersGone)
                : mayGo_(mayGo), at_(at), gone_(helpersGone), born_(helpersGone)
            {}
            // Empty after SetCursorUnknown.
            std::optional<TPoint> Position() override { return at_; }
            bool MayGo() const override { return mayGo_; }
            // Compares the count now with the count at opening. A source opened at 0 reports gone
            // once HelpersGo makes it 1, while one opened after that starts at 1 and is not gone.
            // MayGo plays no part in the answer.
            bool HelperGone() override { return gone_ != born_; }
            const bool mayGo_;
            const std::optional<TPoint>& at_;
            const int& gone_;
            const int born_;
        };
        // Recorded before the answer is known, so ways that turn out absent are listed too.
        pointerAsks.push_back(way);
        const auto offer = pointerOffers.find(way);
        const auto known =
            std::find_if(pointerWays.begin(), pointerWays.end(), [&](const PointerWay& w) { return w.Id == way; });
        // An Id missing from the scripted ways is treated as a helper, and so is absent unless an
        // offer says otherwise.
        const bool helper = known == pointerWays.end() || known->Helper;
        // A scripted offer wins over the default. With nothing scripted, "going helper" is Absent
        // and "own pointer" is Opened.
        const PointerOffer answer = offer != pointerOffers.end() ? offer->second
            : helper                                             ? PointerOffer::Absent
                                                                 : PointerOffer::Opened;
        OpenedPointer opened{answer, nullptr};
        // Only an opened way carries a source; for every other answer it stays null.
        if (answer == PointerOffer::Opened)
            opened.Source = std::make_unique<Scripted>(mayGoWays.contains(way), cursor, helpersGone);
        return opened;
    }

    void CreateOverlay(TForm& form) override
    {
        // The failure stays set, so each later try throws as well until Reset. The form is not
        // listed in Overlays.
        if (overlayFailure) throw Exception(*overlayFailure);
        overlays.push_back(&form);
    }

    void OverlayMoved(TForm& form) override
    {
        events.push_back("moved " + std::to_string(form.Left) + "," + std::to_string(form.Top) + " " +
                         std::to_string(form.ClientWidth) + "x" + std::to_string(form.ClientHeight));
    }

    void PaintRequested(TForm& form) override
    {
        // The request is read back from the painter, which must therefore have stored it before
        // this call.
        const OverlayPainter::Request& r = form.Painter.LastRequest();
        invalidations.push_back({&form, r.Whole, r.Rect, r.Erase});
    }

    void PresentFrame(TForm& form, const OverlayFrame& frame) override
    {
        // Frames of other forms are neither checked nor recorded, and they do not use up a
        // scripted failure.
        if (&form != Application.MainForm) return;
        // The exchange empties the failure before the throw, so the following frame goes through.
        if (presentFailure) throw Exception(*std::exchange(presentFailure, std::nullopt));
        const TRect& a = frame.Area;
        // An area of 10 x 5 needs exactly 50 pixels and an empty area none. The width is widened
        // before the product, so the multiplication is not done in int.
        if (frame.Argb.size() != (a.IsEmpty() ? 0u : static_cast<std::size_t>(a.Width()) * a.Height()))
            throw std::logic_error("the frame's pixels do not fill its area");
        if (!a.IsEmpty() && (a.Left < 0 || a.Top < 0 || a.Right > form.ClientWidth || a.Bottom > form.ClientHeight))
            throw std::logic_error("the frame reaches beyond the client");
        // Copied, so the record outlasts the frame. It is added before the shape and pixel checks,
        // so a frame that fails those is still in PresentedFrames.
        presented.push_back({a, {frame.Argb.begin(), frame.Argb.end()}, {frame.Shape.begin(), frame.Shape.end()}});
        // What one window of the frame's size at its place shows: its opaque
        // pixels, and the key colour (see-through) everywhere else. The shape
        // must cover exactly the opaque pixels, once.
        const std::uint32_t key = static_cast<std::uint32_t>(form.TransparentColorValue) & 0xFFFFFFu;
        // The whole buffer is cleared, not just the new area, so nothing of an earlier frame
        // remains outside it.
        std::fill(framebuffer.begin(), framebuffer.end(), key);
        // Counts instead of flags, so overlapping runs are caught: a pixel covered twice holds 2,
        // which matches neither the 1 of an opaque pixel nor the 0 of a clear one.
        std::vector<int> covered(frame.Argb.size(), 0);
        for (const ShapeRun& r : frame.Shape)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    // Runs are measured from the frame's own top left corner, not from the
                    // client's.
                    if (x < 0 || y < 0 || x >= a.Width() || y >= a.Height())
                        throw std::logic_error("a shape run lies outside the frame");
                    ++covered[static_cast<std::size_t>(y) * a.Width() + x];
                }
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * a.Width() + x;
                const std::uint32_t argb = frame.Argb[i];
                const bool opaque = (argb >> 24) == 0xFF;
                // Only alpha 0 and 255 pass; an alpha of 0x80 throws.
                if ((argb >> 24) != 0 && !opaque) throw std::logic_error("a pixel is neither opaque nor clear");
                // A clear pixel must be zero in all four bytes, so 0x00FF0000 throws although its
                // alpha is 0.
                if (!opaque && argb != 0) throw std::logic_error("a clear pixel is not transparent black");
                if (covered[i] != (opaque ? 1 : 0)) throw std::logic_error("the shape does not match the pixels");
                // Moves from frame to client coordinates: with the area at (100, 50), frame pixel
                // (3, 2) lands at (103, 52). The buffer takes the client size only in Paint, so it
                // can be smaller than the client here, and pixels beyond it are dropped.
                if (opaque && a.Left + x < fbWidth && a.Top + y < fbHeight)
                    framebuffer[Index(a.Left + x, a.Top + y)] = static_cast<std::uint32_t>(RgbToColor(argb));
            }
    }

    void FormDestroying(TForm& form) override
    {
        events.push_back("destroyed " + form.Name);
        // Does nothing for a form that never got an overlay.
        std::erase(overlays, &form);
    }

    void RunModal(TForm& form) override
    {
        events.push_back("modal " + form.Name);
        const int result = modalScript ? modalScript(form) : mrCancel;
        // With mrNone the form keeps the ModalResult its buttons set; any other result from the
        // script overwrites it.
        if (result != mrNone) form.ModalResult = result;
        // A script that leaves no result has the dialog closed by its close box.
        if (!form.ModalEnded()) form.CloseBoxClicked();
    }

    void BringToFront(TForm& form) override { events.push_back("front " + form.Name); }

    void TimerCreated(TTimer& timer) override { timers.push_back(&timer); }
    void TimerDestroying(TTimer& timer) override { std::erase(timers, &timer); }
    void TimerChanged(TTimer&) override {}  // Tick fires the running ones

    bool TakesStartVerbs() const override { return startVerbs; }

    bool TrayChanged(TTrayIcon& tray, bool afresh) override
    {
        // An icon is listed once however often it changes, and even when the host refuses it.
        if (std::find(trays.begin(), trays.end(), &tray) == trays.end()) trays.push_back(&tray);
        events.push_back(std::string("tray ") + (tray.Visible() ? "1" : "0") + (afresh ? " afresh" : ""));
        return trayHost;
    }
    void TrayDestroying(TTrayIcon& tray) override { std::erase(trays, &tray); }

    int PopupMenu(TTrayIcon&, TPoint) override
    {
        events.push_back("menu");
        // Emptied before it is called, so it runs once, and a script it sets for the next menu
        // survives. It runs before the choices are read, so it may queue the answer to this very
        // menu.
        if (menuScript) std::exchange(menuScript, nullptr)();
        if (menuChoices.empty()) return -1;
        const int chosen = menuChoices.front();
        menuChoices.pop_front();
        return chosen;
    }

    bool PickColor(TForm* over, TColor& color) override
    {
        boxesOver.push_back("colour " + NameOf(over));
        // Recorded before the answer, so a cancelled dialog leaves its preset too.
        colorPresets.push_back(color);
        if (colorResults.empty()) return false;
        const std::optional<TColor> answer = colorResults.front();
        colorResults.pop_front();
        // Both ways of cancelling leave the caller's colour untouched.
        if (!answer) return false;
        color = *answer;
        return true;
    }

    std::intptr_t OpenUrl(const std::string& target) override
    {
        urls.push_back(target);
        events.push_back("open " + target);
        return 42;  // above 32: success, as the shell reports it
    }

    void Tick()
    {
        // A handler may destroy timers; fire only those still alive.
        const std::vector<TTimer*> round = timers;
        for (TTimer* t : round) {
            // The pointer is looked up before it is dereferenced, since it may dangle by now.
            // Running is asked at this moment, so a timer stopped by an earlier handler in the
            // same round does not fire.
            if (std::find(timers.begin(), timers.end(), t) != timers.end() && t->Running()) t->Fire();
        }
    }

    // Row by row: in a buffer 10 wide, (3, 2) is 23. The caller must keep the point inside the
    // buffer.
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * fbWidth + x; }

    void Paint()
    {
        TForm* form = Application.MainForm;
        // With no repaint waiting, neither Idle runs nor PaintCount rises.
        if (!form || !form->Painter.Waiting()) return;
        // Must come before Idle, because PresentFrame drops whatever lies outside the buffer. A
        // new size starts out wholly in the key colour.
        if (fbWidth != form->ClientWidth || fbHeight != form->ClientHeight) {
            fbWidth = std::max(0, form->ClientWidth);
            fbHeight = std::max(0, form->ClientHeight);
            framebuffer.assign(static_cast<std::size_t>(fbWidth) * fbHeight,
                               static_cast<std::uint32_t>(form->TransparentColorValue) & 0xFFFFFFu);
        }
        Application.Idle();
        ++paints;
    }

    // Repeats the initial values of the fields below, so a new field needs its default in both
    // places. The timers and trays are left alone: their owners may still be alive, and they leave
    // the lists through TimerDestroying and TrayDestroying.
    void Clear()
    {
        screenWidth = 1024;
        screenHeight = 768;
        cursor = TPoint{};
        pointerWays = {GoingHelper, TellingHelper, OwnPointer};
        mayGoWays = {GoingHelper.Id};
        pointerOffers.clear();
        pointerAsks.clear();
        helpersGone = 0;
        modalScript = nullptr;
        runScript = nullptr;
        colorResults.clear();
        invalidations.clear();
        presented.clear();
        overlays.clear();
        overlayFailure.reset();
        presentFailure.reset();
        boxScript = nullptr;
        openBoxes = maxOpenBoxes = 0;
        menuChoices.clear();
        menuScript = nullptr;
        dpi = 96;
        taskbarHeight = 0;
        monitors.reset();
        frontWatch = true;
        trayHost = true;
        startVerbs = true;
        otherInstance = false;
        knockedVerb = StartVerb::None;
        sessionClaims.clear();
        notes.clear();
        notices.clear();
        notifications = true;
        helpersTurnedOn.clear();
        helperTurnsOn = true;
        paints = 0;
        framebuffer.clear();
        fbWidth = fbHeight = 0;
        events.clear();
        exceptions.clear();
        urls.clear();
        colorPresets.clear();
        boxesOver.clear();
        terminated = false;
    }

    int screenWidth = 1024;
    int screenHeight = 768;
    // Empty means the pointer's place is unknown, which differs from the starting point (0, 0).
    std::optional<TPoint> cursor = TPoint{};
    std::vector<PointerWay> pointerWays{GoingHelper, TellingHelper, OwnPointer};
    std::set<std::string> mayGoWays{GoingHelper.Id};
    // By the way's Id; a way without an entry gets the default worked out in OpenPointer.
    std::map<std::string, PointerOffer> pointerOffers;
    std::vector<std::string> pointerAsks;
    int helpersGone = 0;  // how often the helpers of every source then open went
    ModalScript modalScript;
    RunScript runScript;
    std::deque<std::optional<TColor>> colorResults;

    // Not owned, like the trays and overlays below; each entry must be erased before its object
    // dies.
    std::vector<TTimer*> timers;
    std::vector<TTrayIcon*> trays;
    std::vector<Invalidation> invalidations;
    std::vector<PresentedFrame> presented;
    std::vector<TForm*> overlays;
    std::optional<std::string> overlayFailure;
    std::optional<std::string> presentFailure;
    BoxScript boxScript;
    int openBoxes = 0;
    int maxOpenBoxes = 0;
    std::deque<int> menuChoices;
    std::function<void()> menuScript;
    int dpi = 96;
    int taskbarHeight = 0;
    std::optional<std::vector<TRect>> monitors;
    bool frontWatch = true;
    bool trayHost = true;
    bool startVerbs = true;
    bool otherInstance = false;
    StartVerb knockedVerb = StartVerb::None;
    std::deque<SessionClaim> sessionClaims;
    std::vector<std::string> notes;
    std::vector<headless::Notice> notices;
    bool notifications = true;
    std::vector<std::string> helpersTurnedOn;
    bool helperTurnsOn = true;
    int paints = 0;
    // fbWidth times fbHeight colours, row by row, with no alpha; empty until the first Paint.
    std::vector<std::uint32_t> framebuffer;
    int fbWidth = 0;
    int fbHeight = 0;

    std::vector<std::string> events;
    std::vector<std::string> exceptions;
    std::vector<std::string> urls;
    std::vector<TColor> colorPresets;
    std::vector<std::string> boxesOver;
    static std::string NameOf(const TForm* form) { return form ? form->Name : "none"; }
    bool terminated = false;
};

HeadlessBackend& Instance()
{
    // Never destroyed: forms left over at exit still find their backend.
    static auto* instance = new HeadlessBackend;
    return *instance;
}

// Only its address matters: it gives the icon a picture that is not null and stays the same, so a
// test can recognise it.
int iconPicture = 0;

}  // namespace

void SetScreenSize(int width, int height)
{
    Instance().screenWidth = width;
    Instance().screenHeight = height;
}
void SetCursorPos(TPoint p) { Instance().cursor = p; }
void SetCursorUnknown() { Instance().cursor.reset(); }
// Replaces both lists together: leaving out mayGo means that no way may go, not that the earlier
// set is kept.
void SetPointerWays(std::vector<PointerWay> ways, std::set<std::string> mayGo)
{
    Instance().pointerWays = std::move(ways);
    Instance().mayGoWays = std::move(mayGo);
}
// Counts from the next OpenPointer on; sources already open are unaffected.
void SetPointerOffer(const std::string& way, PointerOffer offer) { Instance().pointerOffers[way] = offer; }
const std::vector<std::string>& PointerAsks() { return Instance().pointerAsks; }
// Each open source notices by comparing this count with the one it was opened at.
void HelpersGo() { ++Instance().helpersGone; }
void SetModalScript(ModalScript script) { Instance().modalScript = std::move(script); }
void QueueColorResult(std::optional<TColor> result) { Instance().colorResults.push_back(result); }
void SetRunScript(RunScript script) { Instance().runScript = std::move(script); }

void Tick(int count)
{
    // A count of zero or less runs no round. Each round takes a fresh list of timers.
    for (int i = 0; i < count; ++i)
        Instance().Tick();
}
void Paint() { Instance().Paint(); }

const std::vector<Invalidation>& Invalidations() { return Instance().invalidations; }
void ClearInvalidations() { Instance().invalidations.clear(); }
TRect PendingArea() { return Application.MainForm ? Application.MainForm->Painter.Pending() : TRect{}; }
const std::vector<PresentedFrame>& PresentedFrames() { return Instance().presented; }
void ClearPresentedFrames() { Instance().presented.clear(); }
const std::vector<TForm*>& Overlays() { return Instance().overlays; }
void FailOverlay(std::string message) { Instance().overlayFailure = std::move(message); }
void FailNextPresent(std::string message) { Instance().presentFailure = std::move(message); }
void SetBoxScript(BoxScript script) { Instance().boxScript = std::move(script); }
int MostBoxesOpenAtOnce() { return Instance().maxOpenBoxes; }
void QueueMenuChoice(int index) { Instance().menuChoices.push_back(index); }
void SetMenuScript(std::function<void()> script) { Instance().menuScript = std::move(script); }
void SetScreenDpi(int dpi) { Instance().dpi = dpi; }
void SetTrayHost(bool running) { Instance().trayHost = running; }
void SetStartVerbs(bool taken) { Instance().startVerbs = taken; }
void SetOtherInstance(bool running) { Instance().otherInstance = running; }
StartVerb KnockedVerb() { return Instance().knockedVerb; }
void QueueSessionClaims(std::initializer_list<SessionClaim> answers)
{
    // Appended behind answers still waiting, so repeated calls add up.
    Instance().sessionClaims.insert(Instance().sessionClaims.end(), answers);
}
void SetTaskbarHeight(int height) { Instance().taskbarHeight = height; }
void SetMonitors(std::vector<TRect> monitors) { Instance().monitors = std::move(monitors); }
void SetFrontWindowWatch(bool tells) { Instance().frontWatch = tells; }
int PaintCount() { return Instance().paints; }
int RunningTimers()
{
    const auto& timers = Instance().timers;
    return static_cast<int>(std::count_if(timers.begin(), timers.end(), [](const TTimer* t) { return t->Running(); }));
}

TColor Pixel(int x, int y)
{
    const auto& b = Instance();
    // A point outside the buffer, which is every point before the first Paint, gives clFuchsia
    // whatever the form's own TransparentColorValue is.
    if (x < 0 || y < 0 || x >= b.fbWidth || y >= b.fbHeight) return clFuchsia;
    return static_cast<TColor>(b.framebuffer[static_cast<std::size_t>(y) * b.fbWidth + x] & 0xFFFFFFu);
}
int FramebufferWidth() { return Instance().fbWidth; }
int FramebufferHeight() { return Instance().fbHeight; }

const std::vector<std::string>& Events() { return Instance().events; }
void ClearEvents() { Instance().events.clear(); }
const std::vector<std::string>& ShownExceptions() { return Instance().exceptions; }
const std::vector<std::string>& OpenedUrls() { return Instance().urls; }
const std::vector<std::string>& Notes() { return Instance().notes; }
void SetNotifications(bool serviceRuns) { Instance().notifications = serviceRuns; }
// Not const, so a test can call OnAction on an entry or empty the list.
std::vector<Notice>& Notices() { return Instance().notices; }
void SetHelperTurnsOn(bool turnsOn) { Instance().helperTurnsOn = turnsOn; }
const std::vector<std::string>& HelpersTurnedOn() { return Instance().helpersTurnedOn; }
const std::vector<TColor>& ColorDialogPresets() { return Instance().colorPresets; }
const std::vector<std::string>& BoxesOver() { return Instance().boxesOver; }
bool TerminateCalled() { return Instance().terminated; }
const std::vector<TTrayIcon*>& TrayIcons() { return Instance().trays; }
TIcon ApplicationIcon() { return TIcon{&iconPicture}; }

void Reset()
{
    // Forms go first, while the backend still holds its state. Clear must come last, because
    // destroying forms writes events that would otherwise show up in the next test.
    Application.DestroyForms();
    Application.Initialize();  // clears a previous Terminate, and a paused session
    Mouse = TMouse();          // the pointer was never seen
    Instance().Clear();
}

}  // namespace headless

// Ties the program to this backend: what it reaches through Current() is the same object the
// functions above script and read.
Backend& Backend::Current() { return headless::Instance(); }
