#pragma once
// The overlay window: a borderless, top-most, screen-sized form whose key
// colour is see-through, so only the cat shows. It owns the cat, ticks it,
// paints it, and carries the tray icon with the program's three commands.
#include <memory>

#include "engine/CatActor.h"
#include "platform/forms.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsPlace.h"

struct TimerDesc {
    int Interval;
    const char* OnTimer;
};

struct MenuItemDesc {
    const char* Name;
    const char* Caption;
    const char* OnClick;  // null: no command (the separator)
};

// The window's stored description and that of its components.
extern const FormDesc Form1Desc;
inline constexpr TimerDesc Timer1Desc{125, "Timer1Timer"};
inline constexpr MenuItemDesc PopupMenu1Items[] = {
    {"mniSettings", "&Settings...", "mniSettingsClick"},
    {"mniAbout", "About Miaulet...", "mniAboutClick"},
    {"N1", "-", nullptr},
    {"mniExit", "E&xit", "mniExitClick"},
};

class TForm1 : public TForm {
public:
    explicit TForm1(TForm* owner);
    ~TForm1() override;

    TTimer Timer1;
    TTrayIcon TrayIcon1;
    TPopupMenu PopupMenu1;
    TMenuItem& mniSettings;
    TMenuItem& mniAbout;
    TMenuItem& N1;
    TMenuItem& mniExit;

    void FormCreate(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void FormPaint(TObject* Sender);
    void mniSettingsClick(TObject* Sender);
    void mniAboutClick(TObject* Sender);
    void mniExitClick(TObject* Sender);
    // A second start of the program: the way back to the dialogs and to
    // Exit on a desktop without a tray. The tray menu's rules: while a dialog
    // is open, it comes forward and nothing else happens.
    void SecondStart(StartVerb verb);
    // Said when another start's --quit ends the cat, so that its end is not a mystery.
    static constexpr const char* QuitAskedNote = "ending: another start asked for it (--quit)";
    // A first start that asked for Settings or About opens it from the loop,
    // once the cat shows; any other verb does nothing.
    void OpenAtStart(StartVerb verb);
    static constexpr int OpenAtStartMs = 100;
    // The primary screen changed: the overlay covers it again and the cat's
    // play area is the new client area.
    void ScreenChange(TObject* Sender);
    // The window in front changed: over a full-screen program on the cat's
    // monitor the cat steps aside (not shown, the tick resting), and comes
    // back where it was once that program is no longer in front.
    void FrontWindowChange(TObject* Sender);

    void LoadSettings();
    void SaveSettings();

    // Null until FormCreate has run.
    const CatActor* cat() const { return Cat.get(); }
    // What the settings file asked of the shell, read by LoadSettings.
    const ShellOptions& options() const { return Options; }
    bool CatHidden() const { return Hidden; }

private:
    TMenuItem& AddMenuItem(const MenuItemDesc& item);
    // The window and the play area from the monitors, the cat kept where it is on the screen.
    void LayOut();
    void RepaintAround(const TRect& before, const TRect& after);
    // What decides every pixel FormPaint draws.
    FrameKey PaintedFrame() const;
    ShellOptions Options;
    std::vector<TRect> Monitors;  // in the primary screen's device pixels
    bool Hidden = false;
    std::unique_ptr<CatActor> Cat;
    std::unique_ptr<SettingsFiles> Files;
    std::unique_ptr<TTimer> StartTimer;
};

extern TForm1* Form1;
