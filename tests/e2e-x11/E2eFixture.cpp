#include "E2eFixture.h"

#include <algorithm>
#include <cstdlib>

#include "sprites/SpriteTable.h"
#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

namespace e2e {

void E2e::SetUp()
{
    config_ = temp_ / "config";
    std::filesystem::create_directories(temp_ / "runtime");
    std::filesystem::permissions(temp_ / "runtime", std::filesystem::perms::owner_all);

    xvfb_ = std::make_unique<x11h::Xvfb>(screenW_, screenH_, depth_);
    dpy_ = std::make_unique<x11h::Display>(xvfb_->Name());
    const char* wm = std::getenv("MIAULET_E2E_WM");
    if (wm && std::string(wm) == "openbox") {
        underWm_ = true;
        const auto rc = temp_ / "openbox-rc.xml";
        WriteBytes(rc,
                   "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                   "  <desktops><number>4</number></desktops>\n</openbox_config>\n");
        wm_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--config-file", rc.string()},
                                        Process::Env{{"DISPLAY", xvfb_->Name()}, {"HOME", temp_.path().string()}});
        ASSERT_TRUE(WaitFor([&] { return dpy_->HasProperty(dpy_->Root(), "_NET_SUPPORTING_WM_CHECK"); }, 10s))
            << wm_->Stderr();
    }
    desktop_ = dpy_->CreateWindow({0, 0, screenW_, screenH_}, Desktop, "desktop", "_NET_WM_WINDOW_TYPE_DESKTOP");
    if (underWm_) {
        // A map request that Openbox reads while it is still starting can wait,
        // unhandled, until another event reaches it, and the program's window
        // with it. Once the desktop is mapped the window manager is running; a
        // property change on the root is such an event, and it is sent until then.
        ASSERT_TRUE(WaitFor(
            [&] {
                if (dpy_->Viewable(desktop_)) return true;
                dpy_->TouchRoot();
                return false;
            },
            10s, 50ms))
            << "the window manager did not map the desktop; the windows:\n"
            << dpy_->Describe() << wm_->Stderr();
    }
    // A pointer at the origin has not moved since the cat's first look, so it stays seated.
    dpy_->MovePointer(0, 0);
}

void E2e::TearDown()
{
    program_.reset();
    tray_.reset();
    wm_.reset();
    dpy_.reset();
    xvfb_.reset();
}

Process& E2e::Launch(const Process::Env& extra)
{
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE}, ProgramEnv(extra));
    return *program_;
}

Process::Env E2e::ProgramEnv(const Process::Env& extra) const
{
    Process::Env env{
        {"DISPLAY", xvfb_->Name()},
        {"HOME", temp_.path().string()},
        {"XDG_CONFIG_HOME", config_.string()},
        {"XDG_RUNTIME_DIR", (temp_ / "runtime").string()},
        // No session bus: the tray icon is the X11 one, and nothing is started to find a bus.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp_ / "no-bus").string()},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_SESSION_TYPE", std::nullopt},
        {"QT_SCALE_FACTOR", std::nullopt},
    };
    for (const auto& [k, v] : extra)
        env[k] = v;
    return env;
}

void E2e::StartTray(int height)
{
    tray_ =
        std::make_unique<Process>(std::vector<std::string>{MIAULET_TRAYER, "--edge", "top", "--align", "right",
                                                           "--height", std::to_string(height), "--widthtype", "request",
                                                           "--SetDockType", "false", "--transparent", "false"},
                                  Process::Env{{"DISPLAY", xvfb_->Name()}});
    ASSERT_TRUE(WaitFor([&] { return dpy_->FindByTitle("panel") != 0; }, 10s)) << "trayer did not start";
}

