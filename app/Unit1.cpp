#include "app/Unit1.h"

#include <cstdint>

#include "settings/AboutForm.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsForm.h"

TForm1* Form1 = nullptr;

const FormDesc Form1Desc{
    .Name = "Form1",
    .Caption = "Miaulet",
    .BorderStyle = bsNone,
    .Position = poDesigned,
    .FormStyle = fsStayOnTop,
    .Left = 0,
    .Top = 0,
    .ClientWidth = 320,
    .ClientHeight = 256,
    .Color = clFuchsia,
    .TransparentColor = true,
    .TransparentColorValue = clFuchsia,
    .OnCreate = "FormCreate",
    .OnPaint = "FormPaint",
};

namespace {

constexpr THandlerEntry<TForm1> Handlers[] = {
    {"FormCreate", &TForm1::FormCreate},       {"FormPaint", &TForm1::FormPaint},
    {"Timer1Timer", &TForm1::Timer1Timer},     {"mniSettingsClick", &TForm1::mniSettingsClick},
    {"mniAboutClick", &TForm1::mniAboutClick}, {"mniExitClick", &TForm1::mniExitClick},
};

constexpr int DefaultZoom = 2;
// The tick repaints a little beyond the cat's square on every side.
constexpr int RepaintMargin = 2;

int ScaleIndexOf(int zoom, int designedIndex)
{
    switch (zoom) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return designedIndex;
    }
}

int ZoomOfScaleIndex(int index)
{
    switch (index) {
    case 2: return 3;
    case 1: return 2;
    default: return 1;
    }
}

}  // namespace

TForm1::TForm1(TForm* owner)
    : TForm(Form1Desc, owner),
      Timer1(*this, Timer1Desc.Interval),
      TrayIcon1(*this),
      mniSettings(AddMenuItem(PopupMenu1Items[0])),
      mniAbout(AddMenuItem(PopupMenu1Items[1])),
      N1(AddMenuItem(PopupMenu1Items[2])),
      mniExit(AddMenuItem(PopupMenu1Items[3]))
{
    Timer1.OnTimer = BindHandler(*this, Timer1Desc.OnTimer, Handlers);
    TrayIcon1.PopupMenu = &PopupMenu1;
    OnCreate = BindHandler(*this, Desc.OnCreate, Handlers);
    OnPaint = BindHandler(*this, Desc.OnPaint, Handlers);
}

TForm1::~TForm1()
{
    if (Application.MainForm == this || Form1 == this) {
        Application.OnSecondStart = nullptr;
        Application.OnPauseChange = nullptr;
        Application.OnFrontWindowChange = nullptr;
    }
    Cat.reset();
}

TMenuItem& TForm1::AddMenuItem(const MenuItemDesc& item)
{
    auto& added = PopupMenu1.Items.emplace_back(std::make_unique<TMenuItem>(item.Name, item.Caption));
    added->OnClick = BindHandler(*this, item.OnClick, Handlers);
    return *added;
}

void TForm1::FormCreate(TObject*)
{
    AlphaBlend = false;
    TransparentColor = true;
    TransparentColorValue = clFuchsia;
    Color = clFuchsia;
    BorderStyle = bsNone;
    Left = 0;
    Top = 0;
    SetWidth(Screen.Width());
    SetHeight(Screen.Height());
    const int areaWidth = ClientWidth;
    const int areaHeight = ClientHeight;
    Cat = std::make_unique<CatActor>(areaWidth, areaHeight, DefaultZoom);
    LoadSettings();
    LayOut();
    TrayIcon1.Icon = Application.Icon;
    TrayIcon1.Hint = "Miaulet";
    TrayIcon1.SetVisible(true);
    Application.OnSecondStart = [this](StartVerb verb) { SecondStart(verb); };
    Application.OnScreenChange = [this](TObject* sender) { ScreenChange(sender); };
    // Nobody sees the cat while the session is locked or the display is off:
    // the tick stops, so nothing moves and nothing is painted, and so do the
    // tray icon's offers and the asking for a desktop's helper, so that the
    // program costs no wake-ups; it starts again where it stopped.
    Application.OnPauseChange = [this](TObject*) {
        const bool paused = Application.Paused();
        Timer1.SetEnabled(!paused && !Hidden);
        TrayIcon1.PauseOffers(paused);
        Mouse.PauseRetries(paused);
    };
    if (Options.HideOverFullScreen) {
        Application.OnFrontWindowChange = [this](TObject* sender) { FrontWindowChange(sender); };
        Application.WatchFrontWindow();
    }
}

void TForm1::LayOut()
{
    Monitors = Screen.Monitors();
    if (Monitors.empty()) Monitors.push_back({0, 0, Screen.Width(), Screen.Height()});
    const PlayLayout layout = LayOutPlayArea(Screen.Width(), Screen.Height(), Monitors, Options.AllScreens);
    const TRect& w = layout.Window;
    Cat->x = Saturate(std::int64_t{Cat->x} + Left - w.Left);
    Cat->y = Saturate(std::int64_t{Cat->y} + Top - w.Top);
    Left = w.Left;
    Top = w.Top;
    SetWidth(w.Width());
    SetHeight(w.Height());
    Cat->setMonitors(layout.Monitors);
    if (ClientWidth != Cat->areaWidth || ClientHeight != Cat->areaHeight) Cat->setPlayArea(ClientWidth, ClientHeight);
}

