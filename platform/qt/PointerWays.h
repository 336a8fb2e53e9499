#pragma once
// The ways the Qt backend knows the pointer, and what the desktops' helpers
// tell the user where they are missing. Plain text, so that the program's
// tests may look for it in what the program wrote.

namespace qtshell {

// In the order they are tried on a Wayland session (see QtBackend.h);
// elsewhere only the X11 way.
inline constexpr const char* KWinScriptWay = "KWin script";
inline constexpr const char* GnomeExtensionWay = "GNOME Shell extension";
inline constexpr const char* X11Way = "X11";

inline constexpr const char* GnomeExtensionNote =
    "on GNOME the cat sees the pointer only over X11 windows until Miaulet's GNOME Shell extension is on: "
    "run \"gnome-extensions enable pointer@miaulet.example\" (GNOME finds a newly installed extension at the "
    "next log-in)";
inline constexpr const char* GnomeExtensionOffNotice =
    "The cat sees the pointer only over X11 windows until Miaulet's GNOME Shell extension is on.";
inline constexpr const char* GnomeExtensionOnAction = "Turn on";
inline constexpr const char* GnomeExtensionUnseenNotice =
    "The cat sees the pointer only over X11 windows until Miaulet's GNOME Shell extension is on. GNOME finds "
    "the newly installed extension once you log out and log in again.";

}  // namespace qtshell
