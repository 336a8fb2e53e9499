#pragma once
// The Qt loop's idle step, and the end of an X connection that broke.
// Internal to platform/qt.
#include <xcb/xcb.h>

namespace qtshell {

// From now on: each time the loop is about to wait, what waits to be painted
// is painted (Application.Idle). And once the X connection breaks (the server
// ended), however Qt or the program comes to know it, the program says so in
// one line and ends with exit code 1 (Application.DisplayLost) before anything
// is destroyed: Qt would call exit(), whose destructors of static objects ask
// a dead connection to let windows go.
void WatchLoop(xcb_connection_t* connection);
// Before the connection is closed: nothing is watched any more.
void StopWatchingLoop();

}  // namespace qtshell
