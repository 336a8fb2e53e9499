// The real miaulet.exe under Wine, seen from the X server: the overlay's window
// (one layered window as large as the cat, which Wine shows as an X window of
// that size and place), the pixels on screen, where clicks go, the tray menu,
// the dialogs and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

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
Rect Grown(Rect r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }
Rect OnScreen(Rect r)
{
    const int left = std::max(r.x, 0), top = std::max(r.y, 0);
    const int right = std::min(r.Right(), ScreenWidth), bottom = std::min(r.Bottom(), ScreenHeight);
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}
Rect Union(Rect a, Rect b)
{
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top};
}
std::string Text(Rect r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}
// A repaint covers the cat's old and new square grown by this much: the most
// a window showing the cat may exceed its square by on each side.
constexpr int RepaintMargin = 2;

// The screen at one moment: where the overlay's window is, and the pixels of
// an area, with the smallest rectangle around those that are not the desktop's.
struct Snapshot {
    std::optional<Rect> window;  // none while the overlay is not viewable
    x11h::Image image;
    Rect cat;
    // The window's pixels that show the desktop through them. A line-art cat
    // has some between its lines: none means a see-through pixel came out
    // opaque (and in a black cat's colour).
    int seeThrough = 0;
    std::string Describe() const
    {
        return "window " + (window ? Text(*window) : std::string("not viewable")) + " with " +
            std::to_string(seeThrough) + " see-through pixels, pixels other than the desktop's within " + Text(cat);
    }
};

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
        EXPECT_TRUE(WaitFor([&] { return !Tray(); }, 5s, 20ms))
            << "the tray icon outlived the program: " << DescribeTray();
        if (dpiChanged) session.SetDpi(96);
        session.StopWindowManager();
    }

    void Launch(const std::optional<std::string>& ini = std::nullopt)
    {
        folder = session.NewAppFolder(ini);
        started = std::chrono::steady_clock::now();
        program = session.Start(folder);
    }

    // The tests' own Windows program (WineProbe.cpp), in this session: its one line of output.
    std::string Probe(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MIAULET_WINE, MIAULET_WINE_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        Process probe(argv, session.Env());
        EXPECT_TRUE(probe.Wait(60s).has_value()) << "the probe did not finish";
        std::string out = probe.Stdout();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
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

    // Starts the program with the pointer on the anchor of the square at the
    // screen's centre, so that the cat sits there; its window once the cat
    // shows, or 0.
    WindowId LaunchSeatedAtCentre(int scale, const std::optional<std::string>& ini = std::nullopt)
    {
        const auto [ax, ay] = AnchorOf(CentreSquare(scale));
        x.MovePointer(ax, ay);
        Launch(ini);
        const WindowId overlay = WaitForOverlay();
        if (!overlay || !WaitFor([&] { return CatShown(overlay); }, 20s, 10ms)) return 0;
        return overlay;
    }

    // The overlay's window and the screen's pixels over `area`, read while no
    // other client can change either.
    Snapshot Look(WindowId overlay, Rect area)
    {
        Snapshot s;
        x.GrabServer();
        if (x.Viewable(overlay)) s.window = x.Geometry(overlay);
        s.image = x.Grab(OnScreen(area));
        x.UngrabServer();
        int left = ScreenWidth, top = ScreenHeight, right = 0, bottom = 0;
        const Rect& a = s.image.area;
        for (int py = a.y; py < a.Bottom(); ++py)
            for (int px = a.x; px < a.Right(); ++px)
                if (s.image.At(px, py) != DesktopRgb) {
                    left = std::min(left, px);
                    top = std::min(top, py);
                    right = std::max(right, px + 1);
                    bottom = std::max(bottom, py + 1);
                } else if (s.window && s.window->Contains(px, py)) {
                    ++s.seeThrough;
                }
        if (right > left) s.cat = {left, top, right - left, bottom - top};
        return s;
    }

    // What a painted cat looks like to the X server: a window no larger than
    // the largest cat's square and its margin, and pixels in it that are not
    // the desktop's.
    bool CatShown(WindowId overlay, Rect* bounds = nullptr, Snapshot* seen = nullptr)
    {
        const auto geo = x.Geometry(overlay);
        if (!geo) return false;
        Snapshot s = Look(overlay, *geo);
        if (bounds) *bounds = s.cat;
        const bool shown = s.window && s.cat.w > 0 && s.window->w <= 3 * Sprite + 2 * RepaintMargin &&
            s.window->h <= 3 * Sprite + 2 * RepaintMargin;
        if (seen) *seen = std::move(s);
        return shown;
    }

    // On screen around `square`: the overlay's window lies within the square
    // and its margin, the pixels that are not the desktop's are all in the
    // cat's colour, in the square and in the window, and there are some.
    // Beside the cat the window's pixels are transparent: they show the desktop.
    ::testing::AssertionResult OnlyCatVisible(WindowId overlay, Rect square, std::uint32_t catRgb)
    {
        const Snapshot s = Look(overlay, Grown(square, 16));
        if (!s.window || !Inside(*s.window, Grown(square, RepaintMargin)))
            return ::testing::AssertionFailure()
                << s.Describe() << ": the window is not on the cat's square " << Text(square);
        if (s.cat.w == 0 || !Inside(s.cat, square) || !Inside(s.cat, *s.window) || s.seeThrough == 0)
            return ::testing::AssertionFailure()
                << s.Describe() << ": not a line-art cat inside its square " << Text(square);
        const Rect& a = s.image.area;
        for (int py = a.y; py < a.Bottom(); ++py)
            for (int px = a.x; px < a.Right(); ++px)
                if (const std::uint32_t p = s.image.At(px, py); p != catRgb && p != DesktopRgb)
                    return ::testing::AssertionFailure()
                        << "pixel " << px << "," << py << " is " << std::hex << p << ", neither the cat's " << catRgb
                        << " nor the desktop's " << DesktopRgb << std::dec << "; " << s.Describe();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult EventuallyOnlyCatVisible(WindowId overlay, Rect square, std::uint32_t catRgb)
    {
        auto last = ::testing::AssertionFailure() << "never checked";
        WaitFor([&] { return static_cast<bool>(last = OnlyCatVisible(overlay, square, catRgb)); }, 10s, 50ms);
        return last;
    }

    // Watches the cat for a while: it must not leave its square, nor its
    // window the square and its margin.
    ::testing::AssertionResult StaysInside(WindowId overlay, Rect square, std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            Snapshot s;
            if (!CatShown(overlay, nullptr, &s) || !Inside(s.cat, square) ||
                !Inside(*s.window, Grown(square, RepaintMargin)))
                return ::testing::AssertionFailure()
                    << "the cat left its square " << Text(square) << ": " << s.Describe();
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionSuccess();
    }

    // Where a click at a point would go, as the X server decides it: to the
    // top-level window under the pointer. Taken with the server grabbed, on
    // the pixels of that moment: a point on the cat's pixels must reach the
    // overlay, one on a transparent pixel of its window the desktop below.
    // The pointer goes back to where it was before the program can see it.
    ::testing::AssertionResult ClicksReachOnlyTheCat(WindowId overlay)
    {
        std::string last = "the overlay was not viewable";
        auto once = [&] {
            const auto [homeX, homeY] = x.PointerPos();
            x.GrabServer();
            struct Ungrab {
                x11h::Display& x;
                int homeX, homeY;
                ~Ungrab()
                {
                    x.MovePointer(homeX, homeY);
                    x.UngrabServer();
                }
            } ungrab{x, homeX, homeY};
            const auto geo = x.Geometry(overlay);
            if (!geo || !x.Viewable(overlay)) return false;
            const x11h::Image image = x.Grab(OnScreen(*geo));
            const Rect& a = image.area;
            auto desktop = [&](int px, int py) { return a.Contains(px, py) && image.At(px, py) == DesktopRgb; };
            std::optional<std::pair<int, int>> onCat, beside;
            for (int py = a.y; py < a.Bottom(); ++py)
                for (int px = a.x; px < a.Right(); ++px) {
                    if (!desktop(px, py))
                        onCat = onCat.value_or(std::pair{px, py});
                    else if (desktop(px - 1, py) && desktop(px + 1, py) && desktop(px, py - 1) && desktop(px, py + 1))
                        beside = beside.value_or(std::pair{px, py});
                }
            if (!onCat || !beside) {
                last = "window " + Text(*geo) + " has no cat pixel, or no transparent one";
                return false;
            }
            x.MovePointer(onCat->first, onCat->second);
            const WindowId atCat = x.TopLevelUnderPointer();
            x.MovePointer(beside->first, beside->second);
            const WindowId atBeside = x.TopLevelUnderPointer();
            last = "in window " + Text(*geo) + " a click on the cat at " + std::to_string(onCat->first) + "," +
                std::to_string(onCat->second) + (atCat == overlay ? " reaches" : " misses") +
                " the overlay; one beside it at " + std::to_string(beside->first) + "," +
                std::to_string(beside->second) + (atBeside == session.Desktop() ? " reaches" : " misses") +
                " the desktop";
            return atCat == overlay && atBeside == session.Desktop();
        };
        // A frame may land between the shape and the pixels the X server has:
        // a look at a later moment settles it.
        if (WaitFor(once, 5s, 50ms)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << last;
    }

    // The icons of Wine's tray (its own window when no other tray runs), as the
    // shell has them: the window that shows them may stay up, still painted,
    // for seconds after the last one goes (Wine 10).
    std::vector<Rect> TrayIcons()
    {
        std::istringstream line(Probe({"tray-icons"}));
        std::size_t count = 0;
        line >> count;
        std::vector<Rect> icons;
        for (Rect r; icons.size() < count;) {
            char comma;
            if (!(line >> r.x >> comma >> r.y >> comma >> r.w >> comma >> r.h)) break;
            icons.push_back(r);
        }
        return icons;
    }

    // The program's icon, the tray's only one, while the tray shows it.
    std::optional<Rect> Tray()
    {
        const auto icons = TrayIcons();
        if (icons.empty()) return std::nullopt;
        return icons.front();
    }

    std::string DescribeTray()
    {
        std::string icons;
        for (const Rect& r : TrayIcons())
            icons += " " + Text(r);
        return icons.empty() ? "no icon in the tray" : "icons in the tray at" + icons;
    }

    std::optional<Rect> Menu()
    {
        auto found = x.FindAll([&](WindowId w) {
            // The overlay is unmanaged too, but has a title.
            return x.Viewable(w) && x.IsOverrideRedirect(w) && x.WmClassName(w) == "miaulet.exe" &&
                x.Title(w) != "Miaulet";
        });
        if (found.empty()) return std::nullopt;
        return x.Geometry(found.front());
    }

    // Right-clicks the tray icon and returns the menu that opened.
    std::optional<Rect> OpenTrayMenu()
    {
        std::optional<Rect> icon;
        // Shown and painted: the tray is up and handling input.
        auto iconPainted = [&] {
            if (!(icon = Tray())) return false;
            const auto px = x.Grab(*icon).pixels;
            return std::any_of(px.begin(), px.end(), [&](std::uint32_t p) { return p != px.front(); });
        };
        if (!WaitFor(iconPainted, 20s, 50ms)) return std::nullopt;
        std::optional<Rect> menu;
        // A click that reaches the tray before it listens is lost; one more does no harm.
        for (int attempt = 0; attempt < 4 && !menu; ++attempt) {
            ClickAt({icon->x + icon->w / 2, icon->y + icon->h / 2}, 3);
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

    // Settings from the tray: the thumb to its end (speed 32), "3x", Enter for OK.
    ::testing::AssertionResult ChooseFastestAndLargest()
    {
        const auto menu = OpenTrayMenu();
        if (!menu) return ::testing::AssertionFailure() << "right-clicking the tray icon opens no menu";
        ClickAt(SettingsRow(*menu));
        const std::string caption = frmSettingsDesc.Caption;
        const auto dialog = WaitForWindow(caption);
        if (!dialog) return ::testing::AssertionFailure() << "no window \"" << caption << "\"";
        // Without a window manager the keyboard follows the pointer.
        x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
        for (const char* key : {"End", "Tab", "Down", "Return"}) {
            x.Key(key);
            std::this_thread::sleep_for(100ms);
        }
        if (!WindowGone(caption)) return ::testing::AssertionFailure() << "Enter does not confirm the dialog";
        return ::testing::AssertionSuccess();
    }

    std::optional<Rect> WaitForWindow(const std::string& title)
    {
        const WindowId w = x.WaitForWindow(title, 15s, 20ms);
        return w ? x.Geometry(w) : std::nullopt;
    }

    bool WindowGone(const std::string& title) { return x.WaitForNoWindow(title, 10s, 20ms); }
};

TEST_F(WineProgram, OverlayIsACatSizedTopMostWindowShowingOnlyTheBlackCatAtTheCentre)
{
    const Rect square = CentreSquare(2);
    const auto [ax, ay] = AnchorOf(square);
    x.MovePointer(ax, ay);
    Launch();

    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << "no viewable window titled \"Miaulet\"";
    // Wine leaves a pop-up that is never activated to no window manager: no
    // taskbar button, no focus, stacked by the program alone.
    EXPECT_TRUE(x.IsOverrideRedirect(overlay));
    EXPECT_EQ(x.WmInputHint(overlay), false) << "never takes the keyboard focus";
    // As the system keeps it: a top-most tool window, never activated, whose
    // pixels' alpha is its shape, with no window region.
    EXPECT_EQ(Probe({"window", "MiauletOverlay", "Miaulet"}), "popup topmost toolwindow noactivate layered");

    Snapshot first;
    ASSERT_TRUE(WaitFor([&] { return CatShown(overlay, nullptr, &first); }, 20s, 10ms))
        << "the cat was never painted: " << first.Describe();
    const auto firstCat =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("first_cat_ms", static_cast<int>(firstCat.count()));
    std::printf("start to first painted cat: %d ms\n", static_cast<int>(firstCat.count()));

    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, square, Black));
    EXPECT_TRUE(StaysInside(overlay, square, 1500ms)) << "a cat on its anchor stays where it is";
    EXPECT_TRUE(ClicksReachOnlyTheCat(overlay));
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini")) << "starting writes no settings";
    // Away from the cat there is no overlay at all: clicks reach the desktop.
    x.MovePointer(100, 100);
    EXPECT_EQ(x.TopLevelUnderPointer(), session.Desktop());
}

TEST_F(WineProgram, CatRunsToThePointerAndSitsWithItsAnchorOnIt)
{
    const Rect start = CentreSquare(2);
    const WindowId overlay = LaunchSeatedAtCentre(2);
    ASSERT_NE(overlay, 0u) << "no cat shown";

    x.MovePointer(200, 600);
    const Rect target = SquareWithAnchorAt(200, 600, 2);
    // All along the way the window is no larger than the cat's square and its
    // margin, every pixel that is not the desktop's lies in it, and the
    // desktop shows between the cat's lines: the window moves with the cat,
    // leaves nothing behind, and is never an opaque box.
    const Rect way = Grown(Union(start, target), 16);
    int looks = 0;
    Snapshot s;
    std::string fault;
    const bool arrived = WaitFor(
        [&] {
            s = Look(overlay, way);
            ++looks;
            if (!s.window || s.window->w > 2 * Sprite + 2 * RepaintMargin ||
                s.window->h > 2 * Sprite + 2 * RepaintMargin || s.cat.w == 0 || !Inside(s.cat, *s.window) ||
                s.seeThrough == 0) {
                if (fault.empty()) fault = s.Describe();
            }
            return s.window && Inside(*s.window, Grown(target, RepaintMargin)) && Inside(s.cat, target);
        },
        20s, 20ms);
    ASSERT_TRUE(arrived) << "the cat ended with " << s.Describe();
    EXPECT_EQ(fault, "") << "on its way, in " << looks << " looks, the cat was seen with";
    EXPECT_GT(looks, 3) << "the way was watched";
    EXPECT_TRUE(StaysInside(overlay, target, 1000ms)) << "it sat down on arrival";
    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, target, Black));
}

