#include "engine/CatActor.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

using i64 = std::int64_t;

// Exact bit patterns: a freshly computed cosine or sine of 22.5 degrees differs in
// the last places and would move a few steps into the neighbouring direction.
constexpr double SteepLimit = std::bit_cast<double>(std::uint64_t{0x3FED906BCF30C7E4});
constexpr double ShallowLimit = std::bit_cast<double>(std::uint64_t{0x3FD87DE2A6ABCFAE});

constexpr int TickWrap = 9997;       // tickCount past this goes back to 0
constexpr int StateCountMax = 9999;  // stateCount stops here
constexpr int MoveThreshold = 6;     // pointer travel per step that still counts as resting

// Truncation toward zero, saturated; NaN (from 0 x infinity) counts as no step.
int TruncateToInt(double v)
{
    if (std::fabs(v) < 2147483648.0) return static_cast<int>(v);
    if (v != v) return 0;
    return v < 0 ? INT_MIN : INT_MAX;
}

i64 Extent(int scale) { return i64{scale} * SpriteSize; }

// Lower bound first: in an area smaller than the cat the upper limit is negative,
// and a position of 0 or less still goes to 0. The position comes in wide, so a
// position plus a step needs no saturation of its own: anything strictly between
// 0 and the limit fits an int.
int ClampAxis(i64 pos, int area, int scale)
{
    if (pos <= 0) return 0;
    const i64 limit = i64{area} - Extent(scale);
    if (pos >= limit) return Saturate(limit);
    return static_cast<int>(pos);
}

}  // namespace

CatActor::CatActor(int areaWidth_, int areaHeight_, int zoom)
    : x(areaWidth_ / 2),
      y(areaHeight_ / 2),
      areaWidth(areaWidth_),
      areaHeight(areaHeight_),
      scale(zoom),
      steepLimit(SteepLimit),
      shallowLimit(ShallowLimit)
{
    rebuildSprites();
}

CatActor::~CatActor()
{
    for (auto& sprite : sprites)
        sprite.reset();
    framePairs.clear();
    decltype(sprites)().swap(sprites);
}

TRect CatActor::bounds() const { return {x, y, Saturate(x + Extent(scale)), Saturate(y + Extent(scale))}; }

void CatActor::setScale(int zoom)
{
    scale = zoom <= 0 ? 1 : zoom;
    if (!monitors.empty()) roam = PlayArea(monitors, Extent(scale));
    if (!roam.Empty()) {
        if (!roam.Allows(x, y)) {
            const TPoint p = roam.Nearest(x, y);
            x = p.x;
            y = p.y;
        }
        return;
    }
    y = ClampAxis(y, areaHeight, scale);
    x = ClampAxis(x, areaWidth, scale);
}

void CatActor::setMonitors(std::vector<TRect> monitorRects)
{
    monitors = std::move(monitorRects);
    roam = PlayArea();
    leg = {};
    setScale(scale);
}

void CatActor::setPlayArea(int width, int height)
{
    areaWidth = width;
    areaHeight = height;
    setScale(scale);
}

