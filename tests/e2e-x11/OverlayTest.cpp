// The overlay on a real X server: its place, its hints, its shape and pixels,
// the cat chasing a real pointer, the settings file read at start, and how
// the program starts and ends.
#include <signal.h>

#include <algorithm>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Every pixel of the shape shows `cat`, every other pixel the desktop.
::testing::AssertionResult ShowsOnlyTheCat(const Snapshot& s, std::uint32_t cat)
{
    int wrong = 0;
    std::string first;
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x) {
            const std::uint32_t want = s.bounding.At(x, y) ? cat : Desktop;
            if (s.pixels.At(x, y) != want && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, the first at " << first;
}

// A paint is a shape request and then the pixels: a snapshot may fall between
// the two, so the screen is given a moment to show the whole frame.
template <class Take>
::testing::AssertionResult SoonShowsOnlyTheCat(const Take& take, std::uint32_t cat)
{
    ::testing::AssertionResult last = ::testing::AssertionFailure();
    WaitFor([&] { return bool(last = ShowsOnlyTheCat(take(), cat)); }, 2s, 20ms);
    return last;
}

TEST_F(E2e, OverlayCoversTheScreenAndShowsOnlyTheSeatedCat)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    EXPECT_EQ(dpy_->Geometry(overlay), (x11h::Rect{0, 0, ScreenW, ScreenH}));

    // Never focused, no taskbar button or pager entry, above other windows.
    EXPECT_EQ(dpy_->WmInputHint(overlay), false);
    const auto states = dpy_->AtomList(overlay, "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
        EXPECT_TRUE(Contains(states, s)) << s;

    // A new cat sits with its square's corner at the centre, at zoom 2 (licking
    // shows sprite 1 between the seated frames).
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    const Snapshot s = Take(overlay);
    EXPECT_TRUE(s.input == s.bounding) << "clicks must reach the cat's pixels only";
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, 0x000000));
    // A click on the cat's square beside the cat goes to what lies below.
    ASSERT_FALSE(s.bounding.At(ScreenW / 2, ScreenH / 2));
    dpy_->MovePointer(ScreenW / 2, ScreenH / 2);
    EXPECT_NE(dpy_->TopLevelUnderPointer(), overlay);
}

TEST_F(E2e, CatRunsToThePointerAndSitsWithItsAnchorOnIt)
{
    WriteSettings("[Settings]\nSpeed=32\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));

    // The anchor is the middle of the square's bottom edge.
    dpy_->MovePointer(200, 600);
    EXPECT_TRUE(WaitForCat(overlay, 200 - 32, 600 - 64, 2, {0, 1}, 15s));
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, 0x000000));

    // A pointer in the screen's corner: the cat stops at the edge, its square whole.
    dpy_->MovePointer(ScreenW - 1, ScreenH - 1);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto b =
                x11h::MaskOf(dpy_->ShapeRects(overlay, x11h::ShapeKind::Bounding), {0, 0, ScreenW, ScreenH}).Bounds();
            return b.w > 0 && b.Right() > ScreenW - 40 && b.Bottom() > ScreenH - 8;
        },
        15s));
}

TEST_F(E2e, OverlayStaysAboveARaisedWindow)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u);
    // Under a window manager the stacking is that of the frames around the windows.
    auto above = [&] {
        const auto order = dpy_->TopLevels();
        auto o = std::find(order.begin(), order.end(), dpy_->FrameOf(overlay));
        auto d = std::find(order.begin(), order.end(), dpy_->FrameOf(desktop_));
        return o != order.end() && d != order.end() && o > d;
    };
    ASSERT_TRUE(WaitFor(above, 5s));
    const auto other = dpy_->CreateWindow({100, 100, 300, 200}, 0x00FF00, "other");
    dpy_->Raise(desktop_);
    EXPECT_TRUE(WaitFor(above, 5s));
    auto aboveOther = [&] {
        const auto order = dpy_->TopLevels();
        return std::find(order.begin(), order.end(), dpy_->FrameOf(overlay)) >
            std::find(order.begin(), order.end(), dpy_->FrameOf(other));
    };
    EXPECT_TRUE(WaitFor(aboveOther, 5s));
}

struct SettingsCase {
    const char* name;
    const char* file;
    int scale;
    std::uint32_t rgb;
    Process::Env env;
};

class SettingsAtStart : public E2e, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsAtStart, ShowTheCatAtItsZoomAndColour)
{
    const auto& c = GetParam();
    if (*c.file) WriteSettings(c.file);
    Launch(c.env);
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    EXPECT_EQ(dpy_->Geometry(overlay), (x11h::Rect{0, 0, ScreenW, ScreenH}));
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, c.scale, {0, 1}));
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, c.rgb));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, SettingsAtStart,
    ::testing::Values(SettingsCase{"Scale3", "[Settings]\nScale=3\n", 3, 0x000000, {}},
                      SettingsCase{"Red", "[Settings]\nColor=255\n", 2, 0xFF0000, {}},
                      // A display scaled to 200 %: the cat is still measured in device pixels.
                      SettingsCase{"ScaledDisplay", "[Settings]\nScale=1\n", 1, 0x000000, {{"QT_SCALE_FACTOR", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2e, SigtermAndSigintEndTheProgramWithCodeZero)
{
    for (int sig : {SIGTERM, SIGINT}) {
        Launch();
        ASSERT_NE(WaitForOverlay(), 0u);
        program_->Signal(sig);
        EXPECT_EQ(program_->Wait(10s), 0) << "signal " << sig << "\n" << program_->Stderr();
        EXPECT_TRUE(WaitFor([&] { return dpy_->FindByTitle("Miaulet") == 0; }, 5s));
    }
}

TEST_F(E2e, WithoutADisplayItSaysSoInOneLineAndFails)
{
    for (const auto& display : {std::optional<std::string>{}, std::optional<std::string>{":4095"}}) {
        auto& p = Launch({{"DISPLAY", display}});
        const auto rc = p.Wait(10s);
        ASSERT_TRUE(rc.has_value());
        EXPECT_NE(*rc, 0);
        const std::string err = p.Stderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("display"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace e2e
