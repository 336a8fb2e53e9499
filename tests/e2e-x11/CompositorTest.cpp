// Under a compositing manager the overlay casts no shadow and dims nothing:
// outside the cat, every pixel of the screen stays as it was.
#include <signal.h>

#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

struct Compositor {
    const char* name;
    std::vector<std::string> argv;
};

class UnderCompositor : public E2e, public ::testing::WithParamInterface<Compositor> {};

TEST_P(UnderCompositor, OutsideTheCatNothingChanges)
{
    Process compositor(GetParam().argv, {{"DISPLAY", xvfb_->Name()}});
    std::this_thread::sleep_for(1s);  // it redirects the screen
    ASSERT_TRUE(compositor.Running()) << compositor.Stderr();
    const x11h::Rect screen{0, 0, ScreenW, ScreenH};

    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    // With a compositor the window is see-through by its alpha channel; what it
    // takes clicks on, its input shape, is exactly the cat.
    const x11h::Rect screenArea{0, 0, ScreenW, ScreenH};
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto input = x11h::MaskOf(dpy_->ShapeRects(overlay, x11h::ShapeKind::Input), screenArea);
            return input == CatMask(0, ScreenW / 2, ScreenH / 2, 2, screenArea) ||
                   input == CatMask(1, ScreenW / 2, ScreenH / 2, 2, screenArea);
        },
        10s));
    std::this_thread::sleep_for(500ms);  // the compositor's next frames

    const x11h::Image after = dpy_->Grab(screen);
    const x11h::Rect square{ScreenW / 2, ScreenH / 2, 64, 64};
    int changed = 0, first = -1;
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x)
            // The desktop window fills the screen in one colour. (A compositor may
            // not have painted it yet before the program starts, so the colour
            // itself, not a picture taken then, is what the screen must show.)
            if (!square.Contains(x, y) && after.At(x, y) != Desktop) {
                if (first < 0) first = y * ScreenW + x;
                ++changed;
            }
    EXPECT_EQ(changed, 0) << "first changed pixel at " << first % ScreenW << "," << first / ScreenW << ": "
                          << std::hex << after.pixels[first < 0 ? 0 : first];
    int cat = 0;
    for (int y = square.y; y < square.Bottom(); ++y)
        for (int x = square.x; x < square.Right(); ++x) cat += after.At(x, y) == 0x000000;
    EXPECT_GT(cat, 0) << "the cat itself is on screen";
    compositor.Signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Compositors, UnderCompositor,
                         ::testing::Values(Compositor{"xcompmgr", {"xcompmgr", "-c"}},
                                           Compositor{"picom", {"picom", "--config", "/dev/null", "--backend",
                                                                "xrender", "--shadow"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