TEST_F(WineProgram, SettingsFileWithScale3AndColor255GivesABigRedCat)
{
    const Rect square = CentreSquare(3);
    const WindowId overlay = LaunchSeatedAtCentre(3, "[Settings]\r\nSpeed=16\r\nScale=3\r\nColor=255\r\n");
    ASSERT_NE(overlay, 0u) << "no cat shown";

    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, square, Red));
    Rect b;
    CatShown(overlay, &b);
    EXPECT_GT(std::max(b.w, b.h), 2 * Sprite) << "larger than a cat at zoom 2";
}

// A settings file as Notepad saves it as "Unicode" (little-endian) or as
// "Unicode big endian": the program reads it, and a save writes it back in the
// same encoding and line ends, which Windows' own profile functions read too.
class WineUtf16Settings : public WineProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(WineUtf16Settings, AreReadAndSavedInTheirOwnEncodingAndLineEnds)
{
    const bool bigEndian = GetParam();
    const std::u16string head = u"; Einstellungen f\u00FCr die Katze\r\n[Settings]\r\nSpeed=";
    const std::u16string tail = u"\r\nScale=3\r\nColor=255\r\n\r\n[Andere]\r\nName=M\u00E4uschen\r\n";
    const WindowId overlay = LaunchSeatedAtCentre(3, Utf16Bytes(head + u"16" + tail, bigEndian));
    ASSERT_NE(overlay, 0u) << "no cat shown";
    EXPECT_TRUE(EventuallyOnlyCatVisible(overlay, CentreSquare(3), Red)) << "zoom 3 and red, read from the file";

