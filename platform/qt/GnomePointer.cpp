// The pointer on GNOME's Wayland session, from the program's shell extension.
#include "platform/qt/DesktopPointer.h"

namespace qtshell {

OpenedPointer OpenGnomePointer() { return {}; }

}  // namespace qtshell