void TForm1::FrontWindowChange(TObject*)
{
    const TRect square = Cat->bounds();
    const TRect onScreen{Saturate(std::int64_t{square.Left} + Left), Saturate(std::int64_t{square.Top} + Top),
                         Saturate(std::int64_t{square.Right} + Left), Saturate(std::int64_t{square.Bottom} + Top)};
    const bool hide = Options.HideOverFullScreen && FullScreenOver(Application.Front(), MonitorOf(onScreen, Monitors));
    if (hide == Hidden) return;
    Hidden = hide;
    Timer1.SetEnabled(!Application.Paused() && !Hidden);
    RepaintAround(square, square);
}

void TForm1::ScreenChange(TObject*)
{
    // The primary screen may be another one of the same size: the window
    // follows it in any case, and is painted anew, once.
    LayOut();
    BoundsChanged();
    Painter.Clear();
    Invalidate();
    FrontWindowChange(this);
}

void TForm1::SecondStart(StartVerb verb)
{
    // One dialog at a time: an open one comes forward, as from the tray,
    // whose menu (and so its Exit) cannot be reached while a dialog is open.
    if (Application.ModalFormToFront()) return;
    switch (verb) {
    case StartVerb::None:
    case StartVerb::Settings: mniSettings.Click(); break;
    case StartVerb::About: mniAbout.Click(); break;
    case StartVerb::Quit:
        Application.Note(QuitAskedNote);
        mniExit.Click();
        break;
    }
}

void TForm1::OpenAtStart(StartVerb verb)
{
    if (verb != StartVerb::Settings && verb != StartVerb::About) return;
    StartTimer = std::make_unique<TTimer>(*this, OpenAtStartMs);
    StartTimer->OnTimer = [this, verb](TObject*) {
        StartTimer->SetEnabled(false);
        SecondStart(verb);
    };
}

void TForm1::Timer1Timer(TObject*)
{
    const TPoint p = ScreenToClient(Mouse.CursorPos());
    const TRect before = Cat->bounds();
    Cat->step(p.x, p.y);
    RepaintAround(before, Cat->bounds());
    // A cat that ran onto a monitor where a full-screen program is in front steps aside there.
    if (Application.Front().FullScreen || Application.Front().Everywhere) FrontWindowChange(this);
}

void TForm1::RepaintAround(const TRect& before, const TRect& after)
{
    TRect u{};
    UnionRect(u, before, after);
    // Wide, then saturated like bounds(): a hand-edited zoom puts the square at the int range's end.
    u = {Saturate(std::int64_t{u.Left} - RepaintMargin), Saturate(std::int64_t{u.Top} - RepaintMargin),
         Saturate(std::int64_t{u.Right} + RepaintMargin), Saturate(std::int64_t{u.Bottom} + RepaintMargin)};
    InvalidateRect(Handle(), &u, true, PaintedFrame());
}

FrameKey TForm1::PaintedFrame() const
{
    // Nothing at all while hidden; else one sprite, at its place, zoom and colour.
    if (Hidden) return {};
    return {{1, Cat->frame(), Cat->x, Cat->y, Cat->scale, static_cast<std::int64_t>(Cat->color)}};
}

void TForm1::FormPaint(TObject*)
{
    if (!Hidden) Cat->draw(Canvas());
}

void TForm1::mniSettingsClick(TObject*)
{
    // Owned here so that the dialog is gone before any error travels on.
    const auto dialog = std::make_unique<TfrmSettings>(this);
    dialog->tbSpeed.SetPosition(static_cast<int>(Cat->speed));
    dialog->SelectedColor = Cat->color;
    dialog->shColor.Brush.Color = Cat->color;
    dialog->shColor.Changed();
    dialog->cbScale.ItemIndex = ScaleIndexOf(Cat->scale, dialog->cbScale.ItemIndex);
    dialog->cbScale.Changed();

    if (dialog->ShowModal() != mrOk) return;
    Cat->speed = static_cast<double>(dialog->tbSpeed.Position);
    Cat->setColor(dialog->SelectedColor);
    Cat->setScale(ZoomOfScaleIndex(dialog->cbScale.ItemIndex));
    SaveSettings();
    Invalidate();
}

void TForm1::mniAboutClick(TObject*)
{
    const auto dialog = std::make_unique<TfrmAbout>(this);
    dialog->ShowModal();
}

void TForm1::mniExitClick(TObject*) { Application.Terminate(); }

void TForm1::LoadSettings()
{
    // Where the file is kept is decided once, at start.
    Files = std::make_unique<SettingsFiles>(SettingsFilesOfThisRun());
    // Said where a user who wonders why the cat forgot its settings may look.
    if (const std::optional<std::string> why = ::LoadSettings(*Cat, *Files, &Options)) Application.Note(*why);
}

void TForm1::SaveSettings() { ::SaveSettings(*Cat, *Files); }
