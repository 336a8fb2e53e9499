/*
 * Starts a headless X server and child programs, then observes and drives them over an X
 * connection. The server's constructor hands back a display name, which connections open and
 * children receive through their environment. Xlib keeps its own request queue, so calls that
 * change something end in XSync: the server has handled the request before the test goes on,
 * though other programs may still have to react. Waiting is done by polling, both for child exits
 * and for the conditions tests pass in. The error handler installed by a connection covers the
 * whole process, and queries on vanished windows then come back as empty, false or null results.
 */
#include "X11Harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace x11h {

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout, std::chrono::milliseconds interval)
{
    // The steady clock keeps the deadline right when the wall clock is changed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(interval);
    }
    // With a zero timeout the loop body never runs, so this is then the only try. Since cond can
    // run many times, its side effects must bear repeating.
    return cond();
}

namespace {

// Call it straight after the failed call, before anything else can overwrite errno.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The child side of a fork: never returns.
[[noreturn]] void execChild(const std::vector<std::string>& argv, char** envp)
{
    // A test that crashes must not leave servers and programs behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // These pointers lead into argv's own strings, which must stay alive until exec replaces the
    // process image. The list ends with a null pointer, as exec requires.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The program is looked up through the caller's PATH, so a PATH given in envp reaches the
    // program but does not change which one is found.
    execvpe(args[0], args.data(), envp);
    // Reached only when exec failed; the parent sees exit code 127. _exit skips the exit handlers
    // and the stdio buffers inherited from the test program, which would otherwise run or be
    // written twice.
    _exit(127);
}

// Reads from offset 0 with pread, which leaves the file offset alone. Parent and child share that
// offset after the fork, so a plain read would move the place where the child writes next.
std::string readAll(int fd)
{
    std::string s;
    if (fd < 0)
        return s;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        s.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return s;
}

// Folds a wait status into one number as shells do: exit(3) gives 3, and an end by SIGTERM (15)
// gives 128 + 15 = 143.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------

Xvfb::Xvfb(int width, int height, int depth, std::chrono::milliseconds timeout)
{
    // The pipe is made without close-on-exec because Xvfb must inherit the write end: its number
    // is passed as the -displayfd argument.
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                        "-nolisten", "tcp", "-noreset"};
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execChild(argv, environ);
    }
    // The parent must drop its copy of the write end. Otherwise an Xvfb that dies early would not
    // cause end-of-file, and the loop below would wait for the full timeout.
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The time left is worked out anew for each byte, so the timeout bounds the whole wait and
        // not each poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        // The number ends at the newline: "7\n" makes number "7" and the name ":7". End-of-file
        // stops the loop too, and leaves number empty if Xvfb wrote nothing.
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child is killed and reaped
        // here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
}

Xvfb::~Xvfb()
{
    if (pid_ > 0) {
        // SIGTERM lets the server remove its socket and lock file. The WNOHANG poll also reaps it;
        // SIGKILL follows only if it is still there after 5 seconds.
        kill(pid_, SIGTERM);
        if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

// ---------------------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv, const Env& env)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Splits at the first '=', so a value may hold more of them: "A=b=c" becomes A with "b=c".
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    std::vector<std::string> flat;
    for (const auto& [k, v] : vars)
        flat.push_back(k + "=" + v);
    // envp points into the strings of flat, so flat must not change or go away before the fork.
    // All of this is built beforehand, which leaves the child little to do between fork and exec.
    std::vector<char*> envp;
    for (auto& s : flat)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // Files in memory, unlike pipes, never block a child whose output nobody reads, and they stay
    // readable after it ends. Close-on-exec applies to these descriptors only: the copies dup2
    // makes as 1 and 2 survive the exec.
    outFd_ = memfd_create("stdout", MFD_CLOEXEC);
    errFd_ = memfd_create("stderr", MFD_CLOEXEC);
    if (outFd_ < 0 || errFd_ < 0)
        fail("memfd_create");
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outFd_, 1);
        dup2(errFd_, 2);
        execChild(argv, envp.data());
    }
}

Process::~Process()
{
    // Running also reaps a child that has already ended. One that still runs is killed, and Wait
    // then collects it so that no zombie stays behind.
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5s);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

