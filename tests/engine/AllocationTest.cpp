// Replaces the global allocation functions to count, and on request fail,
// allocations: the tick and the paint must not allocate, and a rebuild that runs
// out of memory part-way must leave a cat that still draws safely.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/CatActor.h"
#include "tests/engine/Surface.h"

namespace {
long gAllocations = 0;
long gFailAfter = -1;  // allocations left before one fails; -1 never

// Every replaceable form comes here, so that nothing the test runs (GoogleTest's
// own buffers among it) takes memory from one allocator and gives it back to another.
void* Allocate(std::size_t n, std::size_t alignment, bool nothrow)
{
    ++gAllocations;
    void* p = nullptr;
    if (gFailAfter != 0) {
        if (gFailAfter > 0) --gFailAfter;
        n = n ? n : 1;
        p = alignment <= alignof(std::max_align_t)
            ? std::malloc(n)
            : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
    }
    if (!p && !nothrow) throw std::bad_alloc();
    return p;
}
constexpr std::size_t Plain = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t n) { return Allocate(n, Plain, false); }
void* operator new[](std::size_t n) { return Allocate(n, Plain, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, Plain, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, Plain, true); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a), true);
}
#include "tests/support/FreeingDeletes.inc"

namespace {

// Walks the cat through waking, runs in every direction, arrivals and rest.
void Exercise(CatActor& cat, int steps)
{
    const int path[][2] = {{900, 500}, {100, 100}, {1800, 100}, {1800, 1000}, {100, 1000}, {-400, 500}, {960, -300}};
    for (int i = 0; i < steps; ++i) {
        const auto& p = path[(i / 40) % 7];
        cat.step(p[0], p[1]);
    }
}

TEST(Allocation, StepAllocatesNothing)
{
    CatActor cat(1920, 1080, 2);
    Exercise(cat, 300);  // warm up
    const long before = gAllocations;
    Exercise(cat, 3000);
    for (int s = 0; s < 20; ++s) {
        cat.state = static_cast<CatState>(s);
        cat.step(5, 5);
    }
    EXPECT_EQ(gAllocations, before);
}

TEST(Allocation, StepOnSeveralMonitorsAllocatesNothing)
{
    CatActor cat(1920, 1080, 2);
    cat.setMonitors({{0, 200, 800, 900}, {800, 0, 1400, 700}, {1500, 0, 1920, 1080}});
    Exercise(cat, 300);
    const long before = gAllocations;
    Exercise(cat, 3000);
    EXPECT_EQ(gAllocations, before);
}

TEST(Allocation, DrawAllocatesNothing)
{
    CatActor cat(1920, 1080, 1);
    Surface screen(400, 300, clFuchsia, {50, 50});
    screen.canvas.SetClip({60, 60, 300, 200});
    cat.x = 100;
    cat.y = 80;
    cat.draw(screen.canvas);  // warm up
    const long before = gAllocations;
    for (const int zoom : {1, 2, 3, 10000}) {
        cat.setScale(zoom);
        cat.x = 100;
        cat.y = 80;
        for (int s = 0; s < 18; ++s) {
            cat.state = static_cast<CatState>(s);
            for (int tick = 0; tick < 8; ++tick) {
                cat.tickCount = tick;
                cat.draw(screen.canvas);
            }
        }
    }
    EXPECT_EQ(gAllocations, before);
}

TEST(Allocation, ARebuildThatFailsPartWayLeavesFewerImagesAndTheOldPairs)
{
    CatActor cat(1920, 1080, 1);
    long before = gAllocations;
    cat.rebuildSprites();
    const long perRebuild = gAllocations - before;
    ASSERT_GT(perRebuild, 32);

    cat.framePairs[CatState::Sit] = {5, 5};  // a marker the failed rebuild must not reach
    gFailAfter = perRebuild / 2;
    EXPECT_THROW(cat.setColor(clRed), std::bad_alloc);
    gFailAfter = -1;
    ASSERT_GT(cat.sprites.size(), 0U);
    ASSERT_LT(cat.sprites.size(), 32U);
    EXPECT_EQ(cat.framePairs.at(CatState::Sit), (std::pair<int, int>{5, 5}));
    EXPECT_EQ(cat.sprites[0]->Color(), clRed);

    cat.x = 0;
    cat.y = 0;
    cat.state = CatState::ClawRight;  // frames 30 and 31: not held
    Surface screen(64, 64, clWhite);
    for (int tick = 0; tick < 2; ++tick) {
        cat.tickCount = tick;
        cat.draw(screen.canvas);
    }
    EXPECT_EQ(screen.count(clWhite), 64 * 64);
    cat.state = CatState::Sit;
    cat.framePairs[CatState::Sit] = {0, 0};
    cat.draw(screen.canvas);
    EXPECT_GT(screen.count(clRed), 0);

    cat.setColor(clBlack);  // recovers
    EXPECT_EQ(cat.sprites.size(), 32U);
}

}  // namespace