x11h::WindowId E2e::EmbeddedIcon()
{
    // Of the program's windows, the one a tray has taken in: not a top-level
    // one. The top-levels are read after the walk, so that one mapped
    // meanwhile (the overlay, as the program starts) is not taken for the icon.
    const auto found =
        dpy_->FindAll([&](x11h::WindowId w) { return dpy_->WmClassName(w) == "miaulet" && dpy_->Viewable(w); });
    const auto top = dpy_->TopLevels();
    const auto it = std::find_if(found.begin(), found.end(),
                                 [&](x11h::WindowId w) { return std::find(top.begin(), top.end(), w) == top.end(); });
    return it == found.end() ? 0 : *it;
}

x11h::WindowId E2e::WaitForIcon()
{
    x11h::WindowId icon = 0;
    WaitFor([&] { return (icon = EmbeddedIcon()) != 0; }, 10s);
    return icon;
}

x11h::WindowId E2e::Menu()
{
    for (auto w : dpy_->TopLevels())
        if (dpy_->IsOverrideRedirect(w) && dpy_->Viewable(w) && dpy_->WmClassName(w) == "miaulet" &&
            dpy_->Title(w) != "Miaulet")
            return w;
    return 0;
}

// With the whole suite starting programs at once, a start can take several seconds.
x11h::WindowId E2e::WaitForOverlay()
{
    const x11h::WindowId overlay = dpy_->WaitForWindow("Miaulet", 20s);
    if (!overlay) ADD_FAILURE() << "no viewable overlay within 20 s; the windows:\n" << dpy_->Describe();
    return overlay;
}

Snapshot E2e::Take(x11h::WindowId overlay)
{
    const x11h::Rect screen{0, 0, ScreenW, ScreenH};
    dpy_->GrabServer();
    Snapshot s{dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, screen),
               dpy_->ScreenShape(overlay, x11h::ShapeKind::Input, screen), dpy_->Grab(screen)};
    dpy_->UngrabServer();
    // The server hits a window where both shapes have it (an unset input
    // shape reads as the whole window).
    for (std::size_t i = 0; i < s.input.bits.size(); ++i)
        s.input.bits[i] &= s.bounding.bits[i];
    return s;
}

void E2e::WriteSettings(const std::string& text)
{
    std::filesystem::create_directories(SettingsFile().parent_path());
    WriteBytes(SettingsFile(), text);
}

std::string E2e::ReadSettings() const { return ReadBytes(SettingsFile()); }

x11h::Mask CatMask(int frame, int x, int y, int scale, x11h::Rect area)
{
    x11h::Mask m(area);
    const SpriteDef& s = SpriteTable[static_cast<std::size_t>(frame)];
    const int stride = (s.width + 7) / 8;
    for (int sy = 0; sy < s.height; ++sy)
        for (int sx = 0; sx < s.width; ++sx)
            if (s.bits[sy * stride + sx / 8] & (1 << (sx % 8)))
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        m.Set(x + sx * scale + dx, y + sy * scale + dy);
    return m;
}

bool E2e::ShowsCat(x11h::WindowId overlay, int x, int y, int scale, std::initializer_list<int> frames)
{
    const auto shape = dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, screenW_, screenH_});
    for (int f : frames)
        if (shape == CatMask(f, x, y, scale, shape.area)) return true;
    return false;
}

::testing::AssertionResult E2e::WaitForCat(x11h::WindowId overlay, int x, int y, int scale,
                                           std::initializer_list<int> frames, std::chrono::milliseconds timeout)
{
    if (WaitFor([&] { return ShowsCat(overlay, x, y, scale, frames); }, timeout)) return ::testing::AssertionSuccess();
    const auto shape = dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, screenW_, screenH_});
    const auto b = shape.Bounds();
    return ::testing::AssertionFailure() << "expected a " << 32 * scale << "-pixel cat at (" << x << ", " << y
                                         << "); the shape holds " << shape.Count() << " pixels within " << b.w << "x"
                                         << b.h << "+" << b.x << "+" << b.y
                                         << (program_ ? "; the program's stderr: " + program_->Stderr() : "");
}

}  // namespace e2e