    ASSERT_TRUE(ChooseFastestAndLargest());
    const fs::path ini = folder / "miaulet.ini";
    const std::string expected = Utf16Bytes(head + u"32" + tail, bigEndian);
    std::string written;
    EXPECT_TRUE(WaitFor([&] { return (written = ReadBytes(ini)) == expected; }, 5s, 20ms))
        << "the settings file holds " << written.size() << " bytes, not the " << expected.size() << " expected";
    std::string windowsPath = "Z:" + ini.string();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    EXPECT_EQ(Probe({"profile", windowsPath, "Settings", "Speed"}), "32") << "as Windows' profile functions read it";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WineUtf16Settings, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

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

// Under a window manager with several workspaces: Settings chosen from the
// tray takes the keyboard, and once it has closed the cat is still a window no
// manager frames or lists, on every workspace, wherever it runs.
TEST_F(WineProgram, UnderAWindowManagerSettingsFromTheTrayTakeTheKeyboardAndLeaveTheCatUnmanaged)
{
    if (!session.StartWindowManager()) GTEST_SKIP() << "openbox is not installed here";
    const WindowId overlay = LaunchSeatedAtCentre(2);
    ASSERT_NE(overlay, 0u) << "no cat shown";
    const auto listed = [&] {
        const auto clients = x.Numbers(x.Root(), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), overlay) != clients.end();
    };
    ASSERT_TRUE(x.IsOverrideRedirect(overlay));

