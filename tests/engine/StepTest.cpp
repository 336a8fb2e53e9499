/*
 * Drives step with chosen pointer positions and checks how the cat moves, counts and changes
 * state. Each call remembers the previous pointer, works out a move from the anchor point towards
 * the new one, cut to the speed, advances tickCount and stateCount, and lets the current state
 * decide what follows. Resting states wait for their time to pass or for the pointer to jump,
 * Alert waits and then picks a direction, and the run states apply the move and clamp it to the
 * area. Since each step builds on fields left by the last one, the tests set the pointer, state
 * and counters before stepping.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "engine/CatActor.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

// A zoom-1 cat at (500, 400); its anchor point is (516, 432).
struct Cat : CatActor {
    Cat() : CatActor(Width, Height, 1)
    {
        x = 500;
        y = 400;
    }
    // The anchor is the middle of the cat's bottom edge, the point it tries to bring to the
    // pointer. It depends on position and scale, so it must be read again after either changes.
    int anchorX() const { return x + 16 * scale; }
    int anchorY() const { return y + 32 * scale; }
    // Makes (px, py) the pointer of the previous step, so that a step to it is no move.
    void hold(int px, int py)
    {
        mouseX = px;
        mouseY = py;
    }
    void holdAtAnchor() { hold(anchorX(), anchorY()); }
    void enter(CatState s)
    {
        // Both counters go back to 0 along with the state, so a test sees the state's full
        // duration.
        state = s;
        tickCount = 0;
        stateCount = 0;
    }
    void steps(int n, int px, int py)
    {
        for (int i = 0; i < n; ++i)
            step(px, py);
    }
};

std::string Name(CatState s) { return std::to_string(static_cast<int>(s)); }

TEST(Step, ShortensTheOffsetToTheSpeedByTruncation)
{
    struct Case {
        int scale;
        double speed;
        int ox, oy;  // pointer relative to the anchor point
        int dx, dy;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The offset is scaled by speed / distance: for (30, 40) the distance is 50, so speed 16 gives
    // 30 * 16 / 50 = 9.6 and 40 * 16 / 50 = 12.8. An offset no longer than the speed is taken
    // whole. A negative speed points away from the pointer, and results below the int range stop
    // at INT_MIN. With speed -infinity the axis whose offset is 0 still expects a move of 0.
    const Case cases[] = {
        {1, 16, 0, 0, 0, 0},
        {1, 16, 16, 0, 16, 0},  // distance equal to the speed: the whole offset
        {1, 16, 17, 0, 16, 0},
        {1, 16, 30, 40, 9, 12},  // 9.6, 12.8: toward zero, not rounded
        {1, 16, -30, -40, -9, -12},
        {1, 16, -30, 40, -9, 12},
        {3, 16, 30, 40, 9, 12},  // the anchor moves with the zoom
        {2, 5, 3, 4, 3, 4},
        {1, 0, 30, 40, 0, 0},
        {1, -5, 30, 40, -3, -4},
        {1, 1e300, -70000, 90000, -70000, 90000},
        {1, inf, 3, 4, 3, 4},
        {1, static_cast<double>(INT_MIN), 30, 40, -1288490188, -1717986918},
        {1, -1e300, 3, 4, INT_MIN, INT_MIN},
        {1, -inf, 0, 5, 0, INT_MIN},
    };
    for (const Case& c : cases) {
        Cat cat;
        // The scale is written directly, not through setScale, so the position is not clamped and
        // stays at (500, 400).
        cat.scale = c.scale;
        cat.speed = c.speed;
        // Sleep still computes moveDx and moveDy but does not apply them, so the move can be read
        // while the position stays fixed.
        cat.enter(CatState::Sleep);  // sleeping cats never move
        const int px = cat.anchorX() + c.ox;
        const int py = cat.anchorY() + c.oy;
        cat.hold(px, py);
        cat.step(px, py);
        EXPECT_EQ(cat.moveDx, c.dx) << c.ox << "," << c.oy << " at speed " << c.speed;
        EXPECT_EQ(cat.moveDy, c.dy) << c.ox << "," << c.oy << " at speed " << c.speed;
        EXPECT_EQ(cat.x, 500);
        EXPECT_EQ(cat.y, 400);
    }
}

TEST(Step, OffsetsBeyondTheIntRangeSaturate)
{
    Cat cat;
    cat.enter(CatState::Sleep);
    cat.speed = 1e300;
    cat.x = INT_MIN;
    // The anchor is INT_MIN + 16, so the true x offset is nearly twice INT_MAX and has to be cut
    // to the int range. The y offset, -432, is ordinary and shows that one axis saturating does
    // not disturb the other.
    cat.hold(INT_MAX, 0);
    cat.step(INT_MAX, 0);
    EXPECT_EQ(cat.moveDx, INT_MAX);
    EXPECT_EQ(cat.moveDy, 0 - 400 - 32);

    cat.x = INT_MAX;
    cat.y = INT_MAX;
    cat.hold(INT_MIN, INT_MIN);
    cat.step(INT_MIN, INT_MIN);
    EXPECT_EQ(cat.moveDx, INT_MIN);
    EXPECT_EQ(cat.moveDy, INT_MIN);
}

TEST(Step, DirectionStatesFollowTheSectorTable)
{
    struct Case {
        int mx, my;
        CatState expected;
    };
    // The y axis points down, so a negative my means up. The first pairs sit close to the limits
    // of about 0.9239 and 0.3827 for |my| / distance: (2, -5) gives 0.928 and is Up, (5, -12)
    // gives 0.923 and is UpRight, (12, -5) gives 0.385 and is still UpRight, and (5, -2) gives
    // 0.371 and is Right.
    const Case cases[] = {
        {2, -5, CatState::RunUp},
        {5, -12, CatState::RunUpRight},
        {12, -5, CatState::RunUpRight},
        {5, -2, CatState::RunRight},
        {12, 5, CatState::RunDownRight},
        {-12, -5, CatState::RunUpLeft},
        {-5, 12, CatState::RunDownLeft},
        {-5, 2, CatState::RunLeft},
        {-2, -5, CatState::RunUp},
        {2, 5, CatState::RunDown},
        {0, -1, CatState::RunUp},
        {0, 1, CatState::RunDown},
        {-1, 0, CatState::RunLeft},
        {1, 0, CatState::RunRight},
        // These two lie between the stored limits and the exact cosine and sine
        // of 22.5 degrees: freshly computed limits would give the other sector.
        {114243, -275807, CatState::RunUp},
        {195025, -80782, CatState::RunUpRight},
    };
    for (const Case& c : cases) {
        Cat cat;
        // The speed exceeds every distance in the table, so the move is the whole offset and
        // truncation cannot shift the direction.
        cat.speed = 1e7;
        cat.state = CatState::Alert;
        // Three counts are all that Alert waits for, so this cat leaves the state on its very next
        // step.
        cat.stateCount = 3;
        cat.tickCount = 1;
        cat.step(cat.anchorX() + c.mx, cat.anchorY() + c.my);
        EXPECT_EQ(cat.state, c.expected) << c.mx << "," << c.my;
        EXPECT_EQ(cat.tickCount, 0);
        EXPECT_EQ(cat.stateCount, 0);
        EXPECT_EQ(cat.x, 500) << "an alert cat does not move";
    }
}

TEST(Step, CountersAdvanceWrapAndStop)
{
    struct Case {
        int tick, count, tickAfter, countAfter;
    };
    // stateCount goes up when the new tick is even, which is on every second step in normal use: 0
    // to 1 does not count, 1 to 2 does. It stops at 9999, and a larger value is left alone. A
    // negative tick simply climbs, and -2 counts as even.
    const Case cases[] = {
        {0, 0, 1, 0},
        {1, 0, 2, 1},
        {9997, 5, 9998, 6},  // the step that reaches 9998 counts
        {9998, 6, 0, 7},     // and so does the wrap to 0
        {9, 9998, 10, 9999},
        {9, 9999, 10, 9999},
        {INT_MAX, 0, 0, 1},
        {INT_MIN, 0, INT_MIN + 1, 0},
        {-3, 0, -2, 1},
        {9, INT_MAX, 10, INT_MAX},
        {9, INT_MIN, 10, INT_MIN + 1},
    };
    for (const Case& c : cases) {
        Cat cat;
        cat.state = CatState::Sleep;
        cat.tickCount = c.tick;
        cat.stateCount = c.count;
        cat.holdAtAnchor();
        cat.step(cat.mouseX, cat.mouseY);
        EXPECT_EQ(cat.tickCount, c.tickAfter) << c.tick << "," << c.count;
        EXPECT_EQ(cat.stateCount, c.countAfter) << c.tick << "," << c.count;
        EXPECT_EQ(cat.state, CatState::Sleep);
    }
}

TEST(Step, EachRestingStateLastsItsDuration)
{
    struct Case {
        CatState from;
        CatState to;
        int steps;
    };
    // Durations are set in counts, each worth two steps from a fresh start: Sit leaves at 4
    // counts, which is step 8, Lick at 10, which is step 20, and Alert at 3, which is step 6.
    const Case cases[] = {
        {CatState::Sit, CatState::Lick, 8},          {CatState::Lick, CatState::Scratch, 20},
        {CatState::ClawUp, CatState::Scratch, 20},   {CatState::ClawDown, CatState::Scratch, 20},
        {CatState::ClawLeft, CatState::Scratch, 20}, {CatState::ClawRight, CatState::Scratch, 20},
        {CatState::Scratch, CatState::Yawn, 8},      {CatState::Yawn, CatState::Sleep, 6},
        {CatState::Alert, CatState::Sit, 6},  // pointer on the anchor: a zero step
    };
    for (const Case& c : cases) {
        Cat cat;
        cat.enter(c.from);
        cat.holdAtAnchor();
        for (int k = 1; k < c.steps; ++k) {
            cat.step(cat.mouseX, cat.mouseY);
            ASSERT_EQ(cat.state, c.from) << Name(c.from) << " step " << k;
            ASSERT_EQ(cat.tickCount, k);
            // Integer division mirrors the rule that only even ticks count: after 7 steps the
            // count is 3.
            ASSERT_EQ(cat.stateCount, k / 2);
        }
        cat.step(cat.mouseX, cat.mouseY);
        EXPECT_EQ(cat.state, c.to) << Name(c.from);
        EXPECT_EQ(cat.tickCount, 0);
        EXPECT_EQ(cat.stateCount, 0);
    }
}

TEST(Step, AStillPointerLullsTheCatToSleepForGood)
{
    CatActor cat(Width, Height, 2);
    // At zoom 2 the anchor is 16 * 2 = 32 to the right of the cat's position and 32 * 2 = 64 below
    // it.
    const int px = cat.x + 32;
    const int py = cat.y + 64;
    cat.mouseX = px;
    cat.mouseY = py;
    // Takes n further steps, not steps up to a total of n: the calls below add up to 8, 28, 36 and
    // 42.
    auto stepUntil = [&](int n) {
        for (int i = 0; i < n; ++i)
            cat.step(px, py);
    };
    stepUntil(7);
    EXPECT_EQ(cat.state, CatState::Sit);
    stepUntil(1);
    EXPECT_EQ(cat.state, CatState::Lick);
    stepUntil(20);
    EXPECT_EQ(cat.state, CatState::Scratch);
    stepUntil(8);
    EXPECT_EQ(cat.state, CatState::Yawn);
    stepUntil(6);
    EXPECT_EQ(cat.state, CatState::Sleep);  // step 42
    // The tick runs through 9999 values, and one round adds 5000 counts. Two rounds take 19998
    // steps and would bring 10000 counts, so the cap of 9999 is certain to be reached.
    stepUntil(20000);
    EXPECT_EQ(cat.state, CatState::Sleep);
    EXPECT_EQ(cat.stateCount, 9999);
    EXPECT_LE(cat.tickCount, 9998);
}

TEST(Step, MovesOfMoreThanSixPixelsWakeEveryRestingState)
{
    struct Move {
        int dx, dy;
        bool wakes;
    };
    // Each axis is judged on its own: (6, 6) is about 8.5 pixels away but does not wake the cat,
    // while (-7, 6) does because of x alone.
    const Move moves[] = {{6, 0, false}, {0, -6, false}, {6, 6, false}, {-6, 6, false},
                          {7, 0, true},  {0, -7, true},  {-7, 6, true}, {100, 100, true}};
    const CatState resting[] = {CatState::Sit,      CatState::Lick,     CatState::Scratch,
                                CatState::Yawn,     CatState::Sleep,    CatState::ClawUp,
                                CatState::ClawDown, CatState::ClawLeft, CatState::ClawRight};
    for (const CatState s : resting) {
        for (const Move& m : moves) {
            Cat cat;
            // From fresh counters a single step cannot use up any state's duration, so a change of
            // state here can only come from the pointer.
            cat.enter(s);
            cat.holdAtAnchor();
            cat.step(cat.mouseX + m.dx, cat.mouseY + m.dy);
            EXPECT_EQ(cat.state, m.wakes ? CatState::Alert : s) << Name(s) << " by " << m.dx << "," << m.dy;
        }
    }
}

TEST(Step, TheFirstStepComparesWithAPointerAtTheOrigin)
{
    CatActor woken(Width, Height, 2);
    // A new cat holds (0, 0) as its pointer, so the first call is judged as a move from there: 7
    // pixels wake it, 6 do not.
    woken.step(7, 0);
    EXPECT_EQ(woken.state, CatState::Alert);

    CatActor resting(Width, Height, 2);
    resting.step(6, 6);
    EXPECT_EQ(resting.state, CatState::Sit);
    EXPECT_EQ(resting.prevMouseX, 0);
    EXPECT_EQ(resting.mouseX, 6);
}

TEST(Step, APointerThatCreepsNeverWakesTheCat)
{
    Cat cat;
    cat.hold(0, 0);
    for (int i = 1; i <= 200; ++i) {
        // The pointer ends 1200 pixels to the right of its start, but each step is compared only
        // with the one before it, a move of (6, 3).
        cat.step(6 * i, 3 * i);
        ASSERT_NE(cat.state, CatState::Alert) << "step " << i;
    }
    EXPECT_EQ(cat.x, 500);
}

TEST(Step, AlertIgnoresThePointerAndAimsAtItsLastPosition)
{
    Cat cat;
    cat.enter(CatState::Alert);
    const int ax = cat.anchorX();
    const int ay = cat.anchorY();
    // These jumps are far beyond 6 pixels, yet they neither restart the wait nor choose the
    // direction. After these five steps the sixth ends the wait, and only its pointer counts.
    const int path[][2] = {{ax + 400, ay}, {ax - 400, ay}, {ax, ay + 300}, {ax + 50, ay - 50}, {ax, ay - 400}};
    for (const auto& p : path) {
        cat.step(p[0], p[1]);
        ASSERT_EQ(cat.state, CatState::Alert);
    }
    cat.step(ax - 300, ay);
    EXPECT_EQ(cat.state, CatState::RunLeft);
    EXPECT_EQ(cat.moveDx, -16);
    EXPECT_EQ(cat.x, 500) << "the run starts on the next step";
}

TEST(Step, WithSpeedZeroAnAlertCatSitsDownWhereItIs)
{
    Cat cat;
    cat.speed = 0;
    cat.enter(CatState::Alert);
    // The wait of six steps ends with a move of (0, 0), which has no direction to run in, so Sit
    // follows instead of a run state.
    cat.steps(6, 1500, 900);
    EXPECT_EQ(cat.state, CatState::Sit);
    EXPECT_EQ(cat.x, 500);
    EXPECT_EQ(cat.y, 400);
}

TEST(Step, ARunKeepsCountingWhileItKeepsItsDirection)
{
    Cat cat;
    cat.enter(CatState::RunRight);
    for (int k = 1; k <= 5; ++k) {
        // The pointer's y is the cat's own anchor, which keeps the move purely horizontal at 16
        // pixels a step.
        cat.step(1500, cat.anchorY());
        EXPECT_EQ(cat.state, CatState::RunRight);
        EXPECT_EQ(cat.tickCount, k);
        EXPECT_EQ(cat.x, 500 + 16 * k);
    }
    cat.step(cat.anchorX(), 1000);  // straight down now
    EXPECT_EQ(cat.state, CatState::RunDown);
    EXPECT_EQ(cat.tickCount, 0);
    EXPECT_EQ(cat.stateCount, 0);
    // The step that changes the direction already moves the cat the new way: 400 + 16 = 416. Only
    // the counters start again.
    EXPECT_EQ(cat.y, 416);
}

TEST(Step, ARunEndsOnTheFirstZeroStep)
{
    Cat cat;
    cat.enter(CatState::RunUpLeft);
    cat.tickCount = 3;
    // The distance is about 14.1, below the speed of 16, so the cat lands exactly on the pointer.
    // The state remains a run, since this step did move.
    cat.step(cat.anchorX() - 10, cat.anchorY() - 10);  // within reach: the whole offset
    EXPECT_EQ(cat.state, CatState::RunUpLeft);
    EXPECT_EQ(cat.x, 490);
    EXPECT_EQ(cat.y, 390);
    // The arguments are worked out after the previous move, so this is the same pointer as before,
    // (506, 422), now at distance 0.
    cat.step(cat.anchorX(), cat.anchorY());
    EXPECT_EQ(cat.state, CatState::Sit);
    EXPECT_EQ(cat.tickCount, 0);
    EXPECT_EQ(cat.x, 490);
}

TEST(Step, ARunStoppedDeadByTheEdgeSitsAndThenClaws)
{
    Cat cat;
    cat.x = 5;
    cat.enter(CatState::RunLeft);
    const int py = cat.anchorY();
    cat.step(-1000, py);
    EXPECT_EQ(cat.moveDx, -16);
    EXPECT_EQ(cat.x, 0) << "the clamp stops it short";
    EXPECT_EQ(cat.state, CatState::RunLeft) << "and it keeps the state of the step it tried";

    // The attempted move is again -16, but the clamp leaves both coordinates as they were, and
    // that is what ends the run.
    cat.step(-1000, py);
    EXPECT_EQ(cat.x, 0);
    EXPECT_EQ(cat.state, CatState::Sit) << "held where it stood";
    EXPECT_EQ(cat.tickCount, 0);

    // The pointer stays put, so it cannot wake the cat, and the sitting time of eight steps runs
    // out undisturbed.
    cat.steps(7, -1000, py);
    EXPECT_EQ(cat.state, CatState::Sit);
    cat.step(-1000, py);
    EXPECT_EQ(cat.state, CatState::ClawLeft);
}

TEST(Step, ARunAlongAnEdgeIsNotHeld)
{
    Cat cat;
    cat.x = 0;
    cat.enter(CatState::RunUpLeft);
    cat.step(cat.anchorX() - 100, cat.anchorY() - 100);
    EXPECT_EQ(cat.x, 0);
    // Each part of the diagonal move is 100 * 16 / 141.4 = 11.3, cut to 11. The clamp takes back
    // the x part, but y still changes, so the run goes on, and its direction comes from the
    // attempted move.
    EXPECT_EQ(cat.y, 400 - 11);
    EXPECT_EQ(cat.state, CatState::RunUpLeft);
    EXPECT_EQ(cat.tickCount, 1);

    // Pressed into the corner it is held on both axes.
    cat.y = 0;
    cat.step(-500, -500);
    EXPECT_EQ(cat.state, CatState::Sit);
    cat.steps(8, -500, -500);
    // The move points beyond both the left and the top edge, and the side edge is preferred.
    EXPECT_EQ(cat.state, CatState::ClawLeft);
}

TEST(Step, ASittingCatClawsAtTheEdgeItsStepPointsBeyond)
{
    struct Case {
        const char* name;
        int x, y, zoom;
        int ox, oy;  // pointer relative to the anchor
        CatState expected;
    };
    // The choice needs two things at once: the cat touches an edge and its move points past it. A
    // zoom-2 cat is 64 pixels wide, so at Width - 64 it touches the right edge, while at Width -
    // 65 one pixel is left and it licks as usual.
    const Case cases[] = {
        {"left edge", 0, 400, 1, -100, 0, CatState::ClawLeft},
        {"right edge at zoom 2", Width - 64, 400, 2, 100, 0, CatState::ClawRight},
        {"top edge", 500, 0, 1, 0, -100, CatState::ClawUp},
        {"bottom edge at zoom 3", 500, Height - 96, 3, 0, 100, CatState::ClawDown},
        {"top-left corner: the side wins", 0, 0, 1, -100, -100, CatState::ClawLeft},
        {"bottom-right corner", Width - 32, Height - 32, 1, 100, 100, CatState::ClawRight},
        {"at the left edge, pointer right", 0, 400, 1, 100, 0, CatState::Lick},
        {"at the top edge, pointer left", 500, 0, 1, -100, 0, CatState::Lick},
        {"short of the right edge", Width - 65, 400, 2, 100, 0, CatState::Lick},
    };
    for (const Case& c : cases) {
        Cat cat;
        cat.scale = c.zoom;
        cat.x = c.x;
        cat.y = c.y;
        const int px = cat.anchorX() + c.ox;
        const int py = cat.anchorY() + c.oy;
        // Holding the pointer keeps it from waking the cat, which would hide the choice made at
        // the end of sitting.
        cat.hold(px, py);
        cat.steps(7, px, py);
        ASSERT_EQ(cat.state, CatState::Sit) << c.name;
        cat.step(px, py);
        EXPECT_EQ(cat.state, c.expected) << c.name;
        EXPECT_EQ(cat.x, c.x) << c.name;
    }
}

TEST(Step, AStateOutsideTheTableBecomesSit)
{
    for (const int raw : {18, 42, -1, INT_MIN, INT_MAX}) {
        Cat cat;
        cat.state = static_cast<CatState>(raw);
        cat.tickCount = 5;
        cat.stateCount = 5;
        // The pointer moves far from (0, 0), but the cat does not become Alert: a value outside
        // the table is replaced by Sit before anything else can come of it in this step.
        cat.step(1500, 900);
        EXPECT_EQ(cat.state, CatState::Sit) << raw;
        EXPECT_EQ(cat.tickCount, 0);
        EXPECT_EQ(cat.stateCount, 0);
        EXPECT_EQ(cat.x, 500);
    }
}

// Every state, from the int range's corners: run under the undefined-behaviour
// sanitizer, this proves the wide arithmetic; in any build it checks what must hold.
TEST(Step, ExtremeValuesStayDefined)
{
    const double speeds[] = {16,
                             0,
                             -16,
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             static_cast<double>(INT_MAX),
                             static_cast<double>(INT_MIN)};
    const int pointers[] = {INT_MIN, -1, 0, 1919, INT_MAX};
    const int zooms[] = {1, 3, 10000, INT_MAX};
    const int counters[] = {INT_MIN, 9998, INT_MAX};
    // The range includes one value on each side of the 18 states, so unknown states meet the
    // extreme numbers too.
    for (int s = -1; s <= 18; ++s) {
        for (const double speed : speeds) {
            for (const int zoom : zooms) {
                for (const int counter : counters) {
                    // One cat serves all 25 pointer pairs, so position, state and counters carry
                    // over and the later steps start from whatever the extremes left behind.
                    CatActor cat(Width, Height, 1);
                    cat.setScale(zoom);
                    cat.speed = speed;
                    cat.state = static_cast<CatState>(s);
                    cat.tickCount = counter;
                    cat.stateCount = counter;
                    for (const int px : pointers) {
                        for (const int py : pointers) {
                            cat.step(px, py);
                            // There is no lower bound to check, because a tick that starts at
                            // INT_MIN is still negative after 25 steps.
                            ASSERT_LE(cat.tickCount, 9998);
                            ASSERT_GE(static_cast<int>(cat.state), 0);
                            ASSERT_LT(static_cast<int>(cat.state), 18);
                            // With huge zooms the edges are cut to the int range, and this asks
                            // that the cut never turns the rectangle around.
                            const TRect b = cat.bounds();
                            ASSERT_GE(b.Right, b.Left);
                        }
                    }
                }
            }
        }
    }
}

TEST(Step, APositionInsideTheAreaStaysInside)
{
    // A pointer that sweeps far past every edge, at every zoom that fits.
    for (const int zoom : {1, 2, 3}) {
        CatActor cat(640, 480, zoom);
        cat.setScale(zoom);
        // At 40 pixels a step the cat can overshoot an edge by more than its own zoom-1 width, so
        // the clamp has real work to do.
        cat.speed = 40;
        const int limitX = 640 - 32 * zoom;
        const int limitY = 480 - 32 * zoom;
        for (int i = 0; i < 4000; ++i) {
            // Blocks of 50 steps on x and 70 on y alternate between a sweep and a fixed point, and
            // the unequal lengths mix the combinations. From i = 70 to 99 both are fixed, so the
            // pointer rests at (320, 240) for 30 steps. While sweeping, x ranges from -5000 to
            // 5999 and y from -3000 to 3999, far past the 640 x 480 area.
            const int px = (i / 50 % 2 == 0) ? -5000 + (i * 37) % 11000 : 320;
            const int py = (i / 70 % 2 == 0) ? -3000 + (i * 53) % 7000 : 240;
            cat.step(px, py);
            ASSERT_GE(cat.x, 0);
            ASSERT_LE(cat.x, limitX);
            ASSERT_GE(cat.y, 0);
            ASSERT_LE(cat.y, limitY);
        }
    }
}

}  // namespace
