// One cat per desktop session: a second start hands over to the running one.
#include "E2eFixture.h"
#include <signal.h>

#include <thread>

#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

TEST_F(E2e, ASecondStartEndsAtOnceAndTheRunningCatShowsItsSettings)
{
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();

    Process second({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(second.Wait(5s), 0) << second.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    EXPECT_NE(dialog, 0u) << "the running program opens its settings";
    EXPECT_TRUE(program_->Running());
    const auto overlays = dpy_->FindAll([&](x11h::WindowId w) {
        return dpy_->WmClassName(w) == "miaulet" && dpy_->Title(w) == "Miaulet" && dpy_->Viewable(w);
    });
    EXPECT_EQ(overlays, std::vector<x11h::WindowId>{overlay}) << "one overlay, one cat";

    // A third start while the dialog is open opens no second one.
    Process third({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(third.Wait(5s), 0) << third.Stderr();
    std::this_thread::sleep_for(500ms);
    const auto dialogs = dpy_->FindAll([&](x11h::WindowId w) { return dpy_->Title(w) == "Mauz Settings"; });
    EXPECT_EQ(dialogs.size(), 1u);

    // Once the first is gone, a new start is the session's cat.
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(5s), 0);
    Launch();
    EXPECT_NE(WaitForOverlay(), 0u) << program_->Stderr();
}

}  // namespace
}  // namespace e2e
