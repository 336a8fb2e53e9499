#pragma once
// One private X server with a plain "desktop" window, one fresh Wine prefix on
// it, and the Windows program started from a folder of its own per test, so
// each test controls the settings file beside the executable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/X11Harness.h"

namespace wine_e2e {

using namespace std::chrono_literals;

inline constexpr int ScreenWidth = 1024;
inline constexpr int ScreenHeight = 768;
// The desktop beneath the overlay: neither the key colour nor a cat colour used here.
inline constexpr std::uint32_t DesktopRgb = 0x2E8B57;

class WineSession {
public:
    // Started on first use (booting the prefix takes a while), ended after the last test.
    static WineSession& Get();
    static void End();
    ~WineSession();

    x11h::Display& X() { return *display_; }
    x11h::WindowId Desktop() const { return desktop_; }
    Process::Env Env() const;
    // Whether this session's Wine processes meet the files' permissions as a
    // user's programs do, so that a folder without write permission refuses
    // them a new file, as Windows refuses one in Program Files. Root's
    // override of permissions is dropped for them; false when it cannot be.
    bool PermissionsApply() const { return permissionsApply_; }
    // Where a Windows path of this session is: drive C: in the prefix, Z: the root.
    std::filesystem::path UnixPath(const std::string& windowsPath) const;

    // A new folder holding a copy of miaulet.exe and, when given, a settings file.
    std::filesystem::path NewAppFolder(const std::optional<std::string>& ini = std::nullopt);
    std::unique_ptr<Process> Start(const std::filesystem::path& folder);
    // The display's DPI for programs started from now on. Restarts the prefix's
    // server, so no program of it may be running.
    void SetDpi(int dpi);
    // Openbox with four workspaces on the session's display, until it is
    // stopped; false when it is not installed here. Without it the keyboard
    // follows the pointer and every window shows everywhere.
    bool StartWindowManager();
    void StopWindowManager();

private:
    WineSession();
    std::filesystem::path Prefix() const { return root_ / "prefix"; }
    TestDir root_{"miaulet-wine"};
    std::unique_ptr<x11h::Xvfb> xvfb_;
    std::unique_ptr<x11h::Display> display_;
    std::unique_ptr<Process> windowManager_;
    x11h::WindowId desktop_ = 0;
    int folders_ = 0;
    bool permissionsApply_ = false;
};

}  // namespace wine_e2e
