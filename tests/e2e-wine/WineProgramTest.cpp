// The real miaulet.exe under Wine, seen from the X server: the overlay window,
// its shape (Wine turns the window region into the window's X shape), the pixels
// on screen, the tray menu, the dialogs and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "WineSession.h"
#include "settings/AboutForm.h"
#include "settings/SettingsForm.h"
#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

namespace wine_e2e {
namespace {

namespace fs = std::filesystem;
using x11h::Rect;
using x11h::WindowId;

constexpr std::uint32_t Black = 0x000000;
constexpr std::uint32_t Red = 0xFF0000;  // Color=255 in the settings file
constexpr int Sprite = 32;

// A cat is built with its top-left corner at the centre of the screen.
Rect CentreSquare(int scale) { return {ScreenWidth / 2, ScreenHeight / 2, scale * Sprite, scale * Sprite}; }
// The pointer on a square's anchor (the middle of its bottom edge) gives the cat nowhere to run.
std::pair<int, int> AnchorOf(Rect square) { return {square.x + square.w / 2, square.Bottom()}; }
Rect SquareWithAnchorAt(int x, int y, int scale)
{
    return {x - scale * Sprite / 2, y - scale * Sprite, scale * Sprite, scale * Sprite};
}
bool Inside(Rect inner, Rect outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.Right() <= outer.Right() &&
        inner.Bottom() <= outer.Bottom();
}

class WineProgram : public ::testing::Test {
protected:
    WineSession& session = WineSession::Get();
    x11h::Display& x = session.X();
    fs::path folder;
    std::unique_ptr<Process> program;
    std::chrono::steady_clock::time_point started;
    bool dpiChanged = false;

    void TearDown() override
    {
        if (program && program->Running()) {
            // Close the overlay the way the window system would; the program
            // must end cleanly, tray icon and all.
            if (WindowId w = Overlay()) x.SendDeleteWindow(w);
            EXPECT_EQ(program->Wait(15s), 0) << "closing the overlay ends the program with code 0";
        }
        program.reset();
        // The next test finds the tray as its own program leaves it.
        EXPECT_TRUE(WaitFor([&] { return !Tray().has_value(); }, 5s, 20ms)) << "the tray icon outlived the program";
        if (dpiChanged) session.SetDpi(96);
    }

    void Launch(const std::optional<std::string>& ini = std::nullopt)
    {
        folder = session.NewAppFolder(ini);
        started = std::chrono::steady_clock::now();
        program = session.Start(folder);
    }

    WindowId Overlay()
    {
        auto found = x.FindAll([&](WindowId w) {
            return x.Viewable(w) && x.WmClassName(w) == "miaulet.exe" && x.Title(w) == "Miaulet";
        });
        return found.empty() ? 0 : found.front();
    }

    WindowId WaitForOverlay()
    {
        WindowId w = 0;
        WaitFor([&] { return (w = Overlay()) != 0; }, 30s, 20ms);
        return w;
    }

    // The overlay's visible region in screen coordinates.
    x11h::Mask Visible(WindowId overlay)
    {
        const auto geo = x.Geometry(overlay).value_or(Rect{});
        return x11h::MaskOf(x.ShapeRects(overlay, x11h::ShapeKind::Bounding), x.ScreenRect(), geo.x, geo.y);
    }

    // What a painted cat looks like to the X server: a visible region no larger
    // than the largest cat, where the whole window was visible before.
    bool CatShown(WindowId overlay, Rect* bounds = nullptr)
    {
        const Rect b = Visible(overlay).Bounds();
        if (bounds) *bounds = b;
        return b.w > 0 && b.w <= 3 * Sprite && b.h <= 3 * Sprite;
    }

    // The stack changes once so that the X server brings the screen up to date.
    void Poke(Rect r)
    {
        WindowId w = x.CreateWindow(r, 0xFFFFFF, "poke");
        x.DestroyWindow(w);
    }

