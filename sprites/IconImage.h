#pragma once
// The program's icon: the seated cat in black on a white square. Both the
// Windows icon file and the Linux tray icon are made from this one picture.
#include <memory>

#include "platform/graphics.h"

// size is the icon's edge in pixels (16, 20, 24, 32, 40, 48 and 64 are the ones
// in use: the small icon at 100 %, 125 %, 150 %, and the large ones).
// 32 is the sprite itself and 64 doubles it; 16 is drawn by hand without the
// whiskers; other sizes are resampled from the sprite.
std::unique_ptr<TBitmap> MakeIconImage(int size);
