// The cat on arbitrary monitors: any number of rectangles anywhere (apart,
// touching, overlapping, empty, at the ends of the int range), any zoom and
// pointer path. No undefined behaviour (the sanitizers watch), and where the
// monitors hold a cat at all, its square is on them after every step.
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

// Mostly ordinary values, sometimes any int.
int Pick(FuzzedDataProvider& in, int lo, int hi)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(lo, hi) : in.ConsumeIntegral<int>();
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
    cat.state = static_cast<CatState>(in.ConsumeIntegralInRange(0, 17));
    cat.scale = in.ConsumeIntegralInRange(1, 3);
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
    const bool bounded = !cat.roam.Empty();
    if (bounded) Check(cat.roam.Allows(cat.x, cat.y));

    while (in.remaining_bytes() > 0) {
        cat.step(Pick(in, -2500, 4500), Pick(in, -2500, 3500));
        Check(static_cast<int>(cat.state) >= 0 && static_cast<int>(cat.state) < CatStateCount);
        if (bounded) Check(cat.roam.Allows(cat.x, cat.y));
    }
    return 0;
}
