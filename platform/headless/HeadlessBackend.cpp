// The in-process backend. Forms have no native twin; their handle is the form
// itself. Only the main form gets pixels: a framebuffer of its client size.
#include <algorithm>
#include <stdexcept>

#include "platform/headless/Headless.h"

namespace headless {
namespace {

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
        if (runScript) runScript(Application, *Application.MainForm);
    }

    void QuitLoop() override
    {
        terminated = true;
        events.push_back("terminate");
    }

    bool ClaimSession() override
    {
        if (otherInstance) events.push_back("session taken");
        return !otherInstance;
    }

    void ShowErrorBox(const std::string& message) override
    {
        exceptions.push_back(message);
        events.push_back("exception " + message);
        ++openBoxes;
        struct Closed {
            int& n;
            ~Closed() { --n; }
        } closed{openBoxes};
        maxOpenBoxes = std::max(maxOpenBoxes, openBoxes);
        if (boxScript) boxScript(message);
    }

    ScreenInfo PrimaryScreen() override
    {
        return {screenWidth, screenHeight, {0, 0, screenWidth, screenHeight - taskbarHeight}, dpi};
    }
    TPoint CursorPos() override { return cursor; }

    void CreateOverlay(TForm& form) override
    {
        if (overlayFailure) throw Exception(*overlayFailure);
        overlays.push_back(&form);
    }

    void OverlayMoved(TForm& form) override
    {
        events.push_back("moved " + std::to_string(form.Left) + "," + std::to_string(form.Top) + " " +
                         std::to_string(form.ClientWidth) + "x" + std::to_string(form.ClientHeight));
    }

    void PaintRequested(TForm& form, const PaintRequest& request) override
    {
        invalidations.push_back({&form, request.Whole, request.Rect, request.Erase});
    }

    bool ShapesFromRuns() const override { return true; }

    void PresentBand(TForm& form, const OverlayBand& band) override
    {
        if (&form != Application.MainForm) return;
        presented.push_back({band.Area,
                             band.FirstRow,
                             band.Rows,
                             band.FirstColumn,
                             band.Columns,
                             {band.Opaque.begin(), band.Opaque.end()},
                             {band.Keyed.begin(), band.Keyed.end()},
                             band.ReplacesShape});
        // The key-coloured runs become see-through, the visible ones take the
        // band's pixels: what a shaped window shows.
        const std::uint32_t key = static_cast<std::uint32_t>(form.TransparentColorValue) & 0xFFFFFFu;
        const TRect& a = band.Area;
        if (band.ReplacesShape) {
            // The new shape is the visible runs alone: that must lose nothing
            // visible outside the band.
            for (int y = 0; y < fbHeight; ++y)
                for (int x = 0; x < fbWidth; ++x)
                    if ((x < a.Left || x >= a.Right || y < a.Top || y >= a.Bottom) && framebuffer[Index(x, y)] != key)
                        throw std::logic_error("the shape was replaced while a pixel outside the band was visible");
            for (int y = a.Top; y < a.Bottom; ++y)
                for (int x = a.Left; x < a.Right; ++x)
                    framebuffer[Index(x, y)] = key;
        }
        for (const ShapeRun& r : band.Keyed)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    framebuffer[Index(x, y)] = key;
        for (const ShapeRun& r : band.Opaque)
            for (int y = r.y; y < r.y + r.height; ++y) {
                const int row = y - a.Top;
                if (row < band.FirstRow || row >= band.FirstRow + band.Rows) throw std::logic_error("row not sent");
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const int column = x - a.Left;
                    if (column < band.FirstColumn || column >= band.FirstColumn + band.Columns)
                        throw std::logic_error("column not sent");
                    framebuffer[Index(x, y)] = band.Pixels[static_cast<std::size_t>(row) * a.Width() + column];
                }
            }
    }

    void FormDestroying(TForm& form) override
    {
        events.push_back("destroyed " + form.Name);
        std::erase(overlays, &form);
    }

    void RunModal(TForm& form) override
    {
        events.push_back("modal " + form.Name);
        const int result = modalScript ? modalScript(form) : mrCancel;
        if (result != mrNone) form.ModalResult = result;
        // A script that leaves no result has the dialog closed by its close box.
        if (!form.ModalEnded()) form.CloseBoxClicked();
    }

    void BringToFront(TForm& form) override { events.push_back("front " + form.Name); }

    void TimerCreated(TTimer& timer) override { timers.push_back(&timer); }
    void TimerDestroying(TTimer& timer) override { std::erase(timers, &timer); }
    void TimerChanged(TTimer&) override {}  // Tick fires the enabled ones

    bool TrayChanged(TTrayIcon& tray) override
    {
        if (std::find(trays.begin(), trays.end(), &tray) == trays.end()) trays.push_back(&tray);
        events.push_back(std::string("tray ") + (tray.Visible() ? "1" : "0"));
        return trayHost;
    }
    void TrayDestroying(TTrayIcon& tray) override { std::erase(trays, &tray); }

    int PopupMenu(TTrayIcon&, TPoint) override
    {
        events.push_back("menu");
        if (menuChoices.empty()) return -1;
        const int chosen = menuChoices.front();
        menuChoices.pop_front();
        return chosen;
    }

    bool PickColor(TForm*, TColor& color) override
    {
        colorPresets.push_back(color);
        if (colorResults.empty()) return false;
        const std::optional<TColor> answer = colorResults.front();
        colorResults.pop_front();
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
            if (std::find(timers.begin(), timers.end(), t) != timers.end()) t->Fire();
        }
    }

    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * fbWidth + x; }

    void Paint()
    {
        TForm* form = Application.MainForm;
        if (!form || form->Painter.Pending().IsEmpty()) return;
        if (fbWidth != form->ClientWidth || fbHeight != form->ClientHeight) {
            fbWidth = std::max(0, form->ClientWidth);
            fbHeight = std::max(0, form->ClientHeight);
            framebuffer.assign(static_cast<std::size_t>(fbWidth) * fbHeight,
                               static_cast<std::uint32_t>(form->TransparentColorValue) & 0xFFFFFFu);
        }
        form->Painter.Paint(*form);
        ++paints;
    }

    void Clear()
    {
        screenWidth = 1024;
        screenHeight = 768;
        cursor = {};
        modalScript = nullptr;
        runScript = nullptr;
        colorResults.clear();
        invalidations.clear();
        presented.clear();
        overlays.clear();
        overlayFailure.reset();
        boxScript = nullptr;
        openBoxes = maxOpenBoxes = 0;
        menuChoices.clear();
        dpi = 96;
        taskbarHeight = 0;
        trayHost = true;
        otherInstance = false;
        paints = 0;
        framebuffer.clear();
        fbWidth = fbHeight = 0;
        events.clear();
        exceptions.clear();
        urls.clear();
        colorPresets.clear();
        terminated = false;
    }

    int screenWidth = 1024;
    int screenHeight = 768;
    TPoint cursor{};
    ModalScript modalScript;
    RunScript runScript;
    std::deque<std::optional<TColor>> colorResults;

    std::vector<TTimer*> timers;
    std::vector<TTrayIcon*> trays;
    std::vector<Invalidation> invalidations;
    std::vector<PresentedBand> presented;
    std::vector<TForm*> overlays;
    std::optional<std::string> overlayFailure;
    BoxScript boxScript;
    int openBoxes = 0;
    int maxOpenBoxes = 0;
    std::deque<int> menuChoices;
    int dpi = 96;
    int taskbarHeight = 0;
    bool trayHost = true;
    bool otherInstance = false;
    int paints = 0;
    std::vector<std::uint32_t> framebuffer;
    int fbWidth = 0;
    int fbHeight = 0;

    std::vector<std::string> events;
    std::vector<std::string> exceptions;
    std::vector<std::string> urls;
    std::vector<TColor> colorPresets;
    bool terminated = false;
};