    const auto menu = OpenTrayMenu();
    ASSERT_TRUE(menu) << "right-clicking the tray icon opens no menu";
    ClickAt(SettingsRow(*menu));
    const std::string caption = frmSettingsDesc.Caption;
    const WindowId dialog = x.WaitForWindow(caption, 15s, 20ms);
    ASSERT_NE(dialog, 0u) << "no window \"" << caption << "\"";
    // The pointer stays on the menu's row, away from the dialog: a key
    // reaches the window that has the keyboard, as the manager gave it.
    const bool escEnds = RepeatUntil([&] { x.Key("Escape"); }, [&] { return x.WaitForNoWindow(caption, 0ms); }, 10s);
    EXPECT_TRUE(escEnds) << "Esc does not reach the dialog; the keyboard is on window " << std::hex << x.FocusWindow()
                         << ", the dialog is " << dialog << std::dec;
    // Closed from its frame else, to see what closing leaves.
    if (!escEnds) x.SendDeleteWindow(dialog);
    ASSERT_TRUE(WindowGone(caption));

    // The cat runs after the dialog is gone: each frame moves its window.
    x.MovePointer(200, 600);
    const Rect target = SquareWithAnchorAt(200, 600, 2);
    Snapshot s;
    EXPECT_TRUE(WaitFor(
        [&] {
            CatShown(overlay, nullptr, &s);
            return s.window && Inside(*s.window, Grown(target, RepaintMargin)) && Inside(s.cat, target);
        },
        20s, 20ms))
        << "the cat ended with " << s.Describe();
    EXPECT_TRUE(x.IsOverrideRedirect(overlay)) << "the window manager took the cat's window";
    EXPECT_FALSE(listed()) << "the window manager lists the cat among its windows";
    EXPECT_EQ(x.FrameOf(overlay), overlay) << "the cat is framed";

