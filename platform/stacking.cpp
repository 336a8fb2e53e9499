#include "platform/stacking.h"

#include <algorithm>

std::vector<StackMove> PlanRestack(std::span<const StackedWindow> stack, bool ownFramed)
{
    std::vector<StackMove> moves;
    const auto self = std::find_if(stack.begin(), stack.end(), [](const StackedWindow& w) { return w.overlay; });
    if (self == stack.end()) return moves;
    const int at = static_cast<int>(self - stack.begin());
    const int n = static_cast<int>(stack.size());

    // The highest window of another program; the program's own, bottom to
    // top; the highest of another program below the lowest of those.
    int highest = -1, highestUnderOwn = -1;
    std::vector<int> ownAt;
    for (int i = 0; i < n; ++i) {
        const StackedWindow& w = stack[static_cast<std::size_t>(i)];
        if (i == at) continue;
        if (w.own) {
            ownAt.push_back(i);
        } else if (!w.unmanaged || w.holdsClient) {
            highest = i;
            if (ownAt.empty()) highestUnderOwn = i;
        }
    }
    const auto id = [&](int i) { return stack[static_cast<std::size_t>(i)].id; };
    if (ownFramed && !ownAt.empty()) {
        const int lowest = ownAt.front();
        if (at > lowest || highestUnderOwn > at) moves.push_back({self->id, id(lowest), false});
        return moves;
    }
    // No one else stacks the program's own: they go above the cat again, in their order.
    int catAt = at;
    if (highest > at) {
        moves.push_back({self->id, id(highest), true});
        catAt = highest;
    }
    std::uint32_t below = self->id;
    for (int i : ownAt) {
        if (i < catAt || !moves.empty()) {
            moves.push_back({id(i), below, true});
            below = id(i);
        }
    }
    return moves;
}
