// The cheapest X11 program that does the cat's visible job, and nothing else,
// for bench/sample-x11.sh to measure beside Miaulet: a 64 x 64 ARGB
// override-redirect window with a shape, and a 125 ms tick that asks where the
// pointer is. While the pointer moves, or the window is not yet on it, the
// window is "running": moved 16 px towards the pointer and repainted every
// tick. Otherwise it is "asleep": repainted every 4th tick where it stands.
// It asks for no events. Not part of the program.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

constexpr int Size = 64;
constexpr int Step = 16;
constexpr long TickNs = 125'000'000;

xcb_visualid_t ArgbVisual(const xcb_screen_t* screen)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
    return 0;
}

// Two pictures, a disk in two colours, premultiplied; outside the disk transparent.
void Draw(std::vector<std::uint32_t>& pixels, int picture)
{
    const std::uint32_t ink = picture ? 0xFF202020u : 0xFF404040u;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            const int dx = 2 * x + 1 - Size, dy = 2 * y + 1 - Size;
            pixels[static_cast<std::size_t>(y) * Size + x] = dx * dx + dy * dy <= Size * Size ? ink : 0u;
        }
}

void Next(timespec& at)
{
    at.tv_nsec += TickNs;
    if (at.tv_nsec >= 1'000'000'000) {
        at.tv_nsec -= 1'000'000'000;
        ++at.tv_sec;
    }
}

}  // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return 1;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    const xcb_visualid_t visual = ArgbVisual(screen);
    if (!visual) return 1;

    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0, 0, 1, colormap};
    xcb_create_window(c, 32, window, screen->root, 0, 0, Size, Size, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
    // The shape: the disk, one run a row.
    std::vector<xcb_rectangle_t> runs;
    for (int y = 0; y < Size; ++y) {
        const int dy = 2 * y + 1 - Size;
        const int half = static_cast<int>(std::sqrt(static_cast<double>(Size * Size - dy * dy))) / 2;
        runs.push_back({static_cast<std::int16_t>(Size / 2 - half), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(2 * half), 1});
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                         static_cast<std::uint32_t>(runs.size()), runs.data());
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    std::vector<std::uint32_t> pictures[2] = {std::vector<std::uint32_t>(Size * Size),
                                              std::vector<std::uint32_t>(Size * Size)};
    Draw(pictures[0], 0);
    Draw(pictures[1], 1);

    int x = 0, y = 0, lastX = -1, lastY = -1;
    unsigned tick = 0;
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (;;) {
        Next(at);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        ++tick;
        xcb_query_pointer_reply_t* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
        if (!p) return xcb_connection_has_error(c) ? 0 : 1;
        const int px = p->root_x - Size / 2, py = p->root_y - Size / 2;
        std::free(p);
        const bool running = px != lastX || py != lastY || x != px || y != py;
        lastX = px;
        lastY = py;
        if (!running && tick % 4) continue;
        if (running) {
            x += std::clamp(px - x, -Step, Step);
            y += std::clamp(py - y, -Step, Step);
            const std::uint32_t place[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        }
        const auto& picture = pictures[tick / (running ? 1 : 4) % 2];
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, Size, Size, 0, 0, 0, 32,
                      static_cast<std::uint32_t>(picture.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(picture.data()));
        xcb_flush(c);
        if (xcb_connection_has_error(c)) return 0;
    }
}