    ASSERT_TRUE(RepeatUntil(
        [&] {
            Process wmctrl({"wmctrl", "-s", "2"}, session.Env());
            wmctrl.Wait(10s);
        },
        [&] { return x.Numbers(x.Root(), "_NET_CURRENT_DESKTOP") == std::vector<unsigned long>{2}; }, 10s))
        << "the window manager did not switch to workspace 2";
    EXPECT_TRUE(WaitFor([&] { return CatShown(overlay); }, 5s, 20ms)) << "no cat on workspace 2";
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

// Minimised all the same (the dialog offers no minimise box, but another
// program may do it): a second start brings it back, restored.
TEST_F(WineProgram, AMinimisedDialogIsRestoredByASecondStart)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Tray().has_value(); }, 20s, 20ms)) << "the running program listens";
    const std::string caption = frmSettingsDesc.Caption;
    const auto second = session.Start(folder);
    EXPECT_EQ(second->Wait(20s), 0);
    ASSERT_TRUE(WaitForWindow(caption));
    EXPECT_EQ(Probe({"window", "MiauletDialog", caption}), "popup caption topmost") << "no minimise or maximise box";
    ASSERT_EQ(Probe({"minimise", "MiauletDialog", caption}), "minimised");
    const auto third = session.Start(folder);
    EXPECT_EQ(third->Wait(20s), 0);
    std::string seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            return (seen = Probe({"window", "MiauletDialog", caption})).find("minimised") == std::string::npos;
        },
        10s, 100ms))
        << seen;
    EXPECT_TRUE(program->Running());
    const auto dialog = WaitForWindow(caption);
    ASSERT_TRUE(dialog) << "the restored dialog is not on the screen";
    x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
    x.Key("Escape");
    EXPECT_TRUE(WindowGone(caption));
}

