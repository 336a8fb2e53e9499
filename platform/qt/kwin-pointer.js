// Run by KWin for as long as the program runs: tells the program where the
// pointer is, once at start and then as it moves, at most every 125 ms and
// only when the place changed. Nothing is sent while the pointer rests.
// Each push carries the bounds of all screens as well, in the same logical
// units as the place, and they are pushed again when they change: with them
// the program finds the place on X's root, whether KWin gives X programs a
// root of device pixels or of logical ones.
//
// Where the program asks for it (`listener.front`), the script also tells
// whether the active window is full-screen, and then its place in the same
// units: once at start, and again when another window is activated or the
// active one goes in or out of full-screen or moves while in it.
//
// The program writes `listener` above this text: its own connection's unique
// name, the object and interface that take the place, this script's plugin
// name and whether the window in front is wanted. Written for KWin 5.27 and 6
// alike: 5.27 gives the place as a whole point, 6 may give fractions; 6 names
// the active window activeWindow and its signal windowActivated, 5.27
// activeClient and clientActivated.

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

// The window in front, and what was last told of it.
var front = null;
var frontSent = null;

function frontState() {
    if (!front || !front.fullScreen) return [false, 0, 0, 0, 0];
    var g = front.frameGeometry;
    return [true, g.x, g.y, g.width, g.height];
}

function pushFront() {
    if (ended) return;
    var f = frontState();
    if (frontSent !== null && f.every(function (v, i) { return v === frontSent[i]; })) return;
    frontSent = f;
    callDBus(listener.service, listener.path, listener.iface, "Front", f[0], f[1], f[2], f[3], f[4]);
}

// Hears the window's own notices, and no longer those of the one before.
function follow(window) {
    if (front) {
        front.fullScreenChanged.disconnect(pushFront);
        front.frameGeometryChanged.disconnect(pushFront);
    }
    front = window || null;
    if (front) {
        front.fullScreenChanged.connect(pushFront);
        front.frameGeometryChanged.connect(pushFront);
    }
}

function onActivated(window) {
    follow(window);
    pushFront();
}

// A window that goes is heard no more.
function onRemoved(window) {
    if (window !== front) return;
    front = null;
    pushFront();
}

var activated = workspace.windowActivated || workspace.clientActivated;
var removed = workspace.windowRemoved || workspace.clientRemoved;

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
                 if (listener.front) {
                     activated.disconnect(onActivated);
                     removed.disconnect(onRemoved);
                     follow(null);
                 }
                 callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", listener.plugin);
             });
});

workspace.cursorPosChanged.connect(onMoved);
workspace.virtualScreenGeometryChanged.connect(onMoved);
push();
if (listener.front) {
    activated.connect(onActivated);
    removed.connect(onRemoved);
    onActivated(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
}
