#pragma once
// The program's icon: the seated cat in black on a white square. Both the
// Windows icon file and the Linux tray icon are made from this one picture.
#include <memory>

#include "platform/graphics.h"

// size is the icon's edge in pixels (16, 20, 24, 32, 40, 48 and 64 are the ones
// Windows uses: the small icon at 100 %, 125 %, 150 %, and the large ones;
// Linux uses LinuxIconSizes).
// 32 is the sprite itself and 64 doubles it; 16 is drawn by hand without the
// whiskers; other sizes are resampled from the sprite.
std::unique_ptr<TBitmap> MakeIconImage(int size);

// The sizes of the Linux program's icon, as it is given to the tray and put in
// the icon theme: those that trays, panels and menus show it at (22 and 24 are
// the common panel sizes), so that none has to scale it and blur its lines.
inline constexpr int LinuxIconSizes[] = {16, 22, 24, 32, 48, 64};
