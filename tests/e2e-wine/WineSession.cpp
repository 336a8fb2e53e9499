#include "WineSession.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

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

// Root's programs pass over the files' permissions through two capabilities;
// every program this process starts from now on goes without them, and so
// meets permissions as a user's programs do. A user's programs do already.
bool DropPermissionOverride()
{
    if (::geteuid() != 0) return true;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    // Nor may a child inherit them.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].inheritable &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return true;
}

// Whether a program started now is refused a new file in a folder without write permission.
bool PermissionsApplyToChildren(const fs::path& scratch)
{
    const fs::path folder = scratch / "no-write";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    Process sh({"/bin/sh", "-c", ": > \"$0\"", (folder / "probe").string()});
    const auto code = sh.Wait(30s);
    ::chmod(folder.c_str(), 0755);
    const bool refused = code && *code != 0 && !fs::exists(folder / "probe");
    fs::remove_all(folder);
    return refused;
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
    // A desktop to a window manager too: on every workspace, below all, unframed.
    desktop_ =
        display_->CreateWindow({0, 0, ScreenWidth, ScreenHeight}, DesktopRgb, "desktop", "_NET_WM_WINDOW_TYPE_DESKTOP");

    // Before the prefix's server starts: it is the one that opens the files.
    permissionsApply_ = DropPermissionOverride() && PermissionsApplyToChildren(root_.path());

    // The one slow step: a cold prefix takes some ten seconds. With many
    // suites starting at once, a boot now and then meets the server of a
    // prefix just ended elsewhere (the server is found by the prefix folder's
    // inode, which the file system hands out again) and fails at once: once
    // more, in a folder made anew, with the old server gone.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
            fs::rename(Prefix(), root_ / ("failed-prefix-" + std::to_string(attempt)));
        }
        fs::create_directories(Prefix());
        Process boot({MIAULET_WINEBOOT, "-i"}, Env());
        const auto code = boot.Wait(240s);
        if (!code) throw std::runtime_error("wineboot did not finish in time");
        if (*code == 0) return;
        why += "attempt " + std::to_string(attempt + 1) + ": " + boot.Stderr();
    }
    throw std::runtime_error("wineboot failed: " + why);
}

WineSession::~WineSession()
{
    StopWindowManager();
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
        {"WINEPREFIX", Prefix().string()},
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

fs::path WineSession::UnixPath(const std::string& windowsPath) const
{
    if (windowsPath.size() < 3 || windowsPath[1] != ':' || windowsPath[2] != '\\')
        throw std::runtime_error("not a path on a drive: " + windowsPath);
    std::string rest = windowsPath.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    switch (windowsPath[0]) {
    case 'C':
    case 'c': return Prefix() / "drive_c" / rest;
    case 'Z':
    case 'z': return fs::path("/") / rest;
    default: throw std::runtime_error("no such drive in the session: " + windowsPath);
    }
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

bool WineSession::StartWindowManager()
{
    if (std::string(MIAULET_OPENBOX).empty()) return false;
    const fs::path home = root_ / "wm-home";
    fs::create_directories(home);
    WriteBytes(home / "rc.xml",
               "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
               "  <desktops><number>4</number></desktops>\n</openbox_config>\n");
    windowManager_ = std::make_unique<Process>(
        std::vector<std::string>{MIAULET_OPENBOX, "--config-file", (home / "rc.xml").string()},
        Process::Env{{"DISPLAY", xvfb_->Name()}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", home.string()}});
    if (!WaitFor([&] { return display_->HasProperty(display_->Root(), "_NET_SUPPORTING_WM_CHECK"); }, 15s))
        throw std::runtime_error("openbox did not start: " + windowManager_->Stderr());
    return true;
}

void WineSession::StopWindowManager()
{
    windowManager_.reset();
    // Gone once the root takes no window manager's requests.
    WaitFor([&] { return !display_->WindowManagerRuns(); }, 10s);
}

}  // namespace wine_e2e
