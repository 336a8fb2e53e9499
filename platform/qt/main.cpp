// The Linux program's entry: a Qt application on X11 around the shared entry.
#include <QApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <span>
#include <string>

#include <xcb/xcb.h>

#include "app/Program.h"
#include "platform/qt/QtBackend.h"

namespace {

// Qt gives up on a missing display with several lines and an abort; one clear
// line and a plain failure serve a user better.
bool DisplayReachable()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        qtshell::Say("no X display: DISPLAY is not set");
        return false;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (!ok) qtshell::Say(std::string("cannot open the X display \"") + display + "\"");
    return ok;
}

}  // namespace

int main(int argc0, char** argv)
{
    // A note to a stderr that is gone (a pipe no one reads, a closed terminal)
    // is dropped: the write fails instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The overlay's shape, stacking and pointer are X11's; on a Wayland session
    // the program runs through XWayland, whatever platform the session asks
    // Qt programs to use.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Device pixels everywhere: the cat is scale x 32 of them, and the dialogs
    // are scaled for the screen's DPI by the program, as on Windows.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    if (!DisplayReachable()) return 1;

    // The program's only arguments are its verbs (the desktop file's actions
    // use them); Qt's own options are not offered.
    const StartVerb verb = ParseStartVerb(std::span<const char* const>(argv + 1, argv + std::max(argc0, 1)));
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication app(argc, args);
    if (!app.nativeInterface<QNativeInterface::QX11Application>()) {
        qtshell::Say("needs the X11 platform (QT_QPA_PLATFORM=xcb)");
        return 1;
    }
    int rc = 0;
    try {
        rc = ProgramMain(verb);
    } catch (const std::exception& e) {
        qtshell::Say(e.what());
        rc = 1;
    }
    Application.DestroyForms();
    qtshell::Shutdown();
    return rc;
}
