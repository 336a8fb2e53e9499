// How the program learns where the pointer is: the X server hears nothing from
// it while the pointer rests, and one question a tick while the pointer moves,
// however it was moved. The requests are counted by the server's RECORD
// extension, for every client at once.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/X11Requests.h"

namespace e2e {
namespace {

constexpr int QueryPointer = 38;  // the core request's major opcode

class Pointer : public E2e {
protected:
    // The program started, with its cat seated at the centre, once start-up
    // has settled: Qt and the first tick have looked where the pointer is.
    x11h::WindowId LaunchSeated()
    {
        Launch();
        const auto overlay = WaitForOverlay();
        if (!overlay) return 0;
        EXPECT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
        std::this_thread::sleep_for(1s);
        return overlay;
    }

    // The QueryPointer requests made while the pointer is left alone for 2 s.
    long AsksAtRest(std::string& who)
    {
        x11h::RequestRecorder asks(xvfb_->Name(), QueryPointer);
        std::this_thread::sleep_for(2s);
        asks.Stop();
        who = asks.Describe();
        return asks.Total();
    }
};

TEST_F(Pointer, IsAskedForOnlyWhileItMovesAndNotAtEveryMove)
{
    ASSERT_NE(LaunchSeated(), 0u) << program_->Stderr();
    std::string who;
    EXPECT_EQ(AsksAtRest(who), 0) << "asked for a pointer that never moved: " << who;

    // The pointer circles for 2 s, a move every 20 ms: several for each tick.
    x11h::RequestRecorder moving(xvfb_->Name(), QueryPointer);
    int moves = 0;
    const auto start = std::chrono::steady_clock::now();
    for (double t = 0; t < 2.0; ++moves) {
        dpy_->MovePointer(ScreenW / 2 + static_cast<int>(300 * std::cos(t * 3)),
                          ScreenH / 2 + static_cast<int>(300 * std::sin(t * 3)));
        std::this_thread::sleep_for(20ms);
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    moving.Stop();
    const long asked = moving.Total();
    EXPECT_GT(asked, 0) << "a moving pointer was never asked for";
    EXPECT_LT(asked, moves / 2) << moves << " moves: " << moving.Describe();

    // Once it stops (and the tick under way is over), the questions stop.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(AsksAtRest(who), 0) << "still asking after the pointer stopped: " << who;
}

TEST_F(Pointer, CatRunsToAPointerWarpedByAnotherProgram)
{
    WriteSettings("[Settings]\nSpeed=32\n");
    const auto overlay = LaunchSeated();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    // A warp moves the pointer without any input device, so no device reports
    // it; it lands on the desktop window, which takes no motion events.
    dpy_->WarpPointer(200, 600);
    EXPECT_TRUE(WaitForCat(overlay, 200 - 32, 600 - 64, 2, {0, 1}, 15s));
}

}  // namespace
}  // namespace e2e
