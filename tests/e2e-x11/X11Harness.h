#pragma once
// A small toolkit for end-to-end tests against a real X server: a private Xvfb,
// child processes with captured stderr and exit codes, window lookup, window
// geometry and X shapes, root-window pixels, and XTest pointer and key input.
// Xlib stays out of this header; windows are plain X ids.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace x11h {

using namespace std::chrono_literals;
using WindowId = unsigned long;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Polls cond until it holds or timeout passes; true when it held. The condition
// is tried once more at the deadline, so a slow poll never loses a late success.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval = 10ms);

// A private X server on a free display number (Xvfb -displayfd), torn down with
// the object. Throws std::runtime_error when it does not come up in time.
class Xvfb {
public:
    Xvfb(int width, int height, int depth = 24, std::chrono::milliseconds timeout = 10s);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& Name() const { return name_; }  // e.g. ":7"
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A child process (found through PATH) with the parent's environment plus the
// given changes (nullopt removes a variable). Its stdout and stderr go to
// in-memory files that can be read at any time. The destructor kills it.
class Process {
public:
    using Env = std::map<std::string, std::optional<std::string>>;
    explicit Process(const std::vector<std::string>& argv, const Env& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit code (128 + signal number when a signal ended it), or nullopt
    // when it still runs at the deadline.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Signal(int sig);
    std::string Stdout() const;
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::optional<int> status_;
};

// Pixels as 0xRRGGBB.
struct Image {
    Rect area;  // root coordinates
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int rootX, int rootY) const { return pixels[(rootY - area.y) * area.w + (rootX - area.x)]; }
};

// One bit per pixel of an area, for comparing X shapes with expected pictures.
struct Mask {
    Rect area;
    std::vector<std::uint8_t> bits;
    explicit Mask(Rect a) : area(a), bits(static_cast<std::size_t>(a.w) * a.h) {}
    bool At(int x, int y) const { return area.Contains(x, y) && bits[(y - area.y) * area.w + (x - area.x)]; }
    void Set(int x, int y) {
        if (area.Contains(x, y))
            bits[(y - area.y) * area.w + (x - area.x)] = 1;
    }
    int Count() const;
    // The smallest rectangle holding every set bit (empty when none).
    Rect Bounds() const;
    friend bool operator==(const Mask&, const Mask&) = default;
};
// rects offset by (dx, dy), rendered into a mask of area.
Mask MaskOf(const std::vector<Rect>& rects, Rect area, int dx = 0, int dy = 0);

enum class ShapeKind { Bounding, Input };

// A connection to an X server. Every call flushes its requests.
class Display {
public:
    explicit Display(const std::string& name);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    _XDisplay* Raw() const { return dpy_; }
    WindowId Root() const;
    Rect ScreenRect() const;
    void Sync();

    // A plain mapped window filled with one colour, managed by no one: the
    // "desktop" of a test.
    WindowId CreateWindow(Rect r, std::uint32_t rgb, const std::string& title);
    void Raise(WindowId w);
    void DestroyWindow(WindowId w);

    // Children of the root, bottom to top.
    std::vector<WindowId> TopLevels();
    // Every window of the tree below the root (depth first) that satisfies pred.
    std::vector<WindowId> FindAll(const std::function<bool(WindowId)>& pred);
    // The first window whose _NET_WM_NAME or WM_NAME is title; 0 when none.
    WindowId FindByTitle(const std::string& title);
    std::string Title(WindowId w);
    std::string WmClassName(WindowId w);  // the instance part of WM_CLASS
    bool HasProperty(WindowId w, const std::string& name);
    // The atom names held by an ATOM-typed property such as _NET_WM_STATE.
    std::vector<std::string> AtomList(WindowId w, const std::string& property);
    // WM_HINTS input field; nullopt when the window sets no input hint.
    std::optional<bool> WmInputHint(WindowId w);
    // Root coordinates of the window's outer rectangle; nullopt once it is gone.
    std::optional<Rect> Geometry(WindowId w);
    bool Viewable(WindowId w);
    bool IsOverrideRedirect(WindowId w);
    // The shape's rectangles, relative to the window's origin.
    std::vector<Rect> ShapeRects(WindowId w, ShapeKind kind);

    Image Grab(Rect rootArea);
    // While grabbed, no other client's requests run: shape and pixels can be
    // read as one consistent picture.
    void GrabServer();
    void UngrabServer();

    void MovePointer(int x, int y);
    std::pair<int, int> PointerPos();
    void Click(int button);  // press and release
    // A key by its keysym name ("s", "Return", "End", "Tab", "Escape").
    void Key(const std::string& keysym);
    void Focus(WindowId w);

private:
    unsigned long atom(const std::string& name);
    _XDisplay* dpy_ = nullptr;
};

}  // namespace x11h
