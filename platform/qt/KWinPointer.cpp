// The pointer on KDE Plasma's Wayland session, from a KWin script.
#include "platform/qt/DesktopPointer.h"

namespace qtshell {

OpenedPointer OpenKWinPointer() { return {}; }

}  // namespace qtshell
