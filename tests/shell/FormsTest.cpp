// The portable forms layer: what every backend gets for free.
#include <stdexcept>

#include "ShellFixture.h"

namespace {

using headless::Events;
using headless::ShownExceptions;

// One button carries a ModalResult and the other does not, so that a click which ends a dialog can
// be told from one which leaves it open. The link label has no caption here; the tests that use it
// set their own.
constexpr ControlDesc ProbeControls[] = {
    {.Kind = ControlKind::Button, .Name = "btnGo", .Caption = "Go", .ModalResult = mrOk},
    {.Kind = ControlKind::Button, .Name = "btnApply", .Caption = "Apply"},
    {.Kind = ControlKind::LinkLabel, .Name = "lnk"},
};
constexpr FormDesc ProbeDesc{.Name = "probe", .Controls = ProbeControls};

using FormsTest = ShellTest;

TEST_F(FormsTest, LinkMarkupYieldsAnchorsAndPlainText)
{
    struct Case {
        const char* caption;
        std::vector<TLinkLabel::Anchor> anchors;
        const char* plain;
    };
    // A tag without href gives its own text as the target. Tag and attribute names match in either
    // case, and the value may be in double quotes, single quotes or none. A tag that is never
    // closed stays in the text as written, and so does abbr, which merely begins with the same
    // letter.
    const Case cases[] = {
        {R"(<a href="https://x.example/y">Go there</a>)", {{"Go there", "https://x.example/y"}}, "Go there"},
        {"Read <a>docs</a> now", {{"docs", "docs"}}, "Read docs now"},
        {"<A HREF='u v'>t</A>", {{"t", "u v"}}, "t"},
        {R"(<a id="1" href=bare>x</a>, <a href="2">y</a>!)", {{"x", "bare"}, {"y", "2"}}, "x, y!"},
        {"no markup at all", {}, "no markup at all"},
        {R"(<a href="u">never closed)", {}, R"(<a href="u">never closed)"},
        {"<abbr>x</abbr>", {}, "<abbr>x</abbr>"},
        {"", {}, ""},
    };
    TForm form(ProbeDesc);
    auto& lnk = form.Control<TLinkLabel>("lnk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        lnk.Caption = c.caption;
        const auto anchors = lnk.Anchors();
        // An ASSERT, because the loop below indexes both lists by the same i and must not run past
        // the shorter one.
        ASSERT_EQ(anchors.size(), c.anchors.size());
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            EXPECT_EQ(anchors[i].Text, c.anchors[i].Text);
            EXPECT_EQ(anchors[i].Target, c.anchors[i].Target);
        }
        EXPECT_EQ(lnk.PlainText(), c.plain);
    }
}

TEST_F(FormsTest, LinkMarkupReadsAsPiecesThatNumberTheAnchors)
{
    TForm form(ProbeDesc);
    auto& lnk = form.Control<TLinkLabel>("lnk");
    // The plain stretches get -1 and the anchors count up from 0. The tail has no closing bracket,
    // so it comes out as plain text instead of being lost.
    lnk.Caption = R"(See <a href="u">this</a> & <a>that</a><a x)";
    const auto pieces = lnk.Pieces();
    std::vector<std::pair<std::string, int>> got;
    for (const auto& p : pieces)
        got.emplace_back(p.Text, p.AnchorIndex);
    EXPECT_EQ(
        got,
        (std::vector<std::pair<std::string, int>>{{"See ", -1}, {"this", 0}, {" & ", -1}, {"that", 1}, {"<a x", -1}}));
}

TEST_F(FormsTest, ClickAnchorPassesItsTargetAndNeverThrows)
{
    TForm form(ProbeDesc);
    auto& lnk = form.Control<TLinkLabel>("lnk");
    lnk.Caption = R"(<a href="one">1</a> <a href="two">2</a>)";
    std::vector<std::string> clicked;
    lnk.OnLinkClick = [&](TObject* sender, const std::string& link, TSysLinkType) {
        EXPECT_EQ(sender, &lnk);
        // Recorded before the throw, so that the failing click still counts as delivered.
        clicked.push_back(link);
        if (link == "two") throw Exception("cannot open two");
    };
    lnk.ClickAnchor(0);
    // An index past the last anchor calls no handler: the list of clicks below holds just the two
    // real ones.
    lnk.ClickAnchor(5);  // no such anchor
    EXPECT_NO_THROW(lnk.ClickAnchor(1));
    EXPECT_EQ(clicked, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(ShownExceptions(), std::vector<std::string>{"cannot open two"});
}

// Four calls give three messages. What is thrown need not be an exception class: the int comes out
// as "Unknown error". The empty event has nothing to call and reports nothing.
TEST_F(FormsTest, DispatchReportsEveryKindOfError)
{
    Dispatch([](TObject*) { throw Exception("an Exception"); }, nullptr);
    Dispatch([](TObject*) { throw std::runtime_error("a std error"); }, nullptr);
    Dispatch([](TObject*) { throw 42; }, nullptr);
    Dispatch(TNotifyEvent{}, nullptr);
    EXPECT_EQ(ShownExceptions(), (std::vector<std::string>{"an Exception", "a std error", "Unknown error"}));
}

TEST_F(FormsTest, ButtonClickRunsHandlerThenSetsModalResult)
{
    TForm form(ProbeDesc);
    auto& go = form.Control<TButton>("btnGo");
    int seenDuringClick = -1;
    go.OnClick = [&](TObject*) {
        // Read before the throw: the handler still sees mrNone, since the button's result is set
        // after the handler has ended, even when it ended by failing.
        seenDuringClick = form.ModalResult;
        throw Exception("handler failed");
    };
    go.Click();
    EXPECT_EQ(seenDuringClick, mrNone);
    EXPECT_EQ(form.ModalResult, mrOk);  // a failing handler does not keep the dialog open
    EXPECT_EQ(ShownExceptions().size(), 1u);

    // Without this reset the mrOk of the first click would still stand, and the check after
    // btnApply could not show that a button without a result leaves the form's alone.
    form.ModalResult = mrNone;
    form.Control<TButton>("btnApply").Click();
    EXPECT_EQ(form.ModalResult, mrNone);
}

// By the Windows convention a result above 32 means success. The wide text is recorded as UTF-8,
// so U+00E9 becomes C3 A9 and U+732B becomes E7 8C AB. A null file is recorded as an empty string,
// while a refused verb, or none, leaves no record.
TEST_F(FormsTest, ShellExecuteOpensOnlyWithTheOpenVerb)
{
    EXPECT_GT(ShellExecuteW(nullptr, L"open", L"https://caf\u00e9.example/\u732b", nullptr, nullptr, SW_SHOWNORMAL),
              32);
    EXPECT_GT(ShellExecuteW(nullptr, L"open", nullptr, nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecuteW(nullptr, L"print", L"x", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecuteW(nullptr, nullptr, L"x", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(headless::OpenedUrls(), (std::vector<std::string>{"https://caf\xC3\xA9.example/\xE7\x8C\xAB", ""}));
}

// A form that counts its own creation and ticks. Its handlers capture this, so it must stay at the
// address where it was built. OnCreate is set in the constructor but runs later, from CreateForm,
// when the first form is already the main one.
struct ProbeForm : TForm {
    explicit ProbeForm(TForm* owner) : TForm(ProbeDesc, owner), timer(*this, 50)
    {
        OnCreate = [this](TObject* sender) {
            createdAsMain = Application.MainForm == this;
            EXPECT_EQ(sender, this);
            ++creates;
        };
        timer.OnTimer = [this](TObject*) { ++ticks; };
    }
    TTimer timer;
    bool createdAsMain = false;
    int creates = 0;
    int ticks = 0;
};

TEST_F(FormsTest, ApplicationAdoptsFormsAndDestroysThemNewestFirst)
{
    ProbeForm* first = nullptr;
    ProbeForm* second = nullptr;
    Application.CreateForm(first);
    Application.CreateForm(second);
    EXPECT_EQ(Application.MainForm, first);
    EXPECT_TRUE(first->createdAsMain);
    EXPECT_FALSE(second->createdAsMain);
    EXPECT_EQ(first->creates, 1);

    second->timer.Enabled = false;
    headless::Tick(3);
    EXPECT_EQ(first->ticks, 3);
    EXPECT_EQ(second->ticks, 0);
    // Nor does a timer with no interval to wait run.
    second->timer.Interval = 0;
    second->timer.SetEnabled(true);
    headless::Tick();
    EXPECT_EQ(second->ticks, 0);
    EXPECT_EQ(headless::RunningTimers(), 1);

    first->Name = "first";
    second->Name = "second";
    // From here on first and second point at destroyed forms, so the test reads only the
    // application's state and the events.
    Application.DestroyForms();
    EXPECT_EQ(Application.MainForm, nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"destroyed second", "destroyed first"}));
    headless::Tick();  // the timers went with their forms
}

TEST_F(FormsTest, TrackBarPositionShowsWithinItsRange)
{
    const ControlDesc desc{.Kind = ControlKind::TrackBar, .Min = 4, .Max = 32, .Position = 16};
    TForm form(ProbeDesc);
    TTrackBar bar(form, desc);
    // The cases run on one bar, each from where the last left it. Values outside 4 to 32 stop at
    // the nearer end: 100 shows as 32, -7 as 4.
    const std::pair<int, int> cases[] = {{20, 20}, {4, 4}, {32, 32}, {100, 32}, {0, 4}, {-7, 4}};
    for (auto [in, shown] : cases) {
        bar.SetPosition(in);
        EXPECT_EQ(bar.Position, shown) << in;
    }
}

}  // namespace
