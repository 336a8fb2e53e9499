#include "engine/CatActor.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using i64 = std::int64_t;

// Exact bit patterns: a freshly computed cosine or sine of 22.5 degrees differs in
// the last places and would move a few steps into the neighbouring direction.
constexpr double kSteepLimit = std::bit_cast<double>(std::uint64_t{0x3FED906BCF30C7E4});
constexpr double kShallowLimit = std::bit_cast<double>(std::uint64_t{0x3FD87DE2A6ABCFAE});

constexpr int kTickWrap = 9997;       // tickCount past this goes back to 0
constexpr int kStateCountMax = 9999;  // stateCount stops here
constexpr int kMoveThreshold = 6;     // pointer travel per step that still counts as resting

// Truncation toward zero, saturated; NaN (from 0 x infinity) counts as no step.
int truncateToInt(double v)
{
    if (std::fabs(v) < 2147483648.0)
        return static_cast<int>(v);
    if (v != v)
        return 0;
    return v < 0 ? INT_MIN : INT_MAX;
}

i64 extent(int scale)
{
    return i64{scale} * SpriteSize;
}

// Lower bound first: in an area smaller than the cat the upper limit is negative,
// and a position of 0 or less still goes to 0. The position comes in wide, so a
// position plus a step needs no saturation of its own: anything strictly between
// 0 and the limit fits an int.
int clampAxis(i64 pos, int area, int scale)
{
    if (pos <= 0)
        return 0;
    const i64 limit = i64{area} - extent(scale);
    if (pos >= limit)
        return saturate(limit);
    return static_cast<int>(pos);
}

}  // namespace

CatActor::CatActor(int areaWidth_, int areaHeight_, int zoom)
    : x(areaWidth_ / 2),
      y(areaHeight_ / 2),
      areaWidth(areaWidth_),
      areaHeight(areaHeight_),
      scale(zoom),
      steepLimit(kSteepLimit),
      shallowLimit(kShallowLimit)
{
    rebuildSprites();
}

CatActor::~CatActor()
{
    for (auto& sprite : sprites)
        sprite.reset();
    framePairs.clear();
    std::vector<std::unique_ptr<TBitmap>>().swap(sprites);
}

TRect CatActor::bounds() const
{
    return {x, y, saturate(x + extent(scale)), saturate(y + extent(scale))};
}

void CatActor::setScale(int zoom)
{
    scale = zoom <= 0 ? 1 : zoom;
    y = clampAxis(y, areaHeight, scale);
    x = clampAxis(x, areaWidth, scale);
}