    // On screen around `square`: the overlay's visible pixels are the cat's,
    // all in its colour and all inside its square; everything else is the desktop.
    ::testing::AssertionResult OnlyCatVisible(WindowId overlay, Rect square, std::uint32_t catRgb)
    {
        const Rect around{square.x - 16, square.y - 16, square.w + 32, square.h + 32};
        x.GrabServer();
        const x11h::Mask visible = Visible(overlay);
        const x11h::Image image = x.Grab(around);
        x.UngrabServer();
        const Rect b = visible.Bounds();
        if (b.w == 0 || !Inside(b, square))
            return ::testing::AssertionFailure() << "visible region " << b.x << "," << b.y << " " << b.w << "x" << b.h
                                                 << " is not inside the cat's square " << square.x << "," << square.y;
        for (int py = around.y; py < around.Bottom(); ++py)
            for (int px = around.x; px < around.Right(); ++px) {
                const std::uint32_t want = visible.At(px, py) ? catRgb : DesktopRgb;
                if (image.At(px, py) != want)
                    return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is " << std::hex
                                                         << image.At(px, py) << ", expected " << want;
            }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult EventuallyOnlyCatVisible(WindowId overlay, Rect square, std::uint32_t catRgb)
    {
        auto last = ::testing::AssertionFailure() << "never checked";
        int tries = 0;
        WaitFor(
            [&] {
                // The server repaints after a poke in its own time: poke seldom, look often.
                if (tries++ % 20 == 0) Poke(square);
                return static_cast<bool>(last = OnlyCatVisible(overlay, square, catRgb));
            },
            10s, 50ms);
        return last;
    }

    // Watches the cat for a while: it must not leave its square.
    ::testing::AssertionResult StaysInside(WindowId overlay, Rect square, std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            Rect b;
            if (!CatShown(overlay, &b) || !Inside(b, square))
                return ::testing::AssertionFailure() << "the cat left its square: " << b.x << "," << b.y;
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    // Wine shows the icons in a tray window of its own when no other tray runs.
    std::optional<Rect> Tray()
    {
        WindowId w = x.FindByTitle("Wine System Tray");
        if (!w || !x.Viewable(w)) return std::nullopt;
        return x.Geometry(w);
    }

    std::optional<Rect> Menu()
    {
        auto found = x.FindAll([&](WindowId w) {
            return x.Viewable(w) && x.IsOverrideRedirect(w) && x.WmClassName(w) == "miaulet.exe";
        });
        if (found.empty()) return std::nullopt;
        return x.Geometry(found.front());
    }

    // Right-clicks the tray icon and returns the menu that opened.
    std::optional<Rect> OpenTrayMenu()
    {
        std::optional<Rect> tray;
        // Shown and painted: the tray is up and handling input.
        auto iconPainted = [&] {
            if (!(tray = Tray())) return false;
            const Rect slot{tray->x, tray->y, std::min(tray->w, tray->h), tray->h};
            const auto px = x.Grab(slot).pixels;
            return std::any_of(px.begin(), px.end(), [&](std::uint32_t p) { return p != px.front(); });
        };
        if (!WaitFor(iconPainted, 20s, 50ms)) return std::nullopt;
        std::optional<Rect> menu;
        // A click that reaches the tray before it listens is lost; one more does no harm.
        for (int attempt = 0; attempt < 4 && !menu; ++attempt) {
            ClickAt({tray->x + tray->h / 2, tray->y + tray->h / 2}, 3);
            WaitFor([&] { return (menu = Menu()).has_value(); }, 3s, 20ms);
        }
        return menu;
    }

    // The menu's rows, top to bottom: "&Settings...", "About Miaulet...", a
    // separator, "E&xit". Points well inside each row, at any DPI.
    static std::pair<int, int> SettingsRow(Rect m) { return {m.x + m.w / 2, m.y + m.h * 16 / 100}; }
    static std::pair<int, int> AboutRow(Rect m) { return {m.x + m.w / 2, m.y + m.h * 42 / 100}; }
    static std::pair<int, int> ExitRow(Rect m) { return {m.x + m.w / 2, m.Bottom() - m.h * 16 / 100}; }

    void ClickAt(std::pair<int, int> p, int button = 1)
    {
        x.MovePointer(p.first, p.second);
        x.Click(button);
    }

    std::optional<Rect> WaitForWindow(const std::string& title)
    {
        const WindowId w = x.WaitForWindow(title, 15s, 20ms);
        return w ? x.Geometry(w) : std::nullopt;
    }

    bool WindowGone(const std::string& title) { return x.WaitForNoWindow(title, 10s, 20ms); }
};

TEST_F(WineProgram, OverlayCoversTheScreenAndShowsOnlyTheBlackCatAtTheCentre)
{
    const Rect square = CentreSquare(2);
    const auto [ax, ay] = AnchorOf(square);
    x.MovePointer(ax, ay);
    Launch();

    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << "no viewable window titled \"Miaulet\"";
    EXPECT_EQ(x.Geometry(overlay), (Rect{0, 0, ScreenWidth, ScreenHeight}));
    const auto state = x.AtomList(overlay, "_NET_WM_STATE");
    auto has = [&](const char* atom) { return std::find(state.begin(), state.end(), atom) != state.end(); };
    EXPECT_TRUE(has("_NET_WM_STATE_ABOVE")) << "top-most";
    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR")) << "no taskbar button";
    EXPECT_EQ(x.WmInputHint(overlay), false) << "never takes the keyboard focus";

    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay); }, 20s, 10ms)) << "the cat was never painted";
    const auto firstCat =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("first_cat_ms", static_cast<int>(firstCat.count()));
    std::printf("start to first painted cat: %d ms\n", static_cast<int>(firstCat.count()));

    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, square, Black));
    EXPECT_TRUE(StaysInside(overlay, square, 1500ms)) << "a cat on its anchor stays where it is";
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini")) << "starting writes no settings";
    // Away from the cat the overlay is not there for the pointer: clicks reach the desktop.
    x.MovePointer(100, 100);
    EXPECT_EQ(x.TopLevelUnderPointer(), session.Desktop());
}

