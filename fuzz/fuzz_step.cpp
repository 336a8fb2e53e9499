// The cat's behaviour on arbitrary input: any area, monitors, zoom, speed,
// counters, state and pointer path must stay free of undefined behaviour (the
// sanitizers watch), and where the area (or the monitors, when there are
// some) holds at least one cat, the cat never leaves it. A draw onto a small
// canvas at an arbitrary place checks the copy's clipping too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/CatActor.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

// Mostly ordinary values, sometimes any int: the edges of the range are where
// wide arithmetic matters, the ordinary ones where the behaviour does.
int Pick(FuzzedDataProvider& in, int lo, int hi)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(lo, hi) : in.ConsumeIntegral<int>();
}

bool Fits(const CatActor& cat)
{
    const std::int64_t edge = std::int64_t{cat.scale} * SpriteSize;
    return cat.areaWidth >= edge && cat.areaHeight >= edge;
}

bool Inside(const CatActor& cat)
{
    const std::int64_t edge = std::int64_t{cat.scale} * SpriteSize;
    return cat.x >= 0 && cat.y >= 0 && cat.x <= cat.areaWidth - edge && cat.y <= cat.areaHeight - edge;
}

// Built once: construction builds all 32 sprites, which is not what is fuzzed.
CatActor& SharedCat()
{
    static CatActor cat(1920, 1080, 2);
    return cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    CatActor& cat = SharedCat();
    cat.areaWidth = Pick(in, 0, 4000);
    cat.areaHeight = Pick(in, 0, 3000);
    cat.x = Pick(in, -100, 4000);
    cat.y = Pick(in, -100, 3000);
    cat.speed = static_cast<double>(Pick(in, 0, 100));
    cat.tickCount = Pick(in, 0, 9998);
    cat.stateCount = Pick(in, 0, 9999);
    cat.state = static_cast<CatState>(Pick(in, 0, 17));
    cat.mouseX = Pick(in, -100, 4000);
    cat.mouseY = Pick(in, -100, 3000);
    // Any number of rectangles anywhere: apart, touching, overlapping, empty,
    // at the ends of the int range. None: the whole area.
    std::vector<TRect> monitors(in.ConsumeIntegralInRange(0, 6));
    for (TRect& m : monitors) {
        m.Left = Pick(in, -2000, 4000);
        m.Top = Pick(in, -2000, 3000);
        m.Right = in.ConsumeBool() ? Saturate(std::int64_t{m.Left} + in.ConsumeIntegralInRange(0, 2000))
                                   : in.ConsumeIntegral<int>();
        m.Bottom = in.ConsumeBool() ? Saturate(std::int64_t{m.Top} + in.ConsumeIntegralInRange(0, 2000))
                                    : in.ConsumeIntegral<int>();
    }
    cat.setMonitors(monitors);
    cat.setScale(Pick(in, 1, 3));
    const bool onMonitors = !cat.roam.Empty();
    const auto held = [&] { return onMonitors ? cat.roam.Allows(cat.x, cat.y) : Inside(cat); };
    const bool bounded = onMonitors || Fits(cat);
    if (bounded) Check(held());

    std::vector<std::uint32_t> buffer(48 * 40);
    const TPoint origin{Pick(in, -200, 4000), Pick(in, -200, 3000)};
    TCanvas canvas(buffer.data(), 48, 40, 48, origin);
    canvas.SetClip({Pick(in, -200, 4000), Pick(in, -200, 3000), Pick(in, -200, 4000), Pick(in, -200, 3000)});

    while (in.remaining_bytes() > 0) {
        const int px = Pick(in, -500, 4500);
        const int py = Pick(in, -500, 3500);
        const int tickBefore = cat.tickCount;
        cat.step(px, py);
        Check(static_cast<int>(cat.state) >= 0 && static_cast<int>(cat.state) < CatStateCount);
        Check(cat.tickCount <= 9998);
        if (tickBefore >= 0 && tickBefore < 9998 && cat.tickCount != 0) Check(cat.tickCount == tickBefore + 1);
        if (bounded) Check(held());
        cat.draw(canvas);
    }
    return 0;
}