namespace {

// A speed of at most this in size keeps every component of the step, whole or
// shortened, within it as well: a component is no longer than the offset's
// length, which is no more than the speed when the step is the whole offset, and
// the speed bounds it itself when it is shortened. Such components fit an int,
// and their squares and the sum of those are exact in a double.
constexpr double kPlainSpeed = 67108864.0;  // 2^26

// Every change of state goes through here: the counters start again with it.
void switchTo(CatActor& cat, CatState next)
{
    cat.state = next;
    cat.tickCount = 0;
    cat.stateCount = 0;
}

// The direction state of the non-zero step (mx, my) of length r, the square root
// of the sum of the squares: the first sector of the table whose lower bound the
// step's sine passes, with strict comparisons against the two limits. The bounds
// below zero are tested on the negated sine, which is exact, so that the limits
// need no negating.
CatState sector(const CatActor& cat, int mx, int my, double r)
{
    const double fy = my;
    const double s = -fy / r;
    const double t = fy / r;
    const bool right = mx > 0;
    if (s > cat.steepLimit)
        return CatState::RunUp;
    if (s > cat.shallowLimit)
        return right ? CatState::RunUpRight : CatState::RunUpLeft;
    if (t < cat.shallowLimit)
        return right ? CatState::RunRight : CatState::RunLeft;
    if (t < cat.steepLimit)
        return right ? CatState::RunDownRight : CatState::RunDownLeft;
    return CatState::RunDown;
}

double lengthOf(int mx, int my)
{
    const double fx = mx;
    const double fy = my;
    return std::sqrt(fx * fx + fy * fy);
}

// The step toward a pointer at offset (dx, dy) from the anchor point, shortened
// to at most the speed: multiplied first, then divided, then truncated toward
// zero. Returns the length of the step, 0 for a zero step; it is the offset's own
// length when the step is the whole offset. Inlined into both its callers, so
// that the length passes on in a register.
[[gnu::always_inline]] inline double aim(CatActor& cat, i64 dx, i64 dy)
{
    if (dx == 0 && dy == 0) {
        cat.moveDx = 0;
        cat.moveDy = 0;
        return 0;
    }
    const double fx = static_cast<double>(dx);
    const double fy = static_cast<double>(dy);
    const double dist = std::sqrt(fx * fx + fy * fy);
    const double speed = cat.speed;
    if (std::fabs(speed) <= kPlainSpeed) {
        if (speed >= dist) {
            cat.moveDx = static_cast<int>(dx);
            cat.moveDy = static_cast<int>(dy);
            return dist;
        }
        const int mx = static_cast<int>(fx * speed / dist);
        const int my = static_cast<int>(fy * speed / dist);
        cat.moveDx = mx;
        cat.moveDy = my;
        // The same sum of squares as lengthOf(), which is exact here.
        return std::sqrt(static_cast<double>(i64{mx} * mx + i64{my} * my));
    }
    if (speed >= dist) {
        cat.moveDx = saturate(dx);
        cat.moveDy = saturate(dy);
    } else {
        cat.moveDx = truncateToInt(fx * speed / dist);
        cat.moveDy = truncateToInt(fy * speed / dist);
    }
    return lengthOf(cat.moveDx, cat.moveDy);
}

// The running rule, for the step just taken; length is the step's.
void run(CatActor& cat, double length)
{
    const int mx = cat.moveDx;
    const int my = cat.moveDy;
    const int fromX = cat.x;
    const int fromY = cat.y;
    // A position plus a step is taken wide. With areas of no negative size and a
    // zoom below 2^26 the limits are ints as they stand and need no saturation.
    int toX;
    int toY;
    if ((cat.areaWidth | cat.areaHeight) >= 0 && static_cast<unsigned>(cat.scale) < (1u << 26)) {
        const int edge = cat.scale * SpriteSize;
        const auto clamp = [](i64 pos, int limit) {
            return pos <= 0 ? 0 : pos < limit ? static_cast<int>(pos) : limit;
        };
        toY = clamp(i64{fromY} + my, cat.areaHeight - edge);
        toX = clamp(i64{fromX} + mx, cat.areaWidth - edge);
    } else {
        toY = clampAxis(i64{fromY} + my, cat.areaHeight, cat.scale);
        toX = clampAxis(i64{fromX} + mx, cat.areaWidth, cat.scale);
    }
    cat.y = toY;
    cat.x = toX;
    // The state follows the step the cat tried to take, not where the clamp left
    // it; but a run that the edges stop dead sits down, so that it can go on to
    // claw at the edge it is pressed against.
    const CatState next =
        (mx == 0 && my == 0) || (toX == fromX && toY == fromY) ? CatState::Sit : sector(cat, mx, my, length);
    if (next != cat.state)
        switchTo(cat, next);
}

// |travel| > the threshold, as one unsigned comparison.
bool beyond(i64 travel)
{
    return static_cast<std::uint64_t>(travel + kMoveThreshold) > 2 * kMoveThreshold;
}

bool isRun(CatState s)
{
    return static_cast<unsigned>(s) - static_cast<unsigned>(CatState::RunUp) <=
           static_cast<unsigned>(CatState::RunDownRight) - static_cast<unsigned>(CatState::RunUp);
}

// The rules of every state but the runs, which have their own. moved tells
// whether the pointer moved; length is the step's.
void applyRules(CatActor& cat, bool moved, double length)
{
    const auto wakeOr = [&cat, moved](int count, CatState next) {
        if (moved)
            switchTo(cat, CatState::Alert);
        else if (cat.stateCount >= count)
            switchTo(cat, next);
    };
    switch (cat.state) {
    case CatState::Sit:
        // The side edges are tested before the top and bottom, so in a corner the
        // cat claws at the side.
        if (moved) {
            switchTo(cat, CatState::Alert);
        } else if (cat.stateCount < 4) {
            // still settling
        } else if (cat.moveDx < 0 && cat.x <= 0) {
            switchTo(cat, CatState::ClawLeft);
        } else if (cat.moveDx > 0 && cat.x >= i64{cat.areaWidth} - extent(cat.scale)) {
            switchTo(cat, CatState::ClawRight);
        } else if (cat.moveDy < 0 && cat.y <= 0) {
            switchTo(cat, CatState::ClawUp);
        } else if (cat.moveDy > 0 && cat.y >= i64{cat.areaHeight} - extent(cat.scale)) {
            switchTo(cat, CatState::ClawDown);
        } else {
            switchTo(cat, CatState::Lick);
        }
        break;
    case CatState::Lick:
    case CatState::ClawUp:
    case CatState::ClawDown:
    case CatState::ClawLeft:
    case CatState::ClawRight:
        wakeOr(10, CatState::Scratch);
        break;
    case CatState::Scratch:
        wakeOr(4, CatState::Yawn);
        break;
    case CatState::Yawn:
        wakeOr(3, CatState::Sleep);
        break;
    case CatState::Sleep:
        if (moved)
            switchTo(cat, CatState::Alert);
        break;
    case CatState::Alert:
        if (cat.stateCount >= 3)
            switchTo(cat, cat.moveDx == 0 && cat.moveDy == 0 ? CatState::Sit
                                                             : sector(cat, cat.moveDx, cat.moveDy, length));
        break;
    default:
        switchTo(cat, CatState::Sit);
        break;
    }
}

// The tail calls of step(), kept apart so that its common path, a cat asleep
// under a still pointer, stays short, and split where the square roots, which
// may call the library, would make the rules save registers.
[[gnu::noinline]] void runRule(CatActor& cat, double length)
{
    run(cat, length);
}

[[gnu::noinline]] void stillRules(CatActor& cat, bool moved)
{
    applyRules(cat, moved, 0);
}

[[gnu::noinline]] void runToward(CatActor& cat, i64 dx, i64 dy)
{
    runRule(cat, aim(cat, dx, dy));
}

[[gnu::noinline]] void aimAndApply(CatActor& cat, i64 dx, i64 dy, bool moved)
{
    applyRules(cat, moved, aim(cat, dx, dy));
}

}  // namespace

