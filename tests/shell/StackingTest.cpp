// Where the overlay goes among the screen's windows, as PlanRestack decides it
// for a backend that keeps the overlay on top itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/stacking.h"

namespace {

// The windows by kind, bottom to top: C the cat, N another program's normal
// window, F a frame that no window manager stacks around a managed window (as
// icewm makes them), P a menu or tooltip of another program, D the program's
// own dialog. Each window's id is its place in the list plus one.
std::vector<StackedWindow> Stack(const std::string& kinds)
{
    std::vector<StackedWindow> stack;
    for (char k : kinds) {
        StackedWindow w;
        w.id = static_cast<std::uint32_t>(stack.size() + 1);
        w.overlay = k == 'C';
        w.own = k == 'D';
        w.unmanaged = k == 'C' || k == 'F' || k == 'P';
        w.holdsClient = k == 'F';
        stack.push_back(w);
    }
    return stack;
}

struct PlanCase {
    const char* name;
    const char* stack;
    bool ownFramed;
    std::vector<StackMove> moves;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, PutsTheCatAboveOtherProgramsAndBelowItsOwnWindows)
{
    EXPECT_EQ(PlanRestack(Stack(GetParam().stack), GetParam().ownFramed), GetParam().moves) << GetParam().stack;
}

constexpr bool Above = true, Below = false;

INSTANTIATE_TEST_SUITE_P(
    Stacks, Plan,
    ::testing::Values(
        PlanCase{"OnTopAlready", "NNC", false, {}},
        PlanCase{"UnderANormalWindow", "NCN", false, {{2, 3, Above}}},
        PlanCase{"UnderSeveral", "CNNN", false, {{1, 4, Above}}},
        // icewm frames its windows in override-redirect frames: still windows to stay above.
        PlanCase{"UnderAnUnmanagedFrame", "FCF", false, {{2, 3, Above}}},
        // Menus and tooltips of other programs stay above the cat.
        PlanCase{"UnderAMenu", "NCP", false, {}},
        PlanCase{"UnderAFrameAndAMenu", "CFP", false, {{1, 2, Above}}},
        PlanCase{"NoCat", "NNF", false, {}},
        // Unframed dialogs: the cat goes up, and the dialogs after it in their order.
        PlanCase{"DialogAboveAlready", "NCD", false, {}},
        PlanCase{"DialogUnderTheCat", "DNC", false, {{1, 3, Above}}},
        PlanCase{"DialogsAndCatUnderAWindow", "DCDN", false, {{2, 4, Above}, {1, 2, Above}, {3, 1, Above}}},
        // Framed dialogs: the cat right below the lowest of them.
        PlanCase{"FramedDialogAboveAlready", "NCD", true, {}},
        PlanCase{"FramedDialogUnderTheCat", "NDC", true, {{3, 2, Below}}},
        PlanCase{"AWindowBetweenCatAndFramedDialog", "CND", true, {{1, 3, Below}}},
        PlanCase{"FramedDialogsAndAFrameAboveThem", "CDFD", true, {}},
        PlanCase{"NoDialogToFrame", "CN", true, {{1, 2, Above}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
