// A screen that changes size under the running program: Xephyr nested in Xvfb,
// resized through RandR as a monitor change would resize it.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/Process.h"
#include "tests/support/TestDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/X11Harness.h"

namespace {

using namespace std::chrono_literals;

// The program runs on the nested screen, whose size can change, while host_ is the larger server
// around it. The members are declared so that each is destroyed before those it depends on: the
// program before its directory, the connection before its server, the nested server before its
// host.
class ScreenChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(temp_ / "runtime");
        // The XDG base directory rules require a runtime directory that only its owner can enter,
        // and Qt complains about one with wider permissions.
        std::filesystem::permissions(temp_ / "runtime", std::filesystem::perms::owner_all);
        screen_ = x11h::Xvfb::Nested(host_, 1280, 800);
        dpy_ = std::make_unique<x11h::Display>(screen_->Name());
        dpy_->MovePointer(0, 0);
        // The bus address names a socket that nothing here creates, so the program cannot reach
        // the session bus of the desktop running the tests.
        program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE},
                                             Process::Env{{"DISPLAY", screen_->Name()},
                                                          {"HOME", temp_.path().string()},
                                                          {"XDG_CONFIG_HOME", (temp_ / "config").string()},
                                                          {"XDG_RUNTIME_DIR", (temp_ / "runtime").string()},
                                                          {"DBUS_SESSION_BUS_ADDRESS",
                                                           "unix:path=" + (temp_ / "no-bus").string()},
                                                          {"QT_QPA_PLATFORM", std::nullopt},
                                                          {"WAYLAND_DISPLAY", std::nullopt},
                                                          {"QT_SCALE_FACTOR", std::nullopt}});
        overlay_ = dpy_->WaitForWindow("Miaulet", 10s);
        ASSERT_NE(overlay_, 0u) << program_->Stderr();
    }

    // Also runs after a failed SetUp, hence the null check. A program still running must exit with
    // 0 within 5 s of SIGTERM, and it goes before the server it draws on.
    void TearDown() override
    {
        if (program_ && program_->Running()) {
            program_->Signal(SIGTERM);
            EXPECT_EQ(program_->Wait(5s), 0);
        }
        program_.reset();
        dpy_.reset();
        screen_.reset();
    }

    void Resize(int w, int h)
    {
        Process xrandr({"xrandr", "-s", std::to_string(w) + "x" + std::to_string(h)}, {{"DISPLAY", screen_->Name()}});
        // This shows only that xrandr ended; whether the resize worked is judged by the root
        // window's size below.
        ASSERT_TRUE(xrandr.Wait(10s).has_value());
        ASSERT_EQ(dpy_->Geometry(dpy_->Root()), (x11h::Rect{0, 0, w, h})) << xrandr.Stderr();
    }

    // Where the cat's pixels are: the bounds of the overlay's shape, in root coordinates.
    x11h::Rect Cat()
    {
        return dpy_->ScreenShape(overlay_, x11h::ShapeKind::Bounding, {0, 0, 4096, 4096}).Bounds();
    }

    x11h::Xvfb host_{1600, 1200};
    std::unique_ptr<x11h::Xvfb> screen_;
    std::unique_ptr<x11h::Display> dpy_;
    TestDir temp_{"miaulet-screens"};
    std::unique_ptr<Process> program_;
    x11h::WindowId overlay_ = 0;
};

// An empty rectangle counts as outside, so a cat with no pixels cannot pass. Right and bottom are
// exclusive: x 960 with width 64 ends at 1024 and still fits a width of 1024.
bool Inside(const x11h::Rect& r, int w, int h)
{
    return r.w > 0 && r.x >= 0 && r.y >= 0 && r.Right() <= w && r.Bottom() <= h;
}

TEST_F(ScreenChange, ACatInTheCornerOfAShrinkingScreenComesInsideAndReachesItAgainWhenItGrows)
{
    // The pointer in the bottom-right corner: the cat runs there and sits.
    dpy_->MovePointer(1279, 799);
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto c = Cat();
            // Both limits lie beyond 1024x768, so the shrink is sure to leave this cat outside the
            // new screen.
            return c.Right() > 1250 && c.Bottom() > 770;
        },
        20s))
        << "the cat never reached the corner";

    Resize(1024, 768);
    const auto t0 = std::chrono::steady_clock::now();
    // Window and shape must both fit in the same poll.
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto g = dpy_->Geometry(overlay_);
            return g && Inside(*g, 1024, 768) && Inside(Cat(), 1024, 768);
        },
        1s))
        << "within a second the cat and its window are inside the new screen";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    RecordProperty("shrink_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(program_->Running());

    // Back to the larger screen: the cat can run into the part that came back.
    Resize(1280, 800);
    dpy_->MovePointer(1279, 10);
    // A cat still held to the old width would end at 1024 at most; 1124 needs a real run into the
    // regained strip.
    EXPECT_TRUE(WaitFor([&] { return Cat().Right() > 1024 + 100; }, 20s)) << "the cat stays out of the regained area";
}

}  // namespace
