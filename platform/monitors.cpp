/*
 * Stateless rectangle arithmetic that sizes the overlay, picks the monitor a square belongs to,
 * and tells whether the window in front covers a monitor.
 */
#include "platform/monitors.h"

#include <cstdint>

PlayLayout LayOutPlayArea(int width, int height, std::span<const TRect> monitors, bool allScreens)
{
    PlayLayout layout{{0, 0, width, height}, {}};
    if (!allScreens) return layout;
    TRect box{};
    for (const TRect& m : monitors)
        UnionRect(box, box, m);
    if (box.IsEmpty()) return layout;
    layout.Window = box;
    // With box.Left at -1920, a monitor spanning -1920 to 0 becomes 0 to 1920 here.
    for (const TRect& m : monitors)
        if (!m.IsEmpty())
            layout.Monitors.push_back({m.Left - box.Left, m.Top - box.Top, m.Right - box.Left, m.Bottom - box.Top});
    return layout;
}

TRect MonitorOf(const TRect& square, std::span<const TRect> monitors)
{
    // Widened before adding, so the sum of two large coordinates cannot overflow.
    const std::int64_t cx = (std::int64_t{square.Left} + square.Right) / 2;
    const std::int64_t cy = (std::int64_t{square.Top} + square.Bottom) / 2;
    // Right and Bottom are exclusive: a middle on a shared edge counts for one side only.
    for (const TRect& m : monitors)
        if (cx >= m.Left && cx < m.Right && cy >= m.Top && cy < m.Bottom) return m;
    std::int64_t most = 0;
    TRect chosen = monitors.empty() ? TRect{} : monitors.front();
    for (const TRect& m : monitors) {
        TRect common{};
        if (!IntersectRect(common, square, m)) continue;
        const std::int64_t area = std::int64_t{common.Width()} * common.Height();
        // Strictly greater, so the earlier monitor wins a tie.
        if (area > most) most = area, chosen = m;
    }
    return chosen;
}

bool FullScreenOver(const FrontWindow& front, const TRect& monitor)
{
    if (front.Everywhere) return true;
    // An empty rectangle, MonitorOf's answer without monitors, must not count as covered.
    if (!front.FullScreen || monitor.IsEmpty()) return false;
    const TRect& b = front.Bounds;
    return b.Left <= monitor.Left && b.Top <= monitor.Top && b.Right >= monitor.Right && b.Bottom >= monitor.Bottom;
}