TEST_F(WineProgram, CatRunsToThePointerAndSitsWithItsAnchorOnIt)
{
    const auto [ax, ay] = AnchorOf(CentreSquare(2));
    x.MovePointer(ax, ay);
    Launch();
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay); }, 20s, 10ms));

    x.MovePointer(200, 600);
    const Rect target = SquareWithAnchorAt(200, 600, 2);
    Rect seen;
    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay, &seen) && Inside(seen, target); }, 20s, 20ms))
        << "the cat ended at " << seen.x << "," << seen.y;
    EXPECT_TRUE(StaysInside(overlay, target, 1000ms)) << "it sat down on arrival";
    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, target, Black));
}

TEST_F(WineProgram, SettingsFileWithScale3AndColor255GivesABigRedCat)
{
    const Rect square = CentreSquare(3);
    const auto [ax, ay] = AnchorOf(square);
    x.MovePointer(ax, ay);
    Launch("[Settings]\r\nSpeed=16\r\nScale=3\r\nColor=255\r\n");
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay); }, 20s, 10ms));

    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, square, Red));
    Rect b;
    CatShown(overlay, &b);
    EXPECT_GT(std::max(b.w, b.h), 2 * Sprite) << "larger than a cat at zoom 2";
}

TEST_F(WineProgram, TrayMenuRunsSettingsAboutAndExit)
{
    const auto [ax, ay] = AnchorOf(CentreSquare(2));
    x.MovePointer(ax, ay);
    Launch();
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);

    // Settings: the thumb to its end, "3x", Enter for OK.
    auto menu = OpenTrayMenu();
    ASSERT_TRUE(menu) << "right-clicking the tray icon opens no menu";
    ClickAt(SettingsRow(*menu));
    const std::string settingsCaption = frmSettingsDesc.Caption;
    auto dialog = WaitForWindow(settingsCaption);
    ASSERT_TRUE(dialog) << "no window \"" << settingsCaption << "\"";
    EXPECT_EQ(dialog->w, frmSettingsDesc.ClientWidth);
    EXPECT_EQ(dialog->h, frmSettingsDesc.ClientHeight);
    // Without a window manager the keyboard follows the pointer.
    x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
    for (const char* key : {"End", "Tab", "Down", "Return"}) {
        x.Key(key);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(WindowGone(settingsCaption)) << "Enter confirms the dialog";
    const fs::path ini = folder / "miaulet.ini";
    std::string written;
    EXPECT_TRUE(WaitFor(
        [&] {
            written = ReadBytes(ini);
            return written.find("Speed=32") != std::string::npos && written.find("Scale=3") != std::string::npos &&
                written.find("Color=0") != std::string::npos;
        },
        5s, 20ms))
        << "settings file holds:\n"
        << written;
    Rect b;
    EXPECT_TRUE(WaitFor([&] { return CatShown(overlay, &b) && std::max(b.w, b.h) > 2 * Sprite; }, 5s, 20ms))
        << "the new zoom shows at once";

    // About: opens, and Enter closes it.
    menu = OpenTrayMenu();
    ASSERT_TRUE(menu);
    ClickAt(AboutRow(*menu));
    const std::string aboutCaption = frmAboutDesc.Caption;
    dialog = WaitForWindow(aboutCaption);
    ASSERT_TRUE(dialog) << "no window \"" << aboutCaption << "\"";
    EXPECT_EQ(dialog->w, frmAboutDesc.ClientWidth);
    EXPECT_EQ(dialog->h, frmAboutDesc.ClientHeight);
    auto control = [](const char* name) -> const ControlDesc& {
        return *std::find_if(frmAboutDesc.Controls.begin(), frmAboutDesc.Controls.end(),
                             [&](const ControlDesc& c) { return std::string_view(c.Name) == name; });
    };
    // Labels and link sit on the dialog's own colour: a corner of each, clear of
    // its text, matches the dialog's margin.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto img = x.Grab(*dialog);
            const std::uint32_t face = img.At(dialog->x + 3, dialog->y + 3);
            for (const char* name : {"lblTitle", "lblDescription", "lnkWebsite"}) {
                const ControlDesc& c = control(name);
                if (img.At(dialog->x + c.Left + c.Width - 2, dialog->y + c.Top + c.Height - 2) != face) return false;
            }
            return true;
        },
        5s, 50ms))
        << "a control of the About dialog is not painted on the dialog's colour";
    const ControlDesc& ok = control("btnOK");
    ClickAt({dialog->x + ok.Left + ok.Width / 2, dialog->y + ok.Top + ok.Height / 2});
    ASSERT_TRUE(WindowGone(aboutCaption)) << "OK closes the About dialog";

    // Exit: the process ends with code 0 and takes its icon along.
    menu = OpenTrayMenu();
    ASSERT_TRUE(menu);
    ClickAt(ExitRow(*menu));
    EXPECT_EQ(program->Wait(15s), 0);
    EXPECT_EQ(ReadBytes(ini), written) << "Exit writes nothing";
}

