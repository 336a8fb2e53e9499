// The overlay on a real X server: its place, its hints, its shape and pixels,
// the cat chasing a real pointer, the settings file read at start, and how
// the program starts and ends.
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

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

// The window the program shows lies within the cat's square at (x, y), grown
// by the tick's repaint margin, and holds every pixel of its shape.
::testing::AssertionResult WindowIsTheCat(x11h::Display& dpy, x11h::WindowId overlay, int x, int y, int scale)
{
    const auto g = dpy.Geometry(overlay);
    const x11h::Rect square{x - 2, y - 2, 32 * scale + 4, 32 * scale + 4};
    if (!g) return ::testing::AssertionFailure() << "the window is gone";
    if (g->x >= square.x && g->y >= square.y && g->Right() <= square.Right() && g->Bottom() <= square.Bottom())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window is " << g->w << "x" << g->h << "+" << g->x << "+" << g->y
                                         << ", beyond the cat's square " << square.w << "x" << square.h << "+"
                                         << square.x << "+" << square.y;
}

TEST_F(E2e, TheWindowIsTheCatsAndShowsOnlyTheSeatedCat)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    // No window manager moves, frames, focuses or lists it: it is on every workspace.
    EXPECT_TRUE(dpy_->IsOverrideRedirect(overlay));

    // A new cat sits with its square's corner at the centre, at zoom 2 (licking
    // shows sprite 1 between the seated frames).
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    EXPECT_TRUE(WindowIsTheCat(*dpy_, overlay, ScreenW / 2, ScreenH / 2, 2));
    const Snapshot s = Take(overlay);
    EXPECT_TRUE(s.input == s.bounding) << "clicks must reach the cat's pixels only";
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, 0x000000));
    // A click on the cat's square beside the cat goes to what lies below.
    ASSERT_FALSE(s.bounding.At(ScreenW / 2, ScreenH / 2));
    dpy_->MovePointer(ScreenW / 2, ScreenH / 2);
    EXPECT_EQ(dpy_->TopLevelUnderPointer(), dpy_->FrameOf(desktop_));
}

TEST_F(E2e, CatRunsToThePointerAndSitsWithItsAnchorOnIt)
{
    WriteSettings("[Settings]\nSpeed=32\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));

    // The anchor is the middle of the square's bottom edge. The window follows
    // the cat as it runs, never larger than its square and the repaint margin
    // (a tick's step of at most 32 pixels each way).
    dpy_->MovePointer(200, 600);
    int largest = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (const auto g = dpy_->Geometry(overlay)) largest = std::max({largest, g->w, g->h});
            return ShowsCat(overlay, 200 - 32, 600 - 64, 2, {0, 1});
        },
        15s, 20ms));
    EXPECT_LE(largest, 64 + 4);
    EXPECT_TRUE(WindowIsTheCat(*dpy_, overlay, 200 - 32, 600 - 64, 2));
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, 0x000000));

    // A pointer in the screen's corner: the cat stops at the edge, its square whole.
    dpy_->MovePointer(ScreenW - 1, ScreenH - 1);
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto b = dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}).Bounds();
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
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, c.scale, {0, 1}));
    EXPECT_TRUE(WindowIsTheCat(*dpy_, overlay, ScreenW / 2, ScreenH / 2, c.scale));
    EXPECT_TRUE(SoonShowsOnlyTheCat([&] { return Take(overlay); }, c.rgb));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, SettingsAtStart,
    ::testing::Values(SettingsCase{"Scale3", "[Settings]\nScale=3\n", 3, 0x000000, {}},
                      SettingsCase{"Red", "[Settings]\nColor=255\n", 2, 0xFF0000, {}},
                      // A display scaled to 200 %: the cat is still measured in device pixels.
                      SettingsCase{"ScaledDisplay", "[Settings]\nScale=1\n", 1, 0x000000, {{"QT_SCALE_FACTOR", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2e, SigtermSigintAndSighupEndTheProgramWithCodeZero)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Launch();
        ASSERT_NE(WaitForOverlay(), 0u) << program_->Stderr();
        program_->Signal(sig);
        EXPECT_EQ(program_->Wait(10s), 0) << strsignal(sig) << "\n" << program_->Stderr();
        EXPECT_TRUE(WaitFor([&] { return dpy_->FindByTitle("Miaulet") == 0; }, 5s)) << strsignal(sig);
    }
}

TEST_F(E2e, AStderrNoOneReadsLosesTheNotesButNotTheProgram)
{
    // No tray: the program says so before its window shows, into a pipe whose
    // reading end is closed.
    program_ = std::make_unique<Process>(std::vector<std::string>{MIAULET_EXE}, ProgramEnv(),
                                         Process::ErrTo::ClosedPipe);
    ASSERT_TRUE(WaitFor([&] { return dpy_->WaitForWindow("Miaulet", 0ms) != 0 || !program_->Running(); }, 20s));
    ASSERT_TRUE(program_->Running()) << "the program ended with code " << program_->Wait(0ms).value_or(-1);
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(10s), 0);
}

TEST_F(E2e, WithoutADisplayItSaysSoInOneLineAndFails)
{
    // A host name under .invalid never resolves, so no server can answer there.
    for (const auto& display : {std::optional<std::string>{}, std::optional<std::string>{"display.invalid:0"}}) {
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