TEST_F(WineProgram, EnterAndEscWithShiftOrCtrlHeldActAsThemselvesAndWithAltHeldDoNothing)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Tray().has_value(); }, 20s, 20ms)) << "the running program listens";
    const std::string caption = frmSettingsDesc.Caption;
    // Settings, as a second start opens them; until the dialog is gone, the keys again while it stays.
    const auto closeWith = [&](const std::function<void()>& keys) {
        const auto second = session.Start(folder);
        EXPECT_EQ(second->Wait(20s), 0);
        const auto dialog = WaitForWindow(caption);
        if (!dialog) return ::testing::AssertionFailure() << "no window \"" << caption << "\"";
        // Without a window manager the keyboard follows the pointer.
        x.MovePointer(dialog->x + dialog->w / 2, dialog->y + dialog->h / 2);
        if (RepeatUntil(
                keys, [&] { return x.WaitForNoWindow(caption, 0ms); }, 15s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the dialog stays open";
    };
    // Keys reach the dialog in order: Alt+Enter comes before the Shift+Esc that
    // closes it, and would have confirmed it, writing the settings.
    EXPECT_TRUE(closeWith([&] {
        x.Key("Return", {"Alt_L"});
        x.Key("Escape", {"Shift_L"});
    }));
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini")) << "Alt+Enter confirmed the dialog";
    EXPECT_TRUE(closeWith([&] { x.Key("Return", {"Control_L"}); }));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(folder / "miaulet.ini"); }, 5s, 20ms)) << "Ctrl+Enter confirms";
}

