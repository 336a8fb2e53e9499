#include "platform/qt/X11Stack.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/stacking.h"

namespace qtshell {

namespace {

// How deep below a frame a window manager puts the window it manages: icewm
// two levels (frame, container, client), others one.
constexpr int ClientDepth = 3;

// Which of the windows hold, within ClientDepth levels, a window that a window
// manager manages: one with WM_STATE, as the manager puts on each. One round
// of requests a level, for all of them at once.
std::vector<bool> HoldClients(xcb_connection_t* c, const std::vector<xcb_window_t>& windows)
{
    static const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    std::vector<bool> holds(windows.size(), false);
    if (wmState == XCB_ATOM_NONE) return holds;
    // The windows of the current level, each with the one it lies under.
    std::vector<std::pair<xcb_window_t, std::size_t>> level;
    for (std::size_t i = 0; i < windows.size(); ++i)
        level.emplace_back(windows[i], i);
    for (int depth = 0; depth < ClientDepth && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(level.size());
        for (const auto& [w, i] : level)
            trees.push_back(xcb_query_tree(c, w));
        std::vector<std::pair<xcb_window_t, std::size_t>> next;
        for (std::size_t k = 0; k < level.size(); ++k) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, trees[k], nullptr));
            if (!tree || holds[level[k].second]) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int j = 0; j < xcb_query_tree_children_length(tree.get()); ++j)
                next.emplace_back(children[j], level[k].second);
        }
        std::vector<xcb_get_property_cookie_t> states;
        states.reserve(next.size());
        for (const auto& [w, i] : next)
            states.push_back(xcb_get_property(c, 0, w, wmState, XCB_ATOM_ANY, 0, 0));
        for (std::size_t k = 0; k < next.size(); ++k) {
            Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, states[k], nullptr));
            if (state && state->type != XCB_ATOM_NONE) holds[next[k].second] = true;
        }
        std::erase_if(next, [&](const auto& entry) { return holds[entry.second]; });
        level = std::move(next);
    }
    return holds;
}

}  // namespace

bool RestackOverlay(xcb_connection_t* c, xcb_window_t root, xcb_window_t overlay)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());

    // The program's dialogs and boxes on the screen, as the children of the
    // root that hold them: a window manager's frames, or themselves.
    std::vector<xcb_window_t> own;
    bool framed = false;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->type() != Qt::Dialog || !w->isVisible() || !w->handle()) continue;
        auto top = static_cast<xcb_window_t>(w->winId());
        for (int depth = 0; depth < 8; ++depth) {
            Reply<xcb_query_tree_reply_t> up(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
            if (!up || up->parent == root || up->parent == XCB_NONE) break;
            top = up->parent;
        }
        framed = framed || top != static_cast<xcb_window_t>(w->winId());
        own.push_back(top);
    }

    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<StackedWindow> stack;
    std::vector<xcb_window_t> unmanaged;
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
        if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        StackedWindow w;
        w.id = children[i];
        w.overlay = children[i] == overlay;
        w.own = std::find(own.begin(), own.end(), children[i]) != own.end();
        w.unmanaged = attr->override_redirect != 0;
        if (w.unmanaged && !w.overlay && !w.own) unmanaged.push_back(w.id);
        stack.push_back(w);
    }
    const std::vector<bool> frames = HoldClients(c, unmanaged);
    for (StackedWindow& w : stack) {
        const auto it = std::find(unmanaged.begin(), unmanaged.end(), w.id);
        if (it != unmanaged.end()) w.holdsClient = frames[static_cast<std::size_t>(it - unmanaged.begin())];
    }

    const std::vector<StackMove> moves = PlanRestack(stack, framed);
    for (const StackMove& m : moves) {
        const std::uint32_t values[] = {m.sibling, m.above ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, m.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    if (!moves.empty()) xcb_flush(c);
    return !moves.empty();
}

}  // namespace qtshell
