#pragma once
// A small toolkit for end-to-end tests against a real X server: a private Xvfb,
// window lookup, window geometry and X shapes, root-window pixels, selections,
// and XTest pointer and key input. Xlib stays out of this header; windows are
// plain X ids.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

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

// A private X server on a free display number (Xvfb -displayfd), torn down with
// the object. Throws std::runtime_error when it does not come up in time.
class Xvfb {
public:
    Xvfb(int width, int height, int depth = 24, std::chrono::milliseconds timeout = 10s);
    // A resizeable Xephyr shown on host: its size changes through RandR
    // (xrandr -s), which its clients hear of as a real screen change.
    static std::unique_ptr<Xvfb> Nested(const Xvfb& host, int width, int height,
                                        std::chrono::milliseconds timeout = 10s);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& Name() const { return name_; }  // e.g. ":7"
    pid_t Pid() const { return server_->Pid(); }

private:
    // Any server that writes its display number to -displayfd.
    Xvfb(std::vector<std::string> argv, const Process::Env& env, std::chrono::milliseconds timeout);
    std::unique_ptr<Process> server_;
    std::string name_;
};

// Pixels as 0xRRGGBB (on a 24-bit display; as the server's pixel values on others).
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
    void Set(int x, int y)
    {
        if (area.Contains(x, y)) bits[(y - area.y) * area.w + (x - area.x)] = 1;
    }
    int Count() const;
    // The smallest rectangle holding every set bit (empty when none).
    Rect Bounds() const;
    friend bool operator==(const Mask&, const Mask&) = default;
};
// rects offset by (dx, dy), rendered into a mask of area.
Mask MaskOf(const std::vector<Rect>& rects, Rect area, int dx = 0, int dy = 0);

enum class ShapeKind { Bounding, Input };

// A connection to an X server. Every call flushes its requests. A server that
// goes away fails the calls that follow instead of ending the test program, so
// the test still reports what it saw and removes what it made.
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

    // A plain mapped window filled with one colour (a pixel value, 0xRRGGBB on a
    // 24-bit display), managed by no one: the "desktop" of a test.
    // A plain window; windowType, when given, is its _NET_WM_WINDOW_TYPE (e.g.
    // "_NET_WM_WINDOW_TYPE_DESKTOP", which a window manager keeps undecorated and below).
    // overrideRedirect: a window no window manager takes in.
    WindowId CreateWindow(Rect r, std::uint32_t rgb, const std::string& title, const std::string& windowType = "",
                          bool overrideRedirect = false);
    void Raise(WindowId w);
    // Changes a property of the root window that no one reads: an event for
    // every client that listens to the root's properties, a window manager first.
    void TouchRoot();
    void DestroyWindow(WindowId w);

    // Children of the root, bottom to top.
    std::vector<WindowId> TopLevels();
    // The window that owns a selection (e.g. "_NET_WM_CM_S0"), or 0.
    WindowId SelectionOwner(const std::string& selection);
    // The root's child that holds w: a window manager's frame around it, or w.
    WindowId FrameOf(WindowId w);
    // Every window of the tree below the root (depth first) that satisfies pred.
    std::vector<WindowId> FindAll(const std::function<bool(WindowId)>& pred);
    // The first window whose _NET_WM_NAME or WM_NAME is title; 0 when none.
    WindowId FindByTitle(const std::string& title);
    // The first viewable window titled title, once there is one; 0 when none
    // came within the timeout.
    WindowId WaitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds interval = 10ms);
    // True once no window titled title is viewable.
    bool WaitForNoWindow(const std::string& title, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds interval = 10ms);
    std::string Title(WindowId w);
    std::string WmClassName(WindowId w);  // the instance part of WM_CLASS
    bool HasProperty(WindowId w, const std::string& name);
    // The atom names held by an ATOM-typed property such as _NET_WM_STATE.
    std::vector<std::string> AtomList(WindowId w, const std::string& property);
    // A property of 32-bit numbers (CARDINAL or WINDOW), empty when it is not set.
    std::vector<unsigned long> Numbers(WindowId w, const std::string& property);
    // WM_HINTS input field; nullopt when the window sets no input hint.
    std::optional<bool> WmInputHint(WindowId w);
    // Root coordinates of the window's outer rectangle; nullopt once it is gone.
    std::optional<Rect> Geometry(WindowId w);
    bool Viewable(WindowId w);
    // Every window below the root (depth first), a line each: id, title, map
    // state, override-redirect, geometry in its parent and desktop; for a
    // failure's message.
    std::string Describe();
    bool IsOverrideRedirect(WindowId w);
    // Whether a client redirects the root's children to itself: a window manager runs.
    bool WindowManagerRuns();
    // The shape's rectangles, relative to the window's origin.
    std::vector<Rect> ShapeRects(WindowId w, ShapeKind kind);
    // What of area a window's shape covers on the screen, at the window's
    // place; nothing while the window is not viewable.
    Mask ScreenShape(WindowId w, ShapeKind kind, Rect area);

    Image Grab(Rect rootArea);
    // While grabbed, no other client's requests run: shape and pixels can be
    // read as one consistent picture.
    void GrabServer();
    void UngrabServer();

    void MovePointer(int x, int y);
    // Moves the pointer as a program warps it, not through an input device as
    // MovePointer does: no device's event tells of the move.
    void WarpPointer(int x, int y);
    std::pair<int, int> PointerPos();
    // The top-level window that a click at the pointer would reach.
    WindowId TopLevelUnderPointer();
    void Click(int button);  // press and release
    // A key by its keysym name ("s", "Return", "End", "Tab", "Escape").
    void Key(const std::string& keysym);
    // The same, while the modifier keys named ("Shift_L", "Control_L", "Alt_L") are held.
    void Key(const std::string& keysym, const std::vector<std::string>& held);
    void Focus(WindowId w);
    // The window that has the keyboard focus; 0 when none does.
    WindowId FocusWindow();
    // Asks the window to close, as a window manager's close button does.
    void SendDeleteWindow(WindowId w);
    // Asks the window manager to minimise the window, as a pager or a task
    // bar does (ICCCM's WM_CHANGE_STATE); Minimised: its WM_STATE says Iconic.
    void Minimise(WindowId w);
    bool Minimised(WindowId w);

    // The text that the owner of a selection ("PRIMARY", "CLIPBOARD") hands
    // out as UTF-8; nullopt when no one owns it or no answer came in time.
    std::optional<std::string> SelectionText(const std::string& selection, std::chrono::milliseconds timeout = 2s);

private:
    unsigned long atom(const std::string& name);
    _XDisplay* dpy_ = nullptr;
    bool lost_ = false;
};

}  // namespace x11h
