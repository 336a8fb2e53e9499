#include "WineSession.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace wine_e2e {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<WineSession>& Instance()
{
    static std::unique_ptr<WineSession> session;
    return session;
}

// Ends the session after the last test, while gtest still reports failures.
class SessionEnvironment : public ::testing::Environment {
public:
    void TearDown() override { WineSession::End(); }
};
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

int RunToEnd(const std::vector<std::string>& argv, const Process::Env& env, std::chrono::milliseconds timeout)
{
    Process p(argv, env);
    const auto code = p.Wait(timeout);
    if (!code) throw std::runtime_error(argv[0] + " did not finish in time");
    return *code;
}

}  // namespace

WineSession& WineSession::Get()
{
    if (!Instance()) Instance().reset(new WineSession);
    return *Instance();
}

void WineSession::End() { Instance().reset(); }

WineSession::WineSession()
{
    xvfb_ = std::make_unique<x11h::Xvfb>(ScreenWidth, ScreenHeight);
    display_ = std::make_unique<x11h::Display>(xvfb_->Name());
    desktop_ = display_->CreateWindow({0, 0, ScreenWidth, ScreenHeight}, DesktopRgb, "desktop");

    fs::create_directories(root_ / "prefix");
    // The one slow step: a cold prefix takes some ten seconds. With many
    // suites starting at once, a boot now and then meets the server of a
    // prefix just ended under the same name and fails at once: once more,
    // with that server gone.
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Process boot({MIAULET_WINEBOOT, "-i"}, Env());
        const auto code = boot.Wait(240s);
        if (!code) throw std::runtime_error("wineboot did not finish in time");
        if (*code == 0) return;
        why = boot.Stderr();
        RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
    }
    throw std::runtime_error("wineboot failed: " + why);
}

WineSession::~WineSession()
{
    // Every Wine process of this prefix, and its server, ends here.
    try {
        RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
    } catch (const std::exception&) {
    }
    display_.reset();
    xvfb_.reset();
}

Process::Env WineSession::Env() const
{
    return {
        {"DISPLAY", xvfb_->Name()},
        {"WINEPREFIX", (root_ / "prefix").string()},
        {"WINEARCH", "win64"},
        {"WINEDEBUG", "-all"},
        // No offers to install .NET or a browser engine into the prefix.
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
}

fs::path WineSession::NewAppFolder(const std::optional<std::string>& ini)
{
    const fs::path folder = root_ / ("app" + std::to_string(++folders_));
    fs::create_directories(folder);
    fs::copy_file(MIAULET_WIN32_EXE, folder / "miaulet.exe");
    if (ini) WriteBytes(folder / "miaulet.ini", *ini);
    return folder;
}

std::unique_ptr<Process> WineSession::Start(const fs::path& folder)
{
    return std::make_unique<Process>(std::vector<std::string>{MIAULET_WINE, (folder / "miaulet.exe").string()}, Env());
}

void WineSession::SetDpi(int dpi)
{
    if (RunToEnd({MIAULET_WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                  "/d", std::to_string(dpi), "/f"},
                 Env(), 60s) != 0)
        throw std::runtime_error("cannot set the DPI");
    // Wine reads it when its session starts.
    RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
    RunToEnd({MIAULET_WINESERVER, "-w"}, Env(), 30s);
}

}  // namespace wine_e2e
