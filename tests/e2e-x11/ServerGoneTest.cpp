// The X server ends under the running program (a log-out, an Xwayland that
// ends): it says so in one line and exits with 1, whatever it was doing.
#include <signal.h>

#include <string>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

// Each value is a state the program is brought to before its X server is killed. The one test body
// seats the cat at the centre, switches on the value to reach that state, then kills the server
// and checks the exit code and what stderr gained since. A new value needs a case in the switch, a
// place in the instantiated list and a test name.
enum class Doing { Resting, Chasing, ShowingSettings };

class ServerGone : public E2e, public ::testing::WithParamInterface<Doing> {};

TEST_P(ServerGone, TheProgramSaysSoInOneLineAndExitsWith1)
{
    WriteSettings("[Settings]\nSpeed=4\n");
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    switch (GetParam()) {
    case Doing::Resting: break;
    case Doing::Chasing:
        // 4 pixels a tick: the run to the corner takes many seconds.
        dpy_->MovePointer(20, 20);
        // Without this wait the server could die before the cat has left the centre, which would
        // only repeat the resting case.
        ASSERT_TRUE(WaitFor(
            [&] {
                return !ShowsCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1, 6, 7});
            },
            10s))
            << "the cat does not run";
        break;
    case Doing::ShowingSettings: {
        // This process only hands the request over and ends with 0; the dialog awaited next
        // belongs to the first program.
        Process second({MIAULET_EXE, "--settings"}, ProgramEnv());
        ASSERT_EQ(second.Wait(10s), 0) << second.Stderr();
        ASSERT_NE(dpy_->WaitForWindow("Mauz Settings", 10s), 0u) << dpy_->Describe() << program_->Stderr();
        break;
    }
    }
    // Kept so that anything printed earlier is cut off and not counted as part of the farewell.
    const std::string before = program_->Stderr();
    // The test's own connection closes while the server still runs, not on a dead one after the
    // kill.
    dpy_.reset();
    ::kill(xvfb_->Pid(), SIGKILL);
    const auto rc = program_->Wait(10s);
    const std::string said = program_->Stderr().substr(before.size());
    EXPECT_EQ(rc, 1) << "its stderr after the server went:\n" << said;
    EXPECT_NE(said.find("has gone"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

INSTANTIATE_TEST_SUITE_P(E2e, ServerGone, ::testing::Values(Doing::Resting, Doing::Chasing, Doing::ShowingSettings),
                         [](const ::testing::TestParamInfo<Doing>& info) {
                             switch (info.param) {
                             case Doing::Resting: return "AtRest";
                             case Doing::Chasing: return "Chasing";
                             case Doing::ShowingSettings: return "WithSettingsOpen";
                             }
                             return "";
                         });

}  // namespace
}  // namespace e2e
