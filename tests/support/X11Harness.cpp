/*
 * Starts X servers for tests, and inspects and drives them as an Xlib client. An Xvfb object
 * launches its server through Process, learns the display number over a pipe and keeps the name
 * with which a Display then connects. The searches by title are built on FindAll, and ScreenShape
 * joins a window's geometry and shape into a mask in screen coordinates. Windows of other programs
 * may vanish between two requests, so X errors are swallowed and a failed look at a window mostly
 * comes back as an empty, zero or false answer.
 */
#include "tests/support/X11Harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/WaitFor.h"

namespace x11h {

Xvfb::Xvfb(int width, int height, int depth, std::chrono::milliseconds timeout)
    : Xvfb({"Xvfb", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)},
           {}, timeout)
{}

// Xephyr is a server whose screen is a window on another one; DISPLAY names the host it opens that
// window on, so the host must outlive it.
std::unique_ptr<Xvfb> Xvfb::Nested(const Xvfb& host, int width, int height, std::chrono::milliseconds timeout)
{
    return std::unique_ptr<Xvfb>(new Xvfb({"Xephyr", "-screen", std::to_string(width) + "x" + std::to_string(height),
                                           "-resizeable"},
                                          {{"DISPLAY", host.Name()}}, timeout));
}

// Both kinds of server start here: the caller gives the program and its screen, and this adds the
// options for handing over the display number. It returns only once that number has come, and
// throws when none does.
Xvfb::Xvfb(std::vector<std::string> argv, const Process::Env& env, std::chrono::milliseconds timeout)
{
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Only the write end goes to the server.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    for (const char* arg : {"-displayfd", "", "-nolisten", "tcp", "-noreset"})
        argv.emplace_back(arg);
    // Five arguments were just appended, so the fourth from the end is the placeholder after
    // -displayfd. It becomes the number of the pipe's write end, which the child inherits.
    argv[argv.size() - 4] = std::to_string(fds[1]);
    server_ = std::make_unique<Process>(argv, env);
    // With the parent's copy closed, a server that dies early ends the pipe and read returns 0 at
    // once; otherwise the loop would sit out the whole timeout.
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    // One deadline covers the whole number, not each byte: the time left is worked out anew before
    // every poll.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // The server's own error output goes into the message, since it usually tells why the start
    // failed.
    if (number.empty()) throw std::runtime_error(argv[0] + " did not start: " + server_->Stderr());
    name_ = ":" + number;
}

Xvfb::~Xvfb()
{
    // A polite end first; the process kills what is left.
    server_->Signal(SIGTERM);
    server_->Wait(5s);
}

// ---------------------------------------------------------------------------

int Mask::Count() const
{
    int n = 0;
    for (auto b : bits)
        n += b;
    return n;
}

