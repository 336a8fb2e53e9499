// What a window manager decides about the overlay and the dialogs: decoration,
// stacking, focus and workspaces. The first test needs openbox (the suite's
// "Openbox." run); the dialogs are tried with and without one.
#include <algorithm>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

class WindowManager : public E2e {
protected:
    // Whether a's frame is stacked above b's.
    bool Above(x11h::WindowId a, x11h::WindowId b)
    {
        const auto order = dpy_->TopLevels();
        const auto ia = std::find(order.begin(), order.end(), dpy_->FrameOf(a));
        const auto ib = std::find(order.begin(), order.end(), dpy_->FrameOf(b));
        return ia != order.end() && ib != order.end() && ia > ib;
    }
    std::vector<unsigned long> Active() { return dpy_->Numbers(dpy_->Root(), "_NET_ACTIVE_WINDOW"); }
    x11h::Rect CatBounds(x11h::WindowId overlay)
    {
        return dpy_->ScreenShape(overlay, x11h::ShapeKind::Bounding, {0, 0, ScreenW, ScreenH}).Bounds();
    }
    void Wmctrl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "wmctrl");
        Process p(args, {{"DISPLAY", xvfb_->Name()}});
        ASSERT_EQ(p.Wait(10s), 0) << p.Stderr();
    }
};

TEST_F(WindowManager, TheCatIsUnframedNeverFocusedAboveNormalWindowsAndOnEveryWorkspace)
{
    if (!underWm_) GTEST_SKIP() << "needs a window manager (the Openbox. run)";
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));

    // The window manager leaves it alone: no frame around it, and it stays
    // exactly where the program puts it.
    EXPECT_EQ(dpy_->FrameOf(overlay), overlay) << "no decoration";
    EXPECT_TRUE(dpy_->IsOverrideRedirect(overlay));

    // A normal window opens and takes the focus; the cat runs across it and
    // leaves both the focus and the top of the stack as they are.
    const auto other = dpy_->CreateWindow({300, 200, 400, 300}, 0x00FF00, "other");
    ASSERT_TRUE(WaitFor([&] { return Active() == std::vector<unsigned long>{other}; }, 5s))
        << "the new window is focused";
    EXPECT_TRUE(WaitFor([&] { return Above(overlay, other); }, 5s)) << "a newly raised window stays below the cat";
    dpy_->MovePointer(650, 450);
    bool focusKept = true;
    EXPECT_TRUE(WaitFor(
        [&] {
            focusKept = focusKept && Active() == std::vector<unsigned long>{other};
            const auto b = CatBounds(overlay);
            return b.w > 0 && b.Right() > 640;
        },
        15s, 20ms))
        << "the cat runs to the pointer";
    EXPECT_TRUE(focusKept) << "the overlay took the focus";
    EXPECT_EQ(Active(), std::vector<unsigned long>{other});

    // Another workspace: the cat is there too.
    EXPECT_TRUE(RepeatUntil([&] { Wmctrl({"-s", "2"}); },
                            [&] {
                                return dpy_->Numbers(dpy_->Root(), "_NET_CURRENT_DESKTOP") ==
                                    std::vector<unsigned long>{2};
                            },
                            10s))
        << "the window manager did not switch to workspace 2";
    EXPECT_TRUE(WaitFor([&] { return !dpy_->Viewable(other); }, 5s)) << "the other window stayed on its workspace";
    EXPECT_TRUE(dpy_->Viewable(overlay));
    const auto b = CatBounds(overlay);
    ASSERT_GT(b.w, 0);
    const auto image = dpy_->Grab(b);
    EXPECT_TRUE(std::count(image.pixels.begin(), image.pixels.end(), 0x000000u) > 0) << "the cat shows";
}

TEST_F(WindowManager, DialogsStayAboveTheCatAndTheirClicksReachThem)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    Process second({MIAULET_EXE}, ProgramEnv());  // the way to Settings without a tray
    ASSERT_EQ(second.Wait(20s), 0) << second.Stderr();  // a start under load can take several seconds
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 10s);
    ASSERT_NE(dialog, 0u) << "the windows:\n" << dpy_->Describe() << program_->Stderr();
    ASSERT_TRUE(WaitFor([&] { return dpy_->Viewable(dialog); }, 5s));
    const auto g = dpy_->Geometry(dialog);
    ASSERT_TRUE(g);

    // The cat comes to sit right under the dialog's middle, and a window of
    // another program is raised meanwhile: the dialog stays on top of both.
    dpy_->MovePointer(g->x + g->w / 2, g->y + g->h / 2);
    const auto other = dpy_->CreateWindow({0, 0, 200, 150}, 0x00FF00, "other");
    dpy_->Raise(other);
    const x11h::Rect square{g->x + g->w / 2 - 32, g->y + g->h / 2 - 64, 64, 64};
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto b = CatBounds(overlay);
            return b.w > 0 && b.x >= square.x - 8 && b.Right() <= square.Right() + 8 &&
                b.Bottom() <= square.Bottom() + 8;
        },
        15s))
        << "the cat did not come under the dialog";
    std::this_thread::sleep_for(300ms);  // a restack, if one were to come
    EXPECT_TRUE(Above(dialog, overlay)) << "the cat covers the dialog";
    EXPECT_TRUE(Above(overlay, other)) << "the cat stays above other programs' windows";
    dpy_->MovePointer(square.x + 32, square.y + 40);
    EXPECT_EQ(dpy_->TopLevelUnderPointer(), dpy_->FrameOf(dialog)) << "a click there would reach the cat";
}

}  // namespace
}  // namespace e2e
