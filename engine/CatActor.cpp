#include "engine/CatActor.h"

#include <algorithm>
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

// Positions, sizes and steps are ints, but sums of them and of scale x 32 may not
// be: the arithmetic is done wide and the results brought back to the int range.
int saturate(i64 v)
{
    return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX));
}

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

// Every change of state goes through here: the counters start again with it.
void switchTo(CatActor& cat, CatState next)
{
    cat.state = next;
    cat.tickCount = 0;
    cat.stateCount = 0;
}

// The first sector of the table whose lower bound the step's sine passes, with
// strict comparisons against the two limits.
CatState directionOf(const CatActor& cat)
{
    const double fx = cat.moveDx;
    const double fy = cat.moveDy;
    const double s = -fy / std::sqrt(fx * fx + fy * fy);
    const bool right = cat.moveDx > 0;
    if (s > cat.steepLimit)
        return CatState::RunUp;
    if (s > cat.shallowLimit)
        return right ? CatState::RunUpRight : CatState::RunUpLeft;
    if (s > -cat.shallowLimit)
        return right ? CatState::RunRight : CatState::RunLeft;
    if (s > -cat.steepLimit)
        return right ? CatState::RunDownRight : CatState::RunDownLeft;
    return CatState::RunDown;
}

// The offset to the pointer, shortened to at most the speed: multiplied first,
// then divided, then truncated toward zero.
void aim(CatActor& cat, i64 dx, i64 dy)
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
        cat.moveDx = saturate(dx);
        cat.moveDy = saturate(dy);
    } else {
        cat.moveDx = truncateToInt(fx * cat.speed / dist);
        cat.moveDy = truncateToInt(fy * cat.speed / dist);
    }
}

// The running rule.
void run(CatActor& cat)
{
    const int fromX = cat.x;
    const int fromY = cat.y;
    cat.y = clampAxis(i64{cat.y} + cat.moveDy, cat.areaHeight, cat.scale);
    cat.x = clampAxis(i64{cat.x} + cat.moveDx, cat.areaWidth, cat.scale);
    // The state follows the step the cat tried to take, not where the clamp left
    // it; but a run that the edges stop dead sits down, so that it can go on to
    // claw at the edge it is pressed against.
    const bool zeroStep = cat.moveDx == 0 && cat.moveDy == 0;
    const bool held = cat.x == fromX && cat.y == fromY;
    const CatState next = zeroStep || held ? CatState::Sit : directionOf(cat);
    if (next != cat.state)
        switchTo(cat, next);
}

}  // namespace

void CatActor::step(int pointerX, int pointerY)
{
    prevMouseX = mouseX;
    prevMouseY = mouseY;
    mouseX = pointerX;
    mouseY = pointerY;
    aim(*this, i64{mouseX} - x - i64{scale} * (SpriteSize / 2), i64{mouseY} - y - extent(scale));

    tickCount = tickCount > kTickWrap ? 0 : tickCount + 1;
    if (tickCount % 2 == 0 && stateCount < kStateCountMax)
        ++stateCount;

    const auto pointerMoved = [this] {
        return std::abs(i64{mouseX} - prevMouseX) > kMoveThreshold ||
               std::abs(i64{mouseY} - prevMouseY) > kMoveThreshold;
    };

    switch (state) {
    case CatState::Sit:
        // The side edges are tested before the top and bottom, so in a corner the
        // cat claws at the side.
        if (pointerMoved()) {
            switchTo(*this, CatState::Alert);
        } else if (stateCount < 4) {
            // still settling
        } else if (moveDx < 0 && x <= 0) {
            switchTo(*this, CatState::ClawLeft);
        } else if (moveDx > 0 && x >= i64{areaWidth} - extent(scale)) {
            switchTo(*this, CatState::ClawRight);
        } else if (moveDy < 0 && y <= 0) {
            switchTo(*this, CatState::ClawUp);
        } else if (moveDy > 0 && y >= i64{areaHeight} - extent(scale)) {
            switchTo(*this, CatState::ClawDown);
        } else {
            switchTo(*this, CatState::Lick);
        }
        break;
    case CatState::Lick:
    case CatState::ClawUp:
    case CatState::ClawDown:
    case CatState::ClawLeft:
    case CatState::ClawRight:
        if (pointerMoved())
            switchTo(*this, CatState::Alert);
        else if (stateCount >= 10)
            switchTo(*this, CatState::Scratch);
        break;
    case CatState::Scratch:
        if (pointerMoved())
            switchTo(*this, CatState::Alert);
        else if (stateCount >= 4)
            switchTo(*this, CatState::Yawn);
        break;
    case CatState::Yawn:
        if (pointerMoved())
            switchTo(*this, CatState::Alert);
        else if (stateCount >= 3)
            switchTo(*this, CatState::Sleep);
        break;
    case CatState::Sleep:
        if (pointerMoved())
            switchTo(*this, CatState::Alert);
        break;
    case CatState::Alert:
        if (stateCount >= 3)
            switchTo(*this, moveDx == 0 && moveDy == 0 ? CatState::Sit : directionOf(*this));
        break;
    case CatState::RunUp:
    case CatState::RunDown:
    case CatState::RunLeft:
    case CatState::RunRight:
    case CatState::RunUpLeft:
    case CatState::RunUpRight:
    case CatState::RunDownLeft:
    case CatState::RunDownRight:
        run(*this);
        break;
    default:
        switchTo(*this, CatState::Sit);
        break;
    }
}