TEST_F(WineProgram, AtOneAndAHalfTimesTheDpiDialogsGrowButTheCatDoesNot)
{
    session.SetDpi(144);
    dpiChanged = true;
    const Rect square = CentreSquare(2);
    const WindowId overlay = LaunchSeatedAtCentre(2);
    ASSERT_NE(overlay, 0u) << "no cat shown";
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

// Wine never locks a session; the program is told as Windows tells it. While
// locked the cat stays where it was, whatever the pointer does, and once
// unlocked it runs on.
TEST_F(WineProgram, WhileTheSessionIsLockedTheCatStaysWhereItWas)
{
    const Rect start = CentreSquare(2);
    const WindowId overlay = LaunchSeatedAtCentre(2);
    ASSERT_NE(overlay, 0u) << "no cat shown";
    constexpr int Lock = 7, Unlock = 8;  // WTS_SESSION_LOCK, WTS_SESSION_UNLOCK
    ASSERT_EQ(Probe({"post", "MiauletOverlay", "WM_WTSSESSION_CHANGE", std::to_string(Lock)}), "posted");
    // The next tick comes after the message: the pointer moves once it was handled.
    x.MovePointer(200, 600);
    EXPECT_TRUE(StaysInside(overlay, start, 1500ms)) << "the locked session's cat ran";
    ASSERT_EQ(Probe({"post", "MiauletOverlay", "WM_WTSSESSION_CHANGE", std::to_string(Unlock)}), "posted");
    const Rect target = SquareWithAnchorAt(200, 600, 2);
    Snapshot s;
    EXPECT_TRUE(WaitFor(
        [&] {
            CatShown(overlay, nullptr, &s);
            return s.window && Inside(s.cat, target);
        },
        20s, 20ms))
        << "once unlocked the cat runs to the pointer; it ended with " << s.Describe();
}

// With HideOverFullScreen=1, a caption-less window as large as the monitor in
// front: the cat is not shown; once it closes, the cat is back where it was.
TEST_F(WineProgram, OverACaptionLessMonitorSizedWindowInFrontTheCatStepsAside)
{
    const Rect start = CentreSquare(2);
    const WindowId overlay = LaunchSeatedAtCentre(2, "[Settings]\r\nHideOverFullScreen=1\r\n");
    ASSERT_NE(overlay, 0u) << "no cat shown";
    Process full({MIAULET_WINE, MIAULET_WINE_PROBE, "fullscreen"}, session.Env());
    EXPECT_TRUE(WaitFor([&] { return Overlay() == 0; }, 30s, 20ms))
        << "the cat still shows over the window; " << program->Stderr();
    ASSERT_EQ(Probe({"post", "MiauletProbeFullScreen", "WM_CLOSE"}), "posted");
    ASSERT_TRUE(full.Wait(30s).has_value());
    Rect cat{};
    EXPECT_TRUE(WaitFor(
        [&] {
            const WindowId w = Overlay();
            return w && CatShown(w, &cat) && Inside(cat, start);
        },
        20s, 20ms))
        << "the cat is not back where it was: it shows at " << Text(cat);
}

// The shell also announces TaskbarCreated when it kept its icons (a DPI
// change, a remote connect): the icon is offered again and stays there once,
// it still answers, and Exit still takes it away.
TEST_F(WineProgram, TaskbarCreatedWhileTheIconIsThereKeepsOneIconThatExitStillRemoves)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Tray().has_value(); }, 20s, 20ms)) << "the tray icon";
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Probe({"post", "MiauletTray", "TaskbarCreated"}), "posted");
    // The tray's click reaches the program after the messages posted before
    // it: a menu that opens was asked for once they were handled.
    const auto menu = OpenTrayMenu();
    ASSERT_TRUE(menu) << "the icon no longer answers";
    EXPECT_EQ(TrayIcons().size(), 1U) << "the tray holds as many icons as before: " << DescribeTray();
    ClickAt(ExitRow(*menu));
    EXPECT_EQ(program->Wait(15s), 0);
    EXPECT_TRUE(WaitFor([&] { return !Tray(); }, 5s, 20ms)) << "Exit left the icon behind: " << DescribeTray();
}

