#include "WineSession.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace wine_e2e {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<WineSession>& Instance() {
    static std::unique_ptr<WineSession> session;
    return session;
}

// Ends the session after the last test, while gtest still reports failures.
class SessionEnvironment : public ::testing::Environment {
public:
    void TearDown() override { WineSession::End(); }
};
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

int RunToEnd(const std::vector<std::string>& argv, const x11h::Process::Env& env, std::chrono::milliseconds timeout) {
    x11h::Process p(argv, env);
    const auto code = p.Wait(timeout);
    if (!code) throw std::runtime_error(argv[0] + " did not finish in time");
    return *code;
}

}  // namespace

WineSession& WineSession::Get() {
    if (!Instance()) Instance().reset(new WineSession);
    return *Instance();
}

void WineSession::End() { Instance().reset(); }

WineSession::WineSession() {
    std::string pattern = (fs::temp_directory_path() / "miaulet-wine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;

    xvfb_ = std::make_unique<x11h::Xvfb>(kScreenWidth, kScreenHeight);
    display_ = std::make_unique<x11h::Display>(xvfb_->Name());
    desktop_ = display_->CreateWindow({0, 0, kScreenWidth, kScreenHeight}, kDesktopRgb, "desktop");

    fs::create_directories(root_ / "prefix");
    // The one slow step: a cold prefix takes some ten seconds.
    if (RunToEnd({MIAULET_WINEBOOT, "-i"}, Env(), 240s) != 0) throw std::runtime_error("wineboot failed");
}

WineSession::~WineSession() {
    // Every Wine process of this prefix, and its server, ends here.
    try {
        RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
    } catch (const std::exception&) {
    }
    display_.reset();
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

x11h::Process::Env WineSession::Env() const {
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

fs::path WineSession::NewAppFolder(const std::optional<std::string>& ini) {
    const fs::path folder = root_ / ("app" + std::to_string(++folders_));
    fs::create_directories(folder);
    fs::copy_file(MIAULET_WIN32_EXE, folder / "miaulet.exe");
    if (ini) std::ofstream(folder / "miaulet.ini", std::ios::binary) << *ini;
    return folder;
}

std::unique_ptr<x11h::Process> WineSession::Start(const fs::path& folder) {
    return std::make_unique<x11h::Process>(std::vector<std::string>{MIAULET_WINE, (folder / "miaulet.exe").string()},
                                           Env());
}

void WineSession::SetDpi(int dpi) {
    if (RunToEnd({MIAULET_WINE, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                  "/d", std::to_string(dpi), "/f"},
                 Env(), 60s) != 0)
        throw std::runtime_error("cannot set the DPI");
    // Wine reads it when its session starts.
    RunToEnd({MIAULET_WINESERVER, "-k"}, Env(), 30s);
    RunToEnd({MIAULET_WINESERVER, "-w"}, Env(), 30s);
}

void SendDeleteWindow(x11h::Display& x, x11h::WindowId w) {
    Display* dpy = x.Raw();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

x11h::WindowId TopLevelUnderPointer(x11h::Display& x) {
    Window root = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(x.Raw(), x.Root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
}

}  // namespace wine_e2e