namespace {

// Every change of state goes through here: the counters start again with it.
void SwitchTo(CatActor& cat, CatState next)
{
    cat.state = next;
    cat.tickCount = 0;
    cat.stateCount = 0;
}

// |travel| > the threshold, as one unsigned comparison.
bool Beyond(i64 travel) { return static_cast<std::uint64_t>(travel + MoveThreshold) > 2 * MoveThreshold; }

// The step toward a pointer at offset (dx, dy) from the anchor point, shortened
// to at most the speed: multiplied first, then divided, then truncated toward zero.
void Aim(CatActor& cat, i64 dx, i64 dy)
{
    if (dx == 0 && dy == 0) {
        cat.moveDx = 0;
        cat.moveDy = 0;
        return;
    }
    const double fx = static_cast<double>(dx);
    const double fy = static_cast<double>(dy);
    const double dist = std::sqrt(fx * fx + fy * fy);
    if (cat.speed >= dist) {
        // Within reach: the whole offset. Each axis is at most the distance,
        // so below 2^31 it fits as it is; only a hand-edited speed reaches past.
        if (dist < 2147483648.0) {
            cat.moveDx = static_cast<int>(dx);
            cat.moveDy = static_cast<int>(dy);
        } else {
            cat.moveDx = Saturate(dx);
            cat.moveDy = Saturate(dy);
        }
    } else {
        cat.moveDx = TruncateToInt(fx * cat.speed / dist);
        cat.moveDy = TruncateToInt(fy * cat.speed / dist);
    }
}

// The state of a cat taking the step it aims: sitting for no step, else the
// first sector of the table whose lower bound the step's sine passes, with
// strict comparisons against the two limits.
CatState DirectionOf(const CatActor& cat)
{
    if (cat.moveDx == 0 && cat.moveDy == 0) return CatState::Sit;
    const double fx = cat.moveDx;
    const double fy = cat.moveDy;
    const double s = -fy / std::sqrt(fx * fx + fy * fy);
    const bool right = cat.moveDx > 0;
    if (s > cat.steepLimit) return CatState::RunUp;
    if (s > cat.shallowLimit) return right ? CatState::RunUpRight : CatState::RunUpLeft;
    if (s > -cat.shallowLimit) return right ? CatState::RunRight : CatState::RunLeft;
    if (s > -cat.steepLimit) return right ? CatState::RunDownRight : CatState::RunDownLeft;
    return CatState::RunDown;
}

// Out of line, these two: the step on one screen, the usual one, stays as
// short as without them.
// On several monitors: toward what the cat chases when one stretch of them
// holds both it and the place nearest the pointer; else toward the next corner
// on the way there, or across a gap.
[[gnu::noinline]] void AimAcross(CatActor& cat, int pointerX, int pointerY, i64 half)
{
    const TPoint goal = cat.roam.Nearest(pointerX - half, pointerY - 2 * half);
    cat.leg = cat.roam.Route({cat.x, cat.y}, goal);
    if (cat.leg.Direct)
        Aim(cat, pointerX - (cat.x + half), pointerY - (cat.y + 2 * half));
    else
        Aim(cat, i64{cat.leg.Toward.x} - cat.x, i64{cat.leg.Toward.y} - cat.y);
}

// The step on several monitors, held inside the one rectangle of them that
// its leg keeps to, as on one screen; or over a gap in one bound.
[[gnu::noinline]] void RunAcross(CatActor& cat)
{
    const TPoint to = cat.leg.Leap ? cat.leg.Toward
                                   : cat.roam.Keep(cat.leg, i64{cat.x} + cat.moveDx, i64{cat.y} + cat.moveDy);
    cat.x = to.x;
    cat.y = to.y;
}

// Whether the cat cannot move one pixel that way, pressed against an edge.
bool AtEdge(const CatActor& cat, int dx, int dy)
{
    if (!cat.roam.Empty()) return !cat.roam.Allows(i64{cat.x} + dx, i64{cat.y} + dy);
    if (dx < 0) return cat.x <= 0;
    if (dx > 0) return cat.x >= i64{cat.areaWidth} - Extent(cat.scale);
    if (dy < 0) return cat.y <= 0;
    return cat.y >= i64{cat.areaHeight} - Extent(cat.scale);
}

// The cat takes its step, held inside the area. The state follows the step it
// tried to take, not where the clamp left it; but a run that the edges stop dead
// sits down, so that it can go on to claw at the edge it is pressed against.
CatState Run(CatActor& cat)
{
    const int fromX = cat.x;
    const int fromY = cat.y;
    if (!cat.roam.Empty()) {
        RunAcross(cat);
    } else {
        cat.y = ClampAxis(i64{cat.y} + cat.moveDy, cat.areaHeight, cat.scale);
        cat.x = ClampAxis(i64{cat.x} + cat.moveDx, cat.areaWidth, cat.scale);
    }
    if (cat.x == fromX && cat.y == fromY) return CatState::Sit;
    return DirectionOf(cat);
}

// Whether the pointer moved since the last step: running ignores that, every
// other state wakes on it.
bool PointerMoved(const CatActor& cat)
{
    return Beyond(i64{cat.mouseX} - cat.prevMouseX) || Beyond(i64{cat.mouseY} - cat.prevMouseY);
}

// Each state's rules in order: the first that applies names the next state, and
// when none does the cat stays as it is.
CatState NextState(CatActor& cat)
{
    switch (cat.state) {
    case CatState::Sit:
        if (PointerMoved(cat)) return CatState::Alert;
        if (cat.stateCount < 4) return CatState::Sit;  // still settling
        // The side edges are tested before the top and bottom, so in a corner the
        // cat claws at the side.
        if (cat.moveDx < 0 && AtEdge(cat, -1, 0)) return CatState::ClawLeft;
        if (cat.moveDx > 0 && AtEdge(cat, 1, 0)) return CatState::ClawRight;
        if (cat.moveDy < 0 && AtEdge(cat, 0, -1)) return CatState::ClawUp;
        if (cat.moveDy > 0 && AtEdge(cat, 0, 1)) return CatState::ClawDown;
        return CatState::Lick;
    case CatState::Lick:
    case CatState::ClawUp:
    case CatState::ClawDown:
    case CatState::ClawLeft:
    case CatState::ClawRight:
        if (PointerMoved(cat)) return CatState::Alert;
        if (cat.stateCount >= 10) return CatState::Scratch;
        return cat.state;
    case CatState::Scratch:
        if (PointerMoved(cat)) return CatState::Alert;
        if (cat.stateCount >= 4) return CatState::Yawn;
        return CatState::Scratch;
    case CatState::Yawn:
        if (PointerMoved(cat)) return CatState::Alert;
        if (cat.stateCount >= 3) return CatState::Sleep;
        return CatState::Yawn;
    case CatState::Sleep:
        if (PointerMoved(cat)) return CatState::Alert;
        return CatState::Sleep;
    case CatState::Alert:
        if (cat.stateCount >= 3) return DirectionOf(cat);
        return CatState::Alert;
    case CatState::RunUp:
    case CatState::RunDown:
    case CatState::RunLeft:
    case CatState::RunRight:
    case CatState::RunUpLeft:
    case CatState::RunUpRight:
    case CatState::RunDownLeft:
    case CatState::RunDownRight: return Run(cat);
    }
    return CatState::Sit;  // a value outside the states
}

void ApplyRules(CatActor& cat)
{
    const CatState next = NextState(cat);
    if (next != cat.state) SwitchTo(cat, next);
}

}  // namespace

void CatActor::step(int pointerX, int pointerY)
{
    prevMouseX = mouseX;
    prevMouseY = mouseY;
    mouseX = pointerX;
    mouseY = pointerY;
    tickCount = tickCount > TickWrap ? 0 : tickCount + 1;
    if ((tickCount & 1) == 0 && stateCount < StateCountMax) ++stateCount;
    // From the anchor point, the middle of the sprite's bottom edge, to the pointer.
    const i64 half = i64{scale} * (SpriteSize / 2);
    if (roam.Empty())
        Aim(*this, pointerX - (x + half), pointerY - (y + 2 * half));
    else
        AimAcross(*this, pointerX, pointerY, half);
    ApplyRules(*this);
}
