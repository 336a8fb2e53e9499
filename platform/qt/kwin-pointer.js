// Run by KWin for as long as the program runs: tells the program where the
// pointer is, once at start and then as it moves, at most every 125 ms and
// only when the place changed. Nothing is sent while the pointer rests.
// Each push carries the bounds of all screens as well, in the same logical
// units as the place, and they are pushed again when they change: with them
// the program finds the place on X's root, whether KWin gives X programs a
// root of device pixels or of logical ones.
//
// The program writes `listener` above this text: its own connection's unique
// name, the object and interface that take the place, and this script's
// plugin name. Written for KWin 5.27 and 6 alike: 5.27 gives the place as a
// whole point, 6 may give fractions.

var throttle = new QTimer();
throttle.singleShot = true;
throttle.interval = 125;
var unanswered = new QTimer();
unanswered.singleShot = true;
unanswered.interval = 1000;

var sent = null;    // the last place and bounds sent
var moved = false;  // the pointer moved while the throttle ran
var pushes = 0;     // pushes sent; each answer names its own
var ended = false;

function place() {
    var p = workspace.cursorPos;
    var g = workspace.virtualScreenGeometry;
    return [Math.round(p.x), Math.round(p.y), g.x, g.y, g.width, g.height];
}

function push() {
    var p = place();
    if (sent !== null && p.every(function (v, i) { return v === sent[i]; })) return;
    sent = p;
    var n = ++pushes;
    if (!unanswered.active) unanswered.start();
    callDBus(listener.service, listener.path, listener.iface, "Moved", p[0], p[1], p[2], p[3], p[4], p[5], function () {
        // Answered: the program lives. Wait on only for a newer push.
        if (n === pushes) unanswered.stop();
        else unanswered.start();
    });
    throttle.start();
}

function onMoved() {
    if (ended) return;
    if (throttle.active) moved = true;
    else push();
}

// The trailing edge: where the pointer went while the throttle ran.
throttle.timeout.connect(function () {
    if (ended || !moved) return;
    moved = false;
    push();
});

// A push left unanswered for a second: if the program's connection is gone
// (it crashed), nothing will take the place any more, and the script goes.
// One that still lives is only slow; the next push waits again.
unanswered.timeout.connect(function () {
    if (ended) return;
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
             listener.service, function (owned) {
                 if (owned || ended) return;
                 ended = true;
                 throttle.stop();
                 workspace.cursorPosChanged.disconnect(onMoved);
                 workspace.virtualScreenGeometryChanged.disconnect(onMoved);
                 callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", listener.plugin);
             });
});

workspace.cursorPosChanged.connect(onMoved);
workspace.virtualScreenGeometryChanged.connect(onMoved);
push();