bool Process::Running()
{
    // A pid can be waited for once, and the system may reuse it afterwards. The stored status
    // therefore answers every later call without touching the pid again.
    if (status_ || pid_ <= 0)
        return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = exitCodeOf(st);
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    // The result of WaitFor is not needed: Running fills status_ when the child ends, and at a
    // timeout it is still nullopt. Later calls return the stored code at once.
    WaitFor([&] { return !Running(); }, timeout, 5ms);
    return status_;
}

void Process::Signal(int sig)
{
    // The check reaps a finished child first, so a signal is never sent to a pid that has already
    // been collected.
    if (Running())
        kill(pid_, sig);
}

std::string Process::Stdout() const { return readAll(outFd_); }
std::string Process::Stderr() const { return readAll(errFd_); }

// ---------------------------------------------------------------------------

int Mask::Count() const
{
    // Set stores nothing but 1, so the sum of the bytes is the number of set pixels.
    int n = 0;
    for (auto b : bits)
        n += b;
    return n;
}

Rect Mask::Bounds() const
{
    // The edges start inside out and each set pixel widens them; right and bottom are exclusive.
    // In an area {10, 10, 4, 4} with only (12, 11) set, x runs from 12 to 13 and y from 11 to 12,
    // giving {12, 11, 1, 1}. With no pixel set, x0 stays 14 and x1 stays 10, which the check below
    // turns into an empty rectangle.
    int x0 = area.Right(), y0 = area.Bottom(), x1 = area.x, y1 = area.y;
    for (int y = area.y; y < area.Bottom(); ++y)
        for (int x = area.x; x < area.Right(); ++x)
            if (At(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    if (x1 <= x0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Set ignores pixels outside area, so rectangles are clipped to it, and overlapping ones mark a
// pixel just once. With dx = 100, a rectangle starting at x = 5 is drawn from x = 105.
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
    if (!dpy_)
        throw std::runtime_error("cannot open display " + name);
    // A window that vanishes while a test looks at it is normal; Xlib's default
    // handler would end the test program instead.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
}

Display::~Display()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

WindowId Display::Root() const { return DefaultRootWindow(dpy_); }

Rect Display::ScreenRect() const
{
    return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// False keeps events that have already arrived in the queue.
void Display::Sync() { XSync(dpy_, False); }

// False creates the atom when the server does not know the name yet, so asking for an unused
// property still sends a valid id.
unsigned long Display::atom(const std::string& name) { return XInternAtom(dpy_, name.c_str(), False); }

WindowId Display::CreateWindow(Rect r, std::uint32_t rgb, const std::string& title)
{
    XSetWindowAttributes a{};
    a.background_pixel = rgb;  // a 24-bit TrueColor visual: the pixel is the colour
    a.override_redirect = False;
    Window w = XCreateWindow(dpy_, Root(), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &a);
    XStoreName(dpy_, w, title.c_str());
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
}

void Display::Raise(WindowId w)
{
    XRaiseWindow(dpy_, w);
    XSync(dpy_, False);
}

void Display::DestroyWindow(WindowId w)
{
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

std::vector<WindowId> Display::TopLevels()
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    std::vector<WindowId> out;
    // The server lists children in stacking order, lowest first, and the copy keeps that order.
    if (XQueryTree(dpy_, Root(), &root, &parent, &children, &n)) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

std::vector<WindowId> Display::FindAll(const std::function<bool(WindowId)>& pred)
{
    std::vector<WindowId> found;
    // Visits a window before its descendants; the root itself is not offered to pred. A window
    // that vanished during the walk fails the query, and only its branch is skipped.
    std::function<void(Window)> walk = [&](Window w) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &root, &parent, &children, &n))
            return;
        std::vector<Window> kids(children, children + n);
        if (children)
            XFree(children);
        for (Window k : kids) {
            if (pred(k))
                found.push_back(k);
            walk(k);
        }
    };
    walk(Root());
    return found;
}

WindowId Display::FindByTitle(const std::string& title)
{
    auto all = FindAll([&](WindowId w) { return Title(w) == title; });
    return all.empty() ? 0 : all.front();
}

std::string Display::Title(WindowId w)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string s;
    // The length counts 32-bit units, so up to 4096 bytes of title are read. A missing or empty
    // _NET_WM_NAME falls through to the older WM_NAME below.
    if (XGetWindowProperty(dpy_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        s.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        if (!s.empty())
            return s;
    }
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

std::string Display::WmClassName(WindowId w)
{
    XClassHint hint{};
    std::string s;
    if (XGetClassHint(dpy_, w, &hint)) {
        if (hint.res_name)
            s = hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return s;
}

bool Display::HasProperty(WindowId w, const std::string& name)
{
    Atom type = 0;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // Asks for zero bytes of any type, since only the type matters: the server reports type 0 for
    // a property that does not exist. A failed request leaves the initial 0, which also reads as
    // absent.
    XGetWindowProperty(dpy_, w, atom(name), 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data)
        XFree(data);
    return type != 0;
}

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
        // Xlib returns 32-bit property items as an array of longs, whatever the size of a long, so
        // they can be read as Atom. A property of another type yields no items and an empty list.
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

std::optional<bool> Display::WmInputHint(WindowId w)
{
    XWMHints* h = XGetWMHints(dpy_, w);
    if (!h)
        return std::nullopt;
    std::optional<bool> r;
    // Hints can be present without the input field; its flag tells, and without it the result
    // stays nullopt.
    if (h->flags & InputHint)
        r = h->input != False;
    XFree(h);
    return r;
}

std::optional<Rect> Display::Geometry(WindowId w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a))
        return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The window's own x and y are relative to its parent, which may be a window manager's frame,
    // so its inner corner is translated to the root. The border lies outside that corner: an inner
    // 200x100 at (100, 50) with border 2 gives {98, 48, 204, 104}.
    XTranslateCoordinates(dpy_, w, Root(), 0, 0, &x, &y, &child);
    return Rect{x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

bool Display::Viewable(WindowId w)
{
    XWindowAttributes a;
    // IsViewable needs the window and its ancestors mapped; a mapped window inside an unmapped
    // frame gives false.
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

bool Display::IsOverrideRedirect(WindowId w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.override_redirect;
}

std::vector<Rect> Display::ShapeRects(WindowId w, ShapeKind kind)
{
    int count = 0, ordering = 0;
    // A null result leaves count at 0, so a window that is gone looks the same as one with an
    // empty shape.
    XRectangle* r = XShapeGetRectangles(dpy_, w, kind == ShapeKind::Bounding ? ShapeBounding : ShapeInput, &count,
                                        &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i)
        out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
    if (r)
        XFree(r);
    return out;
}

Image Display::Grab(Rect area)
{
    Image img{area, std::vector<std::uint32_t>(static_cast<std::size_t>(area.w) * area.h)};
    // Reads the root with the windows shown on it. The area must lie within the screen, or the
    // server refuses the request and this throws.
    XImage* x = XGetImage(dpy_, Root(), area.x, area.y, static_cast<unsigned>(area.w), static_cast<unsigned>(area.h),
                          AllPlanes, ZPixmap);
    if (!x)
        throw std::runtime_error("XGetImage failed");
    // Rows follow each other from the area's top left corner, the layout Image::At counts on. The
    // mask keeps the 24 colour bits.
    for (int y = 0; y < area.h; ++y)
        for (int xx = 0; xx < area.w; ++xx)
            img.pixels[y * area.w + xx] = static_cast<std::uint32_t>(XGetPixel(x, xx, y) & 0xFFFFFF);
    XDestroyImage(x);
    return img;
}

void Display::GrabServer()
{
    // Other clients stall until UngrabServer, the program under test included, so do not wait for
    // a reaction from it in between.
    XGrabServer(dpy_);
    XSync(dpy_, False);
}

void Display::UngrabServer()
{
    XUngrabServer(dpy_);
    XSync(dpy_, False);
}

void Display::MovePointer(int x, int y)
{
    // Screen -1 means the one the pointer is on. The last argument is a delay, and CurrentTime is
    // 0: move at once.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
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

void Display::Click(int button)
{
    // The button acts wherever the pointer is, so move it there first.
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), False, CurrentTime);
    XSync(dpy_, False);
}

void Display::Key(const std::string& keysym)
{
    // Only the key itself is pressed, without modifiers, and it goes to the window with the focus.
    // An unknown name or a keysym missing from the keyboard map gives code 0 and throws.
    KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym.c_str()));
    if (!code)
        throw std::runtime_error("no key for " + keysym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

void Display::Focus(WindowId w)
{
    // If w later becomes unviewable, the focus goes back to the window under the pointer. The
    // server rejects a window that is not viewable yet, and the error handler swallows that, so
    // wait for Viewable first.
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

}  // namespace x11h