HeadlessBackend& Instance()
{
    // Never destroyed: forms left over at exit still find their backend.
    static auto* instance = new HeadlessBackend;
    return *instance;
}

int iconPicture = 0;

}  // namespace

void SetScreenSize(int width, int height)
{
    Instance().screenWidth = width;
    Instance().screenHeight = height;
}
void SetCursorPos(TPoint p) { Instance().cursor = p; }
void SetModalScript(ModalScript script) { Instance().modalScript = std::move(script); }
void QueueColorResult(std::optional<TColor> result) { Instance().colorResults.push_back(result); }
void SetRunScript(RunScript script) { Instance().runScript = std::move(script); }

void Tick(int count)
{
    for (int i = 0; i < count; ++i)
        Instance().Tick();
}
void Paint() { Instance().Paint(); }

const std::vector<Invalidation>& Invalidations() { return Instance().invalidations; }
void ClearInvalidations() { Instance().invalidations.clear(); }
TRect PendingArea() { return Application.MainForm ? Application.MainForm->Painter.Pending() : TRect{}; }
const std::vector<PresentedBand>& PresentedBands() { return Instance().presented; }
void ClearPresentedBands() { Instance().presented.clear(); }
const std::vector<TForm*>& Overlays() { return Instance().overlays; }
void FailOverlay(std::string message) { Instance().overlayFailure = std::move(message); }
void SetBoxScript(BoxScript script) { Instance().boxScript = std::move(script); }
int MostBoxesOpenAtOnce() { return Instance().maxOpenBoxes; }
void QueueMenuChoice(int index) { Instance().menuChoices.push_back(index); }
void SetScreenDpi(int dpi) { Instance().dpi = dpi; }
void SetTrayHost(bool running) { Instance().trayHost = running; }
void SetOtherInstance(bool running) { Instance().otherInstance = running; }
void SetTaskbarHeight(int height) { Instance().taskbarHeight = height; }
int PaintCount() { return Instance().paints; }

TColor Pixel(int x, int y)
{
    const auto& b = Instance();
    if (x < 0 || y < 0 || x >= b.fbWidth || y >= b.fbHeight) return clFuchsia;
    return static_cast<TColor>(b.framebuffer[static_cast<std::size_t>(y) * b.fbWidth + x] & 0xFFFFFFu);
}
int FramebufferWidth() { return Instance().fbWidth; }
int FramebufferHeight() { return Instance().fbHeight; }

const std::vector<std::string>& Events() { return Instance().events; }
void ClearEvents() { Instance().events.clear(); }
const std::vector<std::string>& ShownExceptions() { return Instance().exceptions; }
const std::vector<std::string>& OpenedUrls() { return Instance().urls; }
const std::vector<TColor>& ColorDialogPresets() { return Instance().colorPresets; }
bool TerminateCalled() { return Instance().terminated; }
const std::vector<TTrayIcon*>& TrayIcons() { return Instance().trays; }
TIcon ApplicationIcon() { return TIcon{&iconPicture}; }

void Reset()
{
    Application.DestroyForms();
    Application.Initialize();  // clears a previous Terminate
    Instance().Clear();
}

}  // namespace headless

Backend& Backend::Current() { return headless::Instance(); }
