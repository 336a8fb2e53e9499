#pragma once
// One private X server per test, with a plain-coloured desktop window, a
// settings folder of its own and the real program started on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/X11Harness.h"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr int ScreenW = 1024;
inline constexpr int ScreenH = 768;
inline constexpr std::uint32_t Desktop = 0x336699;

// What the X server shows of the overlay at one moment.
struct Snapshot {
    x11h::Mask bounding;
    x11h::Mask input;  // where a click reaches the window: its input shape within its bounding one
    x11h::Image pixels;
};

class E2e : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program; extra variables are added to (or, nullopt, removed from) its environment.
    Process& Launch(const Process::Env& extra = {});
    // The environment Launch gives the program.
    Process::Env ProgramEnv(const Process::Env& extra = {}) const;
    // A tray along the top of the screen, height pixels high (its icons as large).
    void StartTray(int height = 32);
    // The program's icon window, once a tray has taken it in; 0 when none did
    // within 10 s.
    x11h::WindowId WaitForIcon();
    // The program's icon window in a tray now, or 0.
    x11h::WindowId EmbeddedIcon();
    // The program's pop-up menu on screen, or 0: its override-redirect window
    // other than the overlay.
    x11h::WindowId Menu();
    // The overlay's window, once it is mapped.
    x11h::WindowId WaitForOverlay();
    Snapshot Take(x11h::WindowId overlay);
    void WriteSettings(const std::string& text);
    std::string ReadSettings() const;
    std::filesystem::path SettingsFile() const { return config_ / "miaulet" / "miaulet.ini"; }

    // True when the overlay's shape is exactly one of the frames' pixels with the
    // cat's square at (x, y) and the zoom given (and nothing else anywhere).
    bool ShowsCat(x11h::WindowId overlay, int x, int y, int scale, std::initializer_list<int> frames);
    // Waits for ShowsCat; on failure says what was seen instead.
    ::testing::AssertionResult WaitForCat(x11h::WindowId overlay, int x, int y, int scale,
                                          std::initializer_list<int> frames, std::chrono::milliseconds timeout = 10s);

    // The X server's colour depth and size; a fixture may change them before SetUp.
    int depth_ = 24;
    int screenW_ = ScreenW, screenH_ = ScreenH;
    // Whether a window manager runs: MIAULET_E2E_WM=openbox runs the suite under
    // openbox with four workspaces (its own ctest names start with "Openbox.").
    bool underWm_ = false;
    std::unique_ptr<Process> wm_;
    TestDir temp_{"miaulet-e2e"};
    std::filesystem::path config_;
    std::unique_ptr<x11h::Xvfb> xvfb_;
    std::unique_ptr<x11h::Display> dpy_;
    x11h::WindowId desktop_ = 0;
    std::unique_ptr<Process> program_;
    std::unique_ptr<Process> tray_;
};

// The frame's expected pixels: sprite `frame` with its square's top-left at (x, y).
x11h::Mask CatMask(int frame, int x, int y, int scale, x11h::Rect area);

}  // namespace e2e