void CatActor::step(int pointerX, int pointerY)
{
    // The counters and the step touch different fields, so their order is free:
    // the counters go first, and what follows the step is left to a tail call.
    const i64 travelX = i64{pointerX} - mouseX;
    prevMouseX = mouseX;
    mouseX = pointerX;
    tickCount = tickCount > kTickWrap ? 0 : tickCount + 1;
    if ((tickCount & 1) == 0 && stateCount < kStateCountMax)
        ++stateCount;
    const i64 travelY = i64{pointerY} - mouseY;
    prevMouseY = mouseY;
    mouseY = pointerY;

    const i64 half = i64{scale} * (SpriteSize / 2);
    const i64 dx = i64{pointerX} - (x + half);
    const i64 dy = i64{pointerY} - (y + 2 * half);
    if (isRun(state)) {
        runToward(*this, dx, dy);
        return;
    }
    // Running ignores the pointer's travel; every other state wakes on it.
    const bool moved = beyond(travelX) || beyond(travelY);
    if (dx != 0 || dy != 0) {
        aimAndApply(*this, dx, dy, moved);
        return;
    }
    moveDx = 0;
    moveDy = 0;
    if (state != CatState::Sleep)
        stillRules(*this, moved);
    else if (moved)
        switchTo(*this, CatState::Alert);
}
