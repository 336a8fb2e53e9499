// A display the overlay cannot draw on: the program says why in one message
// box, and ends once that box is closed.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "E2eFixture.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

// Pixels of 16 bits: no 24-bit visual for the overlay.
class SixteenBitDisplay : public E2e, public ::testing::WithParamInterface<const char*> {
protected:
    SixteenBitDisplay() { depth_ = 16; }

    // The program's message boxes on screen: top-level dialogs titled "Miaulet".
    std::vector<x11h::WindowId> MessageBoxes()
    {
        // Searched through the whole tree: a window manager puts frames around them.
        return dpy_->FindAll([&](x11h::WindowId w) {
            if (!dpy_->Viewable(w) || dpy_->IsOverrideRedirect(w) || dpy_->Title(w) != "Miaulet") return false;
            const auto types = dpy_->AtomList(w, "_NET_WM_WINDOW_TYPE");
            return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") != types.end();
        });
    }

    // A point on the rightmost drawing within band of the box: anything that
    // differs from the box's face, which shows at its corner.
    std::optional<std::pair<int, int>> RightmostInk(x11h::Rect box, x11h::Rect band)
    {
        const x11h::Image image = dpy_->Grab(box);
        const std::uint32_t face = image.At(box.x, box.y);
        for (int x = band.Right() - 1; x >= band.x; --x) {
            int top = -1, bottom = -1;
            for (int y = band.y; y < band.Bottom(); ++y)
                if (image.At(x, y) != face) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            if (top >= 0) return std::pair{x, (top + bottom) / 2};
        }
        return std::nullopt;
    }

    // The message as a user gets it: a triple click on its text selects all of
    // it. The button sits in the lower half of the box and the icon on its left,
    // so the upper right quarter holds the text's end.
    ::testing::AssertionResult Shows(x11h::Rect box, const std::string& message)
    {
        const auto ink = RightmostInk(box, {box.x + box.w / 2, box.y, box.w / 2, box.h / 2});
        if (!ink) return ::testing::AssertionFailure() << "no text in the box";
        dpy_->MovePointer(ink->first - 1, ink->second);
        for (int i = 0; i < 3; ++i)
            dpy_->Click(1);
        // The second click selects a word on its way to the whole text.
        std::optional<std::string> text;
        if (WaitFor([&] { return (text = dpy_->SelectionText("PRIMARY", 500ms)) == message; }, 3s, 50ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the box shows \"" << text.value_or("(nothing selectable)") << "\"";
    }

    // The box's one button: the rightmost drawing of its lower half is the
    // button's right edge.
    void ClickTheButton(x11h::Rect box)
    {
        const auto edge = RightmostInk(box, {box.x, box.y + box.h / 2, box.w, box.h / 2});
        ASSERT_TRUE(edge) << "no button in the box";
        dpy_->MovePointer(edge->first - 8, edge->second);
        dpy_->Click(1);
    }
};

TEST_P(SixteenBitDisplay, ShowsOneErrorBoxAndEndsWhenItIsClosed)
{
    Launch();
    std::vector<x11h::WindowId> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = MessageBoxes()).empty(); }, 10s))
        << "no message box; the program " << (program_->Running() ? "still runs" : "has ended") << "\n"
        << program_->Stderr();

    // Boxes raised one after another would show up in this time.
    std::size_t most = 0;
    WaitFor([&] { return (most = std::max(most, MessageBoxes().size())) > 1; }, 2s, 20ms);
    ASSERT_EQ(most, 1u) << "message boxes shown at once";
    ASSERT_TRUE(program_->Running()) << "the program did not wait for the box to close";

    const auto box = dpy_->Geometry(boxes.front());
    ASSERT_TRUE(box);
    EXPECT_TRUE(Shows(*box, "Miaulet needs a display with 24-bit colour"));

    const std::string how = GetParam();
    if (how == "Click") {
        ASSERT_NO_FATAL_FAILURE(ClickTheButton(*box));
    } else {
        dpy_->Focus(boxes.front());
        dpy_->Key(how);
    }
    // The error is reported, and that is a normal end.
    const auto rc = program_->Wait(5s);
    ASSERT_TRUE(rc) << "still running with " << MessageBoxes().size() << " message box(es) on screen";
    EXPECT_EQ(*rc, 0) << program_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(E2e, SixteenBitDisplay, ::testing::Values("Return", "Escape", "Click"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace e2e