// The smallest rectangle round the set pixels. The corners start inside out, so a mask with
// nothing set keeps x1 <= x0 and gives an empty Rect. The right and bottom edges are exclusive: a
// single pixel at (5, 7) gives {5, 7, 1, 1}.
Rect Mask::Bounds() const
{
    int x0 = area.Right(), y0 = area.Bottom(), x1 = area.x, y1 = area.y;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            if (At(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    if (x1 <= x0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Draws the union of the rectangles, each moved by dx, dy. A rectangle at (2, 3) with an offset of
// (100, 50) starts at (102, 53) in the mask.
Mask MaskOf(const std::vector<Rect>& rects, Rect area, int dx, int dy)
{
    Mask m(area);
    for (const auto& r : rects)
        for (int y = r.y; y < r.Bottom(); ++y)
            for (int x = r.x; x < r.Right(); ++x)
                m.Set(x + dx, y + dy);
    return m;
}

// ---------------------------------------------------------------------------

Display::Display(const std::string& name)
{
    dpy_ = XOpenDisplay(name.c_str());
    if (!dpy_) throw std::runtime_error("cannot open display " + name);
    // A window that vanishes while a test looks at it is normal; Xlib's default
    // handler would end the test program instead.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    // A lost connection: Xlib's own handlers print it and end the program.
    // Here it is printed, and every later request on it fails.
    XSetIOErrorHandler([](::Display* d) {
        std::fprintf(stderr, "lost the connection to the X server %s\n", DisplayString(d));
        return 0;
    });
    // Xlib would end the program after the handler above; this one returns instead and notes the
    // loss for Describe. Xlib keeps the pointer to this object, which must therefore stay at its
    // address while connected.
    XSetIOErrorExitHandler(
        dpy_, [](::Display*, void* self) { static_cast<Display*>(self)->lost_ = true; }, this);
}

Display::~Display()
{
    if (dpy_) XCloseDisplay(dpy_);
}

WindowId Display::Root() const { return DefaultRootWindow(dpy_); }

Rect Display::ScreenRect() const
{
    return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// A round trip: on return the server has processed the requests made so far, and events stay
// queued. Methods that change something end the same way, so their requests have taken effect on
// the server, though another client, such as a window manager, may still have to react.
void Display::Sync() { XSync(dpy_, False); }

unsigned long Display::atom(const std::string& name) { return XInternAtom(dpy_, name.c_str(), False); }

// Returns once the server has the request to map the window. Without overrideRedirect a window
// manager may take that request over and map the window later, so use WaitForWindow where it must
// be visible.
WindowId Display::CreateWindow(Rect r, std::uint32_t rgb, const std::string& title, const std::string& windowType,
                               bool overrideRedirect)
{
    XSetWindowAttributes a{};
    a.background_pixel = rgb;  // on a 24-bit TrueColor visual the pixel is the colour
    a.override_redirect = overrideRedirect ? True : False;
    Window w = XCreateWindow(dpy_, Root(), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    // The title serves as both parts of WM_CLASS, so WmClassName finds it too.
    XClassHint hint{const_cast<char*>(title.c_str()), const_cast<char*>(title.c_str())};
    XSetClassHint(dpy_, w, &hint);
    XStoreName(dpy_, w, title.c_str());
    if (!windowType.empty()) {
        const Atom type = XInternAtom(dpy_, windowType.c_str(), False);
        XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
    }
    // Mapped last, so that a window manager finds the class, title and type in place when it first
    // handles the window.
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
}

void Display::Raise(WindowId w)
{
    XRaiseWindow(dpy_, w);
    XSync(dpy_, False);
}

// Replacing a property sends PropertyNotify to the clients that watch the root even when the value
// stays the same. Each call thus causes an event without changing anything on the screen.
void Display::TouchRoot()
{
    const unsigned char none = 0;
    XChangeProperty(dpy_, Root(), atom("_MIAULET_TEST_TOUCH"), XA_CARDINAL, 8, PropModeReplace, &none, 1);
    XSync(dpy_, False);
}

void Display::DestroyWindow(WindowId w)
{
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

// The root's children in stacking order, lowest first. Under a window manager that reparents, a
// managed window appears here as its frame; FrameOf leads from the window to that entry.
std::vector<WindowId> Display::TopLevels()
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<WindowId> out;
    if (XQueryTree(dpy_, Root(), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

WindowId Display::SelectionOwner(const std::string& selection) { return XGetSelectionOwner(dpy_, atom(selection)); }

// Climbs until the parent is the root: for a client inside a decoration inside a frame, it returns
// the frame. A window without a frame is its own answer, and if one vanishes on the way the last
// one reached is returned.
WindowId Display::FrameOf(WindowId w)
{
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

// Walks the whole tree below the root depth first: a window is tested before its children, and
// siblings from the lowest up. The root itself is not tested. A window that vanishes during the
// walk just ends its branch.
std::vector<WindowId> Display::FindAll(const std::function<bool(WindowId)>& pred)
{
    std::vector<WindowId> found;
    std::function<void(Window)> walk = [&](Window w) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
        std::vector<Window> kids(children, children + n);
        if (children) XFree(children);
        for (Window k : kids) {
            if (pred(k)) found.push_back(k);
            walk(k);
        }
    };
    walk(Root());
    return found;
}

// Takes the first match in FindAll's order, mapped or not; 0 when there is none.
WindowId Display::FindByTitle(const std::string& title)
{
    auto all = FindAll([&](WindowId w) { return Title(w) == title; });
    return all.empty() ? 0 : all.front();
}

WindowId Display::WaitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds interval)
{
    WindowId found = 0;
    // Each poll overwrites found, so after a timeout it holds the 0 of the last try.
    WaitFor(
        [&] {
            auto all = FindAll([&](WindowId w) { return Title(w) == title && Viewable(w); });
            found = all.empty() ? 0 : all.front();
            return found != 0;
        },
        timeout, interval);
    return found;
}

bool Display::WaitForNoWindow(const std::string& title, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds interval)
{
    // An unmapped window counts as gone, and a title that was not there to begin with succeeds at
    // the first try.
    return WaitFor([&] { return FindAll([&](WindowId w) { return Title(w) == title && Viewable(w); }).empty(); },
                   timeout, interval);
}

std::string Display::Title(WindowId w)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string s;
    // The length counts 32-bit units, so up to 4096 bytes are read. A missing or empty
    // _NET_WM_NAME falls through to the older WM_NAME below.
    if (XGetWindowProperty(dpy_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        s.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        if (!s.empty()) return s;
    }
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

// Returns the first string of WM_CLASS, the instance name, not the class in res_class. Xlib
// allocates the two separately, so both are freed.
std::string Display::WmClassName(WindowId w)
{
    XClassHint hint{};
    std::string s;
    if (XGetClassHint(dpy_, w, &hint)) {
        if (hint.res_name) s = hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return s;
}

// Asks for zero bytes, as only the type matters: it stays 0 when the property or the window is
// missing. A property that exists but is empty counts as present.
bool Display::HasProperty(WindowId w, const std::string& name)
{
    Atom type = 0;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy_, w, atom(name), 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type != 0;
}

std::vector<unsigned long> Display::Numbers(WindowId w, const std::string& property)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy_, w, atom(property), 0, 1024, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (format == 32) {
            // Xlib hands format-32 items out as longs, sign-extended where longs are wider.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            // With 64-bit longs a stored 0xFFFFFFFF arrives with all 64 bits set; the mask brings
            // it back to 4294967295.
            for (unsigned long i = 0; i < n; ++i)
                out.push_back(values[i] & 0xFFFFFFFFul);
        }
        XFree(data);
    }
    return out;
}

// Names in the property's own order. A property of another type than ATOM yields nothing, as does
// a missing one.
std::vector<std::string> Display::AtomList(WindowId w, const std::string& property)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(dpy_, w, atom(property), 0, 1024, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char* nm = XGetAtomName(dpy_, atoms[i]);
            if (nm) {
                out.emplace_back(nm);
                XFree(nm);
            }
        }
        XFree(data);
    }
    return out;
}

// No WM_HINTS at all and hints without the input flag both give nullopt, so a window that says
// nothing differs from one that says false.
std::optional<bool> Display::WmInputHint(WindowId w)
{
    XWMHints* h = XGetWMHints(dpy_, w);
    if (!h) return std::nullopt;
    std::optional<bool> r;
    if (h->flags & InputHint) r = h->input != False;
    XFree(h);
    return r;
}

std::optional<Rect> Display::Geometry(WindowId w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy_, w, Root(), 0, 0, &x, &y, &child);
    // The translated point is the corner inside the border, so the border is taken off the
    // position and added twice to the size: 100x50 with a border of 2 and its inside at (12, 22)
    // gives {10, 20, 104, 54}.
    return Rect{x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// IsViewable needs every ancestor mapped too, so a window in an unmapped frame fails. A window
// wholly covered by others still passes.
bool Display::Viewable(WindowId w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

std::string Display::Describe()
{
    // Without this a lost connection would look like a screen with no windows.
    if (lost_) return "the connection to the X server was lost\n";
    std::string out;
    for (WindowId w : FindAll([](WindowId) { return true; })) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, w, &a)) continue;
        const char* state = a.map_state == IsViewable ? "viewable"
            : a.map_state == IsUnmapped               ? "unmapped"
                                                      : "unviewable";
        char line[256];
        // A long title is cut with the rest of its line at 255 characters. The position is
        // relative to the parent, unlike Geometry's, and carries its sign, as in 300x200+10-5.
        std::snprintf(line, sizeof line, "0x%lx \"%s\" %s%s %dx%d%+d%+d", w, Title(w).c_str(), state,
                      a.override_redirect ? " override-redirect" : "", a.width, a.height, a.x, a.y);
        out += line;
        for (unsigned long d : Numbers(w, "_NET_WM_DESKTOP"))
            out += " desktop " + std::to_string(static_cast<long>(d));
        out += '\n';
    }
    return out;
}

bool Display::IsOverrideRedirect(WindowId w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.override_redirect;
}

// X lets only one client at a time select SubstructureRedirect on the root, and window managers do
// so. all_event_masks joins the selections of all clients, so another program's shows here.
bool Display::WindowManagerRuns()
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, Root(), &a) && (a.all_event_masks & SubstructureRedirectMask);
}

// The rectangles are relative to the window. An unshaped window gives one that covers it all; an
// empty input shape gives none, which means the pointer passes through.
std::vector<Rect> Display::ShapeRects(WindowId w, ShapeKind kind)
{
    int count = 0, ordering = 0;
    XRectangle* r =
        XShapeGetRectangles(dpy_, w, kind == ShapeKind::Bounding ? ShapeBounding : ShapeInput, &count, &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i)
        out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
    if (r) XFree(r);
    return out;
}

Mask Display::ScreenShape(WindowId w, ShapeKind kind, Rect area)
{
    const auto g = Geometry(w);
    // A window that is gone or not viewable shows nothing, whatever its shape says, hence the
    // empty mask.
    if (!g || !Viewable(w)) return Mask(area);
    return MaskOf(ShapeRects(w, kind), area, g->x, g->y);
}

// Reads the root with the windows shown on it. The area must lie wholly on the screen; otherwise
// the server refuses, the error handler swallows the error and the null image leads to the throw.
Image Display::Grab(Rect area)
{
    Image img{area, std::vector<std::uint32_t>(static_cast<std::size_t>(area.w) * area.h)};
    XImage* x = XGetImage(dpy_, Root(), area.x, area.y, static_cast<unsigned>(area.w), static_cast<unsigned>(area.h),
                          AllPlanes, ZPixmap);
    if (!x) throw std::runtime_error("XGetImage failed");
    for (int y = 0; y < area.h; ++y)
        for (int xx = 0; xx < area.w; ++xx)
            img.pixels[y * area.w + xx] = static_cast<std::uint32_t>(XGetPixel(x, xx, y) & 0xFFFFFF);
    XDestroyImage(x);
    return img;
}

// Until UngrabServer the requests of other clients wait, so several looks in a row see one
// unchanging state. Do not wait for another program in between: it cannot get anything done on
// this server.
void Display::GrabServer()
{
    XGrabServer(dpy_);
    XSync(dpy_, False);
}

void Display::UngrabServer()
{
    XUngrabServer(dpy_);
    XSync(dpy_, False);
}

// Goes through the XTEST extension, as if a device had moved; -1 means the screen the pointer is
// on. WarpPointer instead asks the server to place the pointer.
void Display::MovePointer(int x, int y)
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void Display::WarpPointer(int x, int y)
{
    XWarpPointer(dpy_, None, Root(), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
}

std::pair<int, int> Display::PointerPos()
{
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, Root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// The child is the root's direct one, so a managed window may be reported as its frame. It is 0
// over the bare root.
WindowId Display::TopLevelUnderPointer()
{
    Window root = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, Root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
}

// The press lands wherever the pointer is, so move it there first.
void Display::Click(int button)
{
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
    XSync(dpy_, False);
}

// Presses the key that carries the keysym, without adding Shift: where "a" and "A" share a key,
// both type "a". Modifiers go through the overload below.
void Display::Key(const std::string& keysym)
{
    KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym.c_str()));
    if (!code) throw std::runtime_error("no key for " + keysym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

void Display::Key(const std::string& keysym, const std::vector<std::string>& held)
{
    std::vector<KeyCode> codes;
    // All the held names are looked up before the first press, so an unknown one among them throws
    // with no key down.
    for (const std::string& name : held) {
        const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(name.c_str()));
        if (!code) throw std::runtime_error("no key for " + name);
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    Key(keysym);
    // Released in reverse: Control_L and Shift_L held for "q" go down in that order, then q is
    // typed, then Shift_L and Control_L come up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
    XSync(dpy_, False);
}

// Sets the focus directly, without asking a window manager. The window must be viewable; otherwise
// the server refuses, and the swallowed error leaves the focus where it was.
void Display::Focus(WindowId w)
{
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

WindowId Display::FocusWindow()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // No focus and focus that follows the pointer both come back as 0, since neither names a
    // window.
    return focus == PointerRoot ? 0 : focus;
}

// Asks the program to close the window, as a title bar's button does; the program may ask back or
// refuse. DestroyWindow gives it no such choice.
void Display::SendDeleteWindow(WindowId w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

// Only a request to the window manager, so without one nothing happens; poll Minimised for the
// result.
void Display::Minimise(WindowId w)
{
    XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

// WM_STATE is written by the window manager and its first number is the state. A window without
// the property counts as not minimised.
bool Display::Minimised(WindowId w)
{
    constexpr unsigned long Iconic = 3;
    const auto state = Numbers(w, "WM_STATE");
    return !state.empty() && state.front() == Iconic;
}

std::optional<std::string> Display::SelectionText(const std::string& selection, std::chrono::milliseconds timeout)
{
    if (XGetSelectionOwner(dpy_, atom(selection)) == None) return std::nullopt;
    // The owner answers by writing the text into a property of a window of ours.
    const Window requestor = XCreateSimpleWindow(dpy_, Root(), -10, -10, 1, 1, 0, 0, 0);
    const Atom target = atom("UTF8_STRING"), property = atom("MIAULET_TEST_SELECTION");
    XConvertSelection(dpy_, atom(selection), target, property, requestor, CurrentTime);
    XFlush(dpy_);
    std::optional<std::string> text;
    XEvent e{};
    // Only the answer to this window is taken from the queue; other events stay. An owner that
    // cannot supply UTF-8 text answers with the property None.
    const bool answered =
        WaitFor([&] { return XCheckTypedWindowEvent(dpy_, requestor, SelectionNotify, &e) == True; }, timeout);
    if (answered && e.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        // Reads up to 65536 units of 4 bytes, 262144 bytes in all, and deletes the property once
        // it is read to the end.
        if (XGetWindowProperty(dpy_, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            // An owner that answers with an empty text gives an empty string, which stays distinct
            // from nullopt for no owner, no answer in time or another type.
            if (type == target && format == 8) text.emplace(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
    }
    XDestroyWindow(dpy_, requestor);
    XSync(dpy_, False);
    return text;
}

}  // namespace x11h