// A request to close the tray icon's hidden window ends the program as one to
// the overlay does, and the icon goes with it.
TEST_F(WineProgram, ARequestToCloseTheTrayWindowEndsTheProgramAndLeavesNoIcon)
{
    Launch();
    ASSERT_NE(WaitForOverlay(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Tray().has_value(); }, 20s, 20ms)) << "the tray icon";
    ASSERT_EQ(Probe({"post", "MiauletTray", "WM_CLOSE"}), "posted");
    EXPECT_EQ(program->Wait(15s), 0);
    EXPECT_TRUE(WaitFor([&] { return !Tray(); }, 5s, 20ms)) << "the icon outlived the program: " << DescribeTray();
}

// As in Program Files, the program's folder takes no file of its user: the
// settings go to the roaming application data folder, without an error, and
// are read from there at the next start. The folder is made read-only while
// the program runs, so that the save meets the refusal itself.
TEST_F(WineProgram, WhereItsFolderTakesNoFileTheSettingsLiveInAppData)
{
    if (!session.PermissionsApply()) GTEST_SKIP() << "Wine's programs pass over file permissions here";
    const fs::path perUser = session.UnixPath(Probe({"roaming"})) / "Miaulet";
    fs::remove_all(perUser);
    const auto [ax, ay] = AnchorOf(CentreSquare(3));
    Launch();
    const WindowId overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    struct Writable {
        const fs::path& folder;
        ~Writable() { ::chmod(folder.c_str(), 0755); }
    } writableAgain{folder};

    ASSERT_TRUE(ChooseFastestAndLargest());
    std::string written;
    EXPECT_TRUE(WaitFor(
        [&] {
            written = ReadBytes(perUser / "miaulet.ini");
            return written.find("Speed=32") != std::string::npos && written.find("Scale=3") != std::string::npos;
        },
        5s, 20ms))
        << "the per-user settings file holds:\n"
        << written;
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini"));
    const auto menu = OpenTrayMenu();
    ASSERT_TRUE(menu);
    ClickAt(ExitRow(*menu));
    ASSERT_EQ(program->Wait(15s), 0);
    ASSERT_TRUE(WaitFor([&] { return !Tray(); }, 5s, 20ms)) << DescribeTray();

    x.MovePointer(ax, ay);
    program = session.Start(folder);
    const WindowId again = WaitForOverlay();
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(EventuallyOnlyCatVisible(again, CentreSquare(3), Black)) << "zoom 3, read from the per-user file";
    EXPECT_FALSE(fs::exists(folder / "miaulet.ini"));
}

}  // namespace
}  // namespace wine_e2e
