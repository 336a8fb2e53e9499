// A play area made of several monitors: the cat reaches the pointer on each of
// them and never stands where no monitor shows it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/CatActor.h"

namespace {

// Every pixel of the square lies on some monitor.
bool OnMonitors(const TRect& square, const std::vector<TRect>& monitors)
{
    for (int y = square.Top; y < square.Bottom; ++y)
        for (int x = square.Left; x < square.Right; ++x) {
            bool shown = false;
            for (const TRect& m : monitors)
                shown = shown || (x >= m.Left && x < m.Right && y >= m.Top && y < m.Bottom);
            if (!shown) return false;
        }
    return true;
}

struct Layout {
    const char* name;
    std::vector<TRect> monitors;   // in play-area coordinates
    TPoint start;                  // the cat's top-left
    std::vector<TPoint> pointers;  // chased one after another
};

// The cat chases each pointer in turn; on every step its square is on the
// monitors, and in the end it sits where its anchor (the middle of the square's
// bottom edge) is at the pointer, or as near as the monitors let it be.
TEST(Monitors, TheCatReachesThePointerOnEveryMonitorAndStaysOnThem)
{
    const std::vector<Layout> layouts = {
        {"the primary on the right, taller, the other lower down",
         {{0, 300, 800, 900}, {800, 0, 1824, 768}},
         {1700, 20},
         {{30, 890}, {1800, 40}, {400, 310}}},
        // Straight at the pointer the cat would meet the left monitor's top
        // edge and stop short of it; it goes round the corner.
        {"a corner to go round",
         {{0, 200, 800, 800}, {800, 0, 1824, 768}},
         {1300, 10},
         {{400, 210}, {1300, 50}, {100, 790}}},
        {"one above the other, narrower",
         {{100, 0, 900, 600}, {0, 600, 1024, 1368}},
         {10, 1300},
         {{120, 30}, {1000, 1360}, {880, 20}}},
        {"a gap between them",
         {{0, 0, 800, 600}, {1000, 100, 2024, 868}},
         {1900, 700},
         {{50, 50}, {2000, 850}, {790, 590}}},
        {"touching at a corner only", {{0, 0, 800, 600}, {800, 600, 1600, 1200}}, {100, 100}, {{1500, 1150}, {20, 40}}},
        {"three of them, one smaller than the cat",
         {{0, 0, 640, 480}, {640, 0, 680, 40}, {680, 0, 1960, 1024}},
         {1800, 900},
         {{10, 470}, {1950, 1000}, {660, 30}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TRect box{};
        for (const TRect& m : layout.monitors)
            UnionRect(box, box, m);
        CatActor cat(box.Right, box.Bottom, 2);
        cat.x = layout.start.x;
        cat.y = layout.start.y;
        cat.setMonitors(layout.monitors);
        ASSERT_TRUE(OnMonitors(cat.bounds(), layout.monitors));
        for (const TPoint p : layout.pointers) {
            SCOPED_TRACE("pointer at " + std::to_string(p.x) + "," + std::to_string(p.y));
            cat.step(p.x + 50, p.y + 50);  // the pointer moved: the cat wakes
            for (int i = 0; i < 2000 && (i < 8 || !(cat.state == CatState::Sit && cat.stateCount > 2)); ++i) {
                cat.step(p.x, p.y);
                ASSERT_TRUE(OnMonitors(cat.bounds(), layout.monitors))
                    << "step " << i << ": the cat at " << cat.x << "," << cat.y << " is off the monitors";
            }
            ASSERT_EQ(cat.state, CatState::Sit) << "the cat at " << cat.x << "," << cat.y << " never arrived";
            // Its goal: the anchor on the pointer, held onto the monitors. Along
            // an edge the last pixels may stay, as on one screen: a step toward
            // a pointer beyond the edge is mostly along the edge, truncated.
            const TPoint goal = cat.roam.Nearest(p.x - 32, p.y - 64);
            EXPECT_NEAR(cat.x, goal.x, 4);
            EXPECT_NEAR(cat.y, goal.y, 4);
        }
    }
}

// Many layouts made at random (the same ones on every run): side by side,
// stacked, overlapping, with gaps, of sizes down to the cat's own.
TEST(Monitors, OnLayoutsMadeAtRandomTheCatStillReachesEveryPointerAndStaysOnTheMonitors)
{
    std::mt19937 random(20270103);
    const auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int layout = 0; layout < 3000; ++layout) {
        std::vector<TRect> monitors;
        const int count = between(2, 4);
        for (int i = 0; i < count; ++i) {
            const int w = between(60, 900), h = between(60, 700);
            if (monitors.empty()) {
                monitors.push_back({0, 0, w, h});
                continue;
            }
            // Beside, above or below one of those already there, touching it or a gap away.
            const TRect& at = monitors[static_cast<std::size_t>(between(0, static_cast<int>(monitors.size()) - 1))];
            const int gap = between(0, 2) == 0 ? between(1, 150) : 0;
            switch (between(0, 3)) {
            case 0: monitors.push_back({at.Right + gap, at.Top + between(-h + 1, at.Height() - 1), 0, 0}); break;
            case 1: monitors.push_back({at.Left - gap - w, at.Top + between(-h + 1, at.Height() - 1), 0, 0}); break;
            case 2: monitors.push_back({at.Left + between(-w + 1, at.Width() - 1), at.Bottom + gap, 0, 0}); break;
            default: monitors.push_back({at.Left + between(-w + 1, at.Width() - 1), at.Top - gap - h, 0, 0}); break;
            }
            monitors.back().Right = monitors.back().Left + w;
            monitors.back().Bottom = monitors.back().Top + h;
        }
        // In play-area coordinates, from the smallest rectangle holding them all.
        TRect box{};
        for (const TRect& m : monitors)
            UnionRect(box, box, m);
        for (TRect& m : monitors)
            m = {m.Left - box.Left, m.Top - box.Top, m.Right - box.Left, m.Bottom - box.Top};
        SCOPED_TRACE("layout " + std::to_string(layout));
        CatActor cat(box.Width(), box.Height(), 1);
        cat.setMonitors(monitors);
        if (cat.roam.Empty()) continue;
        for (int p = 0; p < 4; ++p) {
            const TRect& on = monitors[static_cast<std::size_t>(between(0, count - 1))];
            const TPoint pointer{between(on.Left, on.Right - 1), between(on.Top, on.Bottom - 1)};
            cat.step(pointer.x + 50, pointer.y);
            int i = 0;
            for (; i < 3000 && (i < 8 || !(cat.state == CatState::Sit && cat.stateCount > 2)); ++i) {
                cat.step(pointer.x, pointer.y);
                ASSERT_TRUE(OnMonitors(cat.bounds(), monitors)) << "at " << cat.x << "," << cat.y;
            }
            const TPoint goal = cat.roam.Nearest(pointer.x - 16, pointer.y - 32);
            ASSERT_TRUE(std::abs(cat.x - goal.x) <= 16 && std::abs(cat.y - goal.y) <= 16)
                << "chasing " << pointer.x << "," << pointer.y << " the cat stopped at " << cat.x << "," << cat.y
                << ", its goal " << goal.x << "," << goal.y;
        }
    }
}

// One monitor as large as the area is the area itself: the same path, the
// same claws at its edges.
TEST(Monitors, OneMonitorAsLargeAsTheAreaChangesNothing)
{
    CatActor alone(1024, 768, 2), onMonitor(1024, 768, 2);
    onMonitor.setMonitors({{0, 0, 1024, 768}});
    const TPoint path[] = {{-300, 400}, {1500, 900}, {500, -200}, {20, 760}, {512, 384}};
    for (const TPoint p : path)
        for (int i = 0; i < 120; ++i) {
            alone.step(p.x, p.y);
            onMonitor.step(p.x, p.y);
            ASSERT_EQ((std::tuple{alone.x, alone.y, alone.state}),
                      (std::tuple{onMonitor.x, onMonitor.y, onMonitor.state}))
                << "step " << i << " toward " << p.x << "," << p.y;
        }
}

TEST(Monitors, AtAnEdgeWithNoMonitorBeyondTheCatClawsAtItAndAtASeamItRunsOn)
{
    // Two monitors of one height side by side: the seam between them is no edge.
    CatActor cat(2048, 768, 2);
    cat.setMonitors({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
    cat.x = 1000;
    cat.y = 300;
    cat.step(1900, 340);
    for (int i = 0; i < 200; ++i)
        cat.step(1900, 340);
    EXPECT_EQ((TPoint{cat.x, cat.y}), (TPoint{1868, 276}));
    // The bottom of the taller of two others, the pointer below it on neither.
    cat.setMonitors({{0, 0, 1024, 900}, {1024, 0, 2048, 768}});
    cat.x = 200;
    cat.y = 700;
    cat.step(240, 2000);
    bool clawed = false;
    for (int i = 0; i < 40; ++i) {
        cat.step(232, 2000);
        clawed = clawed || cat.state == CatState::ClawDown;
    }
    EXPECT_EQ((TPoint{cat.x, cat.y}), (TPoint{200, 836}));
    EXPECT_TRUE(clawed);
}

TEST(Monitors, ACatOffTheMonitorsIsBroughtOntoTheNearestAndAZoomKeepsItOnThem)
{
    CatActor cat(1824, 900, 2);
    cat.x = 100;
    cat.y = 50;  // above the left monitor, where none shows it
    cat.setMonitors({{0, 300, 800, 900}, {800, 0, 1824, 768}});
    EXPECT_EQ((TPoint{cat.x, cat.y}), (TPoint{100, 300}));
    cat.x = 760;
    cat.y = 820;
    cat.setScale(3);  // 96 pixels: its bottom would lie below the left monitor
    EXPECT_EQ((TPoint{cat.x, cat.y}), (TPoint{704, 804}));
    // A thousand monitors (no system has them): the first few are taken, at once.
    std::vector<TRect> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({i * 7 % 1600, i * 13 % 700, i * 7 % 1600 + 200, i * 13 % 700 + 150});
    cat.setMonitors(many);
    EXPECT_FALSE(cat.roam.Empty());
    // Monitors too small for the cat: the whole area, as without monitors.
    cat.setMonitors({{0, 0, 30, 30}});
    EXPECT_TRUE(cat.roam.Empty());
    cat.x = 5000;
    cat.setScale(1);
    EXPECT_EQ(cat.x, 1824 - 32);
}

}  // namespace
