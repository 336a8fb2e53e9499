#pragma once
// The pointer on a Wayland session, where an X client sees it only over X
// windows: the desktops' own helpers tell it over the session bus. Internal
// to platform/qt.
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <memory>

#include "platform/qt/QtBackend.h"

namespace qtshell {

// KDE Plasma: a script that KWin runs for the program's lifetime, pushing the
// pointer's place as it moves.
OpenedPointer OpenKWinPointer();
// From now on the script also tells the window in front (Application.
// FrontWindowChanged) for as long as it runs: asked before the pointer is
// opened. True where KWin runs.
bool WatchKWinFront();
// GNOME Shell: the program's shell extension, which signals the pointer's place.
OpenedPointer OpenGnomePointer();
// The window in front on GNOME, as the extension tells it, reported through
// Application.FrontWindowChanged for the returned object's lifetime; null
// where no GNOME Shell runs. tells: the extension is on now (else the object
// waits for it).
std::unique_ptr<QObject> WatchGnomeFront(bool& tells);
// Turns the extension on where the shell has it off; true when the shell did.
bool EnableGnomeExtension();

}  // namespace qtshell
