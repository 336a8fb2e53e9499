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

// Marks the windows that no window manager stacks and that hold, within
// ClientDepth levels, a window that a window manager manages: one with
// WM_STATE, as the manager puts on each. One round of requests a level, for
// all of them at once.
void MarkFrames(xcb_connection_t* c, std::vector<StackedWindow>& stack)
{
    static const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE) return;
    // The windows of the current level, each with the one of the stack it lies under.
    std::vector<std::pair<xcb_window_t, StackedWindow*>> level;
    for (StackedWindow& w : stack)
        if (w.unmanaged && !w.overlay && !w.own) level.emplace_back(w.id, &w);
    for (int depth = 0; depth < ClientDepth && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(level.size());
        for (const auto& [w, top] : level)
            trees.push_back(xcb_query_tree(c, w));
        std::vector<std::pair<xcb_window_t, StackedWindow*>> next;
        for (std::size_t k = 0; k < level.size(); ++k) {
            const auto tree = Answer(c, xcb_query_tree_reply, trees[k]);
            if (!tree || level[k].second->holdsClient) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int j = 0; j < xcb_query_tree_children_length(tree.get()); ++j)
                next.emplace_back(children[j], level[k].second);
        }
        std::vector<xcb_get_property_cookie_t> states;
        states.reserve(next.size());
        for (const auto& [w, top] : next)
            states.push_back(xcb_get_property(c, 0, w, wmState, XCB_ATOM_ANY, 0, 0));
        for (std::size_t k = 0; k < next.size(); ++k) {
            const auto state = Answer(c, xcb_get_property_reply, states[k]);
            if (state && state->type != XCB_ATOM_NONE) next[k].second->holdsClient = true;
        }
        std::erase_if(next, [](const auto& entry) { return entry.second->holdsClient; });
        level = std::move(next);
    }
}

}  // namespace

bool RestackOverlay(xcb_connection_t* c, xcb_window_t root, xcb_window_t overlay)
{
    const auto tree = Answer(c, xcb_query_tree_reply, xcb_query_tree(c, root));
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
            const auto up = Answer(c, xcb_query_tree_reply, xcb_query_tree(c, top));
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
    for (int i = 0; i < n; ++i) {
        const auto attr = Answer(c, xcb_get_window_attributes_reply, cookies[i]);
        if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        stack.push_back({.id = children[i],
                         .overlay = children[i] == overlay,
                         .own = std::find(own.begin(), own.end(), children[i]) != own.end(),
                         .unmanaged = attr->override_redirect != 0});
    }
    MarkFrames(c, stack);

    const std::vector<StackMove> moves = PlanRestack(stack, framed);
    for (const StackMove& m : moves) {
        const std::uint32_t values[] = {m.sibling, m.above ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, m.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    if (!moves.empty()) xcb_flush(c);
    return !moves.empty();
}

}  // namespace qtshell