TEST_F(WineProgram, ASecondStartEndsAtOnceAndTheRunningCatShowsItsSettings)
{
    Launch();
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_TRUE(WaitFor([&] { return Tray().has_value(); }, 20s, 20ms)) << "the first start's tray icon";

    const auto second = session.Start(folder);
    EXPECT_EQ(second->Wait(20s), 0) << "a second start ends by itself, with code 0";
    const std::string settingsCaption = frmSettingsDesc.Caption;
    const auto dialog = WaitForWindow(settingsCaption);
    ASSERT_TRUE(dialog) << "the running program opens its settings";
    EXPECT_TRUE(program->Running());
    const auto overlays = x.FindAll([&](WindowId w) {
        return x.Viewable(w) && x.WmClassName(w) == "miaulet.exe" && x.Title(w) == "Miaulet";
    });
    EXPECT_EQ(overlays, std::vector<WindowId>{overlay}) << "one overlay, one cat";

    x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
    x.Key("Escape");
    EXPECT_TRUE(WindowGone(settingsCaption));
}

TEST_F(WineProgram, AtOneAndAHalfTimesTheDpiDialogsGrowButTheCatDoesNot)
{
    session.SetDpi(144);
    dpiChanged = true;
    const Rect square = CentreSquare(2);
    const auto [ax, ay] = AnchorOf(square);
    x.MovePointer(ax, ay);
    Launch();
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay); }, 20s, 10ms));
    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, square, Black)) << "zoom 2 is 64 physical pixels at any DPI";

    auto menu = OpenTrayMenu();
    ASSERT_TRUE(menu);
    ClickAt(SettingsRow(*menu));
    const std::string caption = frmSettingsDesc.Caption;
    auto dialog = WaitForWindow(caption);
    ASSERT_TRUE(dialog);
    auto at144 = [](int v) { return (v * 144 + 48) / 96; };  // rounded, as Windows scales
    EXPECT_EQ(dialog->w, at144(frmSettingsDesc.ClientWidth));
    EXPECT_EQ(dialog->h, at144(frmSettingsDesc.ClientHeight));
    // Esc cancels: after moving the thumb, nothing is applied or written.
    x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
    x.Key("End");
    x.Key("Escape");
    ASSERT_TRUE(WindowGone(caption)) << "Esc closes the dialog";
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini"));
}

}  // namespace
}  // namespace wine_e2e
