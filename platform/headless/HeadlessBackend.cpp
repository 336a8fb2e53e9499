// The in-process backend. Forms have no native twin; their handle is the form
// itself. Only the main form gets pixels: a framebuffer of its client size.
#include <algorithm>

#include "platform/headless/Headless.h"

namespace headless {
namespace {

class HeadlessBackend final : public Backend {
public:
    void Initialize(TApplication& app) override {
        events.push_back("initialize");
        app.Icon = ApplicationIcon();
    }

    void Run(TApplication& app, TForm& mainForm) override {
        events.push_back("run");
        // Being shown paints all of the window, background first.
        Invalidate(Handle(mainForm), nullptr, true);
        if (runScript) runScript(app, mainForm);
    }

    void Terminate() override {
        terminated = true;
        events.push_back("terminate");
    }

    void ShowException(const std::string& message) override {
        exceptions.push_back(message);
        events.push_back("exception " + message);
    }

    int ScreenWidth() override { return screenWidth; }
    int ScreenHeight() override { return screenHeight; }
    TPoint CursorPos() override { return cursor; }

    int ShowModal(TForm& form) override {
        events.push_back("modal " + form.Name);
        int result = modalScript ? modalScript(form) : mrCancel;
        if (result == mrNone) result = form.ModalResult != mrNone ? form.ModalResult : mrCancel;
        return result;
    }

    void FormDestroying(TForm& form) override {
        events.push_back("destroyed " + form.Name);
        if (&form == painted) {
            painted = nullptr;
            pending = {};
        }
    }

    void Invalidate(THandle window, const TRect* rect, bool erase) override {
        auto* form = static_cast<TForm*>(window);
        Invalidation inv{form, rect == nullptr, {}, erase};
        const TRect client{0, 0, form ? form->ClientWidth : 0, form ? form->ClientHeight : 0};
        inv.Rect = rect ? *rect : client;
        invalidations.push_back(inv);
        if (!form || form != Application.MainForm) return;
        TRect clipped{};
        if (!IntersectRect(clipped, inv.Rect, client)) return;
        if (painted != form) pending = {};
        painted = form;
        TRect merged{};
        UnionRect(merged, pending, clipped);
        pending = merged;
        pendingErase = pendingErase || erase;
    }

    TPoint ScreenToClient(const TForm& form, TPoint p) override { return {p.x - form.Left, p.y - form.Top}; }
    THandle Handle(const TForm& form) override { return const_cast<TForm*>(&form); }

    void TimerCreated(TTimer& timer) override { timers.push_back(&timer); }
    void TimerDestroying(TTimer& timer) override { std::erase(timers, &timer); }

    void TrayChanged(TTrayIcon& tray) override {
        if (std::find(trays.begin(), trays.end(), &tray) == trays.end()) trays.push_back(&tray);
        events.push_back(std::string("tray ") + (tray.Visible() ? "1" : "0"));
    }
    void TrayDestroying(TTrayIcon& tray) override { std::erase(trays, &tray); }

    bool ExecuteColorDialog(TColorDialog& dialog) override {
        colorPresets.push_back(dialog.Color);
        if (colorResults.empty()) return false;
        const std::optional<TColor> answer = colorResults.front();
        colorResults.pop_front();
        if (!answer) return false;
        dialog.Color = *answer;
        return true;
    }

    std::intptr_t OpenUrl(const std::string& target) override {
        urls.push_back(target);
        events.push_back("open " + target);
        return 42;  // above 32: success, as the shell reports it
    }

    void Tick() {
        // A handler may destroy timers; fire only those still alive.
        const std::vector<TTimer*> round = timers;
        for (TTimer* t : round) {
            if (std::find(timers.begin(), timers.end(), t) != timers.end() && t->Enabled) Dispatch(t->OnTimer, t);
        }
    }

    void Paint() {
        TForm* form = Application.MainForm;
        if (!form || form != painted || pending.IsEmpty()) return;
        if (fbWidth != form->ClientWidth || fbHeight != form->ClientHeight) {
            fbWidth = std::max(0, form->ClientWidth);
            fbHeight = std::max(0, form->ClientHeight);
            framebuffer.assign(static_cast<std::size_t>(fbWidth) * fbHeight, 0);
        }
        const TRect area = pending;
        const bool erase = pendingErase;
        pending = {};
        pendingErase = false;

        const int w = area.Width();
        const int h = area.Height();
        back.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            std::uint32_t* row = &framebuffer[static_cast<std::size_t>(area.Top + y) * fbWidth + area.Left];
            std::uint32_t* out = &back[static_cast<std::size_t>(y) * w];
            if (erase) std::fill(row, row + w, static_cast<std::uint32_t>(form->Color) & 0xFFFFFFu);
            std::copy(row, row + w, out);
        }
        TCanvas canvas(back.data(), w, h, w, {area.Left, area.Top});
        form->PaintCanvas = &canvas;
        Dispatch(form->OnPaint, form);
        form->PaintCanvas = nullptr;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* in = &back[static_cast<std::size_t>(y) * w];
            std::copy(in, in + w, &framebuffer[static_cast<std::size_t>(area.Top + y) * fbWidth + area.Left]);
        }
        ++paints;
    }

    void Clear() {
        screenWidth = 1024;
        screenHeight = 768;
        cursor = {};
        modalScript = nullptr;
        runScript = nullptr;
        colorResults.clear();
        invalidations.clear();
        painted = nullptr;
        pending = {};
        pendingErase = false;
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
    TForm* painted = nullptr;  // the form the pending area belongs to
    TRect pending{};
    bool pendingErase = false;
    int paints = 0;
    std::vector<std::uint32_t> framebuffer;
    std::vector<std::uint32_t> back;
    int fbWidth = 0;
    int fbHeight = 0;

    std::vector<std::string> events;
    std::vector<std::string> exceptions;
    std::vector<std::string> urls;
    std::vector<TColor> colorPresets;
    bool terminated = false;
};

HeadlessBackend& Instance() {
    // Never destroyed: forms left over at exit still find their backend.
    static auto* instance = new HeadlessBackend;
    return *instance;
}

int iconPicture = 0;

}  // namespace

void SetScreenSize(int width, int height) {
    Instance().screenWidth = width;
    Instance().screenHeight = height;
}
void SetCursorPos(TPoint p) { Instance().cursor = p; }
void SetModalScript(ModalScript script) { Instance().modalScript = std::move(script); }
void QueueColorResult(std::optional<TColor> result) { Instance().colorResults.push_back(result); }
void SetRunScript(RunScript script) { Instance().runScript = std::move(script); }

void Tick(int count) {
    for (int i = 0; i < count; ++i) Instance().Tick();
}
void Paint() { Instance().Paint(); }

const std::vector<Invalidation>& Invalidations() { return Instance().invalidations; }
void ClearInvalidations() { Instance().invalidations.clear(); }
TRect PendingArea() { return Instance().pending; }
bool PendingErase() { return Instance().pendingErase; }
int PaintCount() { return Instance().paints; }

TColor Pixel(int x, int y) {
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

void Reset() {
    Application.DestroyForms();
    Application.Initialize();  // clears a previous Terminate
    Instance().Clear();
}

}  // namespace headless

Backend& Backend::Current() {
    return headless::Instance();
}
