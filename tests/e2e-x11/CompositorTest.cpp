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
    if (underWm_ && std::string(GetParam().name) == "xcompmgr")
        GTEST_SKIP() << "xcompmgr shadows the frame openbox puts around a window with an alpha channel in some "
                        "runs, whatever the window inside asks";
    Process compositor(GetParam().argv, {{"DISPLAY", xvfb_->Name()}});
    // The program looks for a running compositor as it starts.
    ASSERT_TRUE(WaitFor([&] { return dpy_->SelectionOwner("_NET_WM_CM_S0") != 0; }, 10s)) << compositor.Stderr();
    const x11h::Rect screen{0, 0, ScreenW, ScreenH};

    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    // What the window takes clicks on is exactly the cat.
    const x11h::Rect screenArea{0, 0, ScreenW, ScreenH};
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto input = Take(overlay).input;
            return input == CatMask(0, ScreenW / 2, ScreenH / 2, 2, screenArea) ||
                input == CatMask(1, ScreenW / 2, ScreenH / 2, 2, screenArea);
        },
        10s));
    // The desktop window fills the screen in one colour. A compositor may not
    // have painted it yet when the program starts, so the screen is given a
    // few frames to settle; a shadow or a dimming would stay.
    const x11h::Rect square{ScreenW / 2, ScreenH / 2, 64, 64};
    x11h::Image after;
    int changed = 0, first = -1, cat = 0;
    x11h::Mask changes(screen);
    WaitFor(
        [&] {
            after = dpy_->Grab(screen);
            changed = 0;
            first = -1;
            cat = 0;
            changes = x11h::Mask(screen);
            for (int y = 0; y < ScreenH; ++y)
                for (int x = 0; x < ScreenW; ++x)
                    if (square.Contains(x, y))
                        cat += after.At(x, y) == 0x000000;
                    else if (after.At(x, y) != Desktop) {
                        if (first < 0) first = y * ScreenW + x;
                        ++changed;
                        changes.Set(x, y);
                    }
            return changed == 0 && cat > 0;
        },
        5s, 100ms);
    const auto b = changes.Bounds();
    EXPECT_EQ(changed, 0) << "within " << b.w << "x" << b.h << "+" << b.x << "+" << b.y
                          << "; the first changed pixel at " << first % ScreenW << "," << first / ScreenW << ": "
                          << std::hex << after.pixels[first < 0 ? 0 : first];
    EXPECT_GT(cat, 0) << "the cat itself is on screen";
    compositor.Signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, UnderCompositor,
    ::testing::Values(Compositor{"xcompmgr", {"xcompmgr", "-c"}},
                      // picom shadows every small window it is not told to leave alone, as its user
                      // asks with --shadow; the cat's window is left alone by its class.
                      Compositor{"picom",
                                 {"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow",
                                  "--shadow-exclude", "class_g = 'miaulet'"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
