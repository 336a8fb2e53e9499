// Under a compositing manager the cat casts no shadow and dims nothing:
// outside the cat, every pixel of the screen stays as it was, also when the
// compositor starts or ends while the cat runs.
#include <signal.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

struct Compositor {
    const char* name;
    std::vector<std::string> argv;
};

class UnderCompositor : public E2e, public ::testing::WithParamInterface<Compositor> {
protected:
    // Starts the compositor and waits until it composites new windows.
    void StartCompositor()
    {
        compositor_ = std::make_unique<Process>(GetParam().argv, Process::Env{{"DISPLAY", xvfb_->Name()}});
        ASSERT_TRUE(WaitFor([&] { return dpy_->SelectionOwner("_NET_WM_CM_S0") != 0; }, 10s))
            << compositor_->Stderr();
        // A compositor takes its selection before it has looked at the windows
        // already there, and may mistake one made meanwhile. It is ready once it
        // gives a plain window of the test's its shadow; a probe it mistook is
        // made anew.
        const x11h::Rect probe{40, 40, 20, 20};
        const x11h::Rect ring{probe.x - 20, probe.y - 20, probe.w + 40, probe.h + 40};
        const bool ready = WaitFor(
            [&] {
                const auto w = dpy_->CreateWindow(probe, 0x00FF00, "probe", "_NET_WM_WINDOW_TYPE_UTILITY", true);
                const bool shadowed = WaitFor(
                    [&] {
                        const auto seen = dpy_->Grab(ring);
                        return std::any_of(seen.pixels.begin(), seen.pixels.end(),
                                           [](std::uint32_t p) { return p != Desktop && p != 0x00FF00; });
                    },
                    1s, 20ms);
                dpy_->DestroyWindow(w);
                return shadowed;
            },
            15s, 0ms);
        ASSERT_TRUE(ready) << "the compositor never drew a plain window's shadow: " << compositor_->Stderr();
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto seen = dpy_->Grab(ring);
                return std::all_of(seen.pixels.begin(), seen.pixels.end(), [](std::uint32_t p) { return p == Desktop; });
            },
            5s))
            << "the probe's shadow stayed";
    }

    void StopCompositor()
    {
        compositor_->Signal(SIGTERM);
        ASSERT_TRUE(compositor_->Wait(10s).has_value());
        ASSERT_TRUE(WaitFor([&] { return dpy_->SelectionOwner("_NET_WM_CM_S0") == 0; }, 5s));
    }

    // Outside the seated cat's square every pixel shows the desktop, and the
    // cat shows inside it. A compositor may not have painted everything yet,
    // so the screen is given a moment; a shadow, a dimming or a black
    // background would stay.
    ::testing::AssertionResult OnlyTheCatShows()
    {
        const x11h::Rect screen{0, 0, ScreenW, ScreenH};
        const x11h::Rect square{ScreenW / 2, ScreenH / 2, 64, 64};
        x11h::Image seen;
        int changed = 0, first = -1, cat = 0;
        x11h::Mask changes(screen);
        WaitFor(
            [&] {
                seen = dpy_->Grab(screen);
                changed = cat = 0;
                first = -1;
                changes = x11h::Mask(screen);
                for (int y = 0; y < ScreenH; ++y)
                    for (int x = 0; x < ScreenW; ++x)
                        if (square.Contains(x, y)) {
                            cat += seen.At(x, y) == 0x000000;
                        } else if (seen.At(x, y) != Desktop) {
                            if (first < 0) first = y * ScreenW + x;
                            ++changed;
                            changes.Set(x, y);
                        }
                return changed == 0 && cat > 0;
            },
            5s, 100ms);
        if (changed == 0 && cat > 0) return ::testing::AssertionSuccess();
        const auto b = changes.Bounds();
        std::ostringstream out;
        out << changed << " pixels outside the cat changed, within " << b.w << "x" << b.h << "+" << b.x << "+"
            << b.y << std::hex << " (the first " << seen.pixels[first < 0 ? 0 : first] << ")" << std::dec << "; "
            << cat << " of the cat's pixels show";
        return ::testing::AssertionFailure() << out.str();
    }

    // Waits until the overlay takes clicks exactly on the seated cat.
    void WaitForSeatedCat(x11h::WindowId overlay)
    {
        const x11h::Rect screen{0, 0, ScreenW, ScreenH};
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto input = Take(overlay).input;
                return input == CatMask(0, ScreenW / 2, ScreenH / 2, 2, screen) ||
                    input == CatMask(1, ScreenW / 2, ScreenH / 2, 2, screen);
            },
            10s))
            << program_->Stderr();
    }

    std::unique_ptr<Process> compositor_;
};

TEST_P(UnderCompositor, OutsideTheCatNothingChanges)
{
    StartCompositor();
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    WaitForSeatedCat(overlay);
    EXPECT_TRUE(OnlyTheCatShows());
}

TEST_P(UnderCompositor, ACompositorThatComesOrGoesWhileTheCatRunsChangesNothingOutsideIt)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    WaitForSeatedCat(overlay);
    EXPECT_TRUE(OnlyTheCatShows()) << "before a compositor";
    StartCompositor();
    EXPECT_TRUE(OnlyTheCatShows()) << "once a compositor started";
    StopCompositor();
    EXPECT_TRUE(OnlyTheCatShows()) << "once it ended";
    EXPECT_TRUE(program_->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, UnderCompositor,
    ::testing::Values(Compositor{"xcompmgr", {"xcompmgr", "-c"}},
                      // picom with --shadow shadows every window it is not told to leave alone,
                      // a cat-sized one as well: the README's rule for it, by its class.
                      Compositor{"picom",
                                 {"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow",
                                  "--shadow-exclude", "class_g = 'miaulet'"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
