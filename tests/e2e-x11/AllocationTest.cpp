// A benchmark, not a test: what the real program allocates on its main thread
// once it has started, counted by the allocation counter preloaded into it,
// per tick while the cat sleeps and while it chases a moving pointer. Run by
// bench/alloc-x11.sh; it fails only when it cannot count.
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "E2eFixture.h"
#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

using Counts = std::map<std::string, long>;

std::string Describe(const Counts& c)
{
    std::string s;
    for (const auto& [name, n] : c)
        s += name + " " + std::to_string(n) + " ";
    return s;
}

// Allocations inside library functions named here would be let pass (only
// where none of the program's own code lies between the function and the
// allocation, so the program's allocations through a library still count).
// None is named: everything is counted.
constexpr const char* QtsOwn = "";

// One tick every 125 ms.
double PerTick(long count, std::chrono::duration<double> span) { return count / (span.count() * 8.0); }

class Allocations : public E2e {
protected:
    // Starts the program with the counter in it, and a tray that takes its icon
    // (without one the program offers the icon again every second).
    void LaunchCounted()
    {
        StartTray();
        const char* trace = std::getenv("MIAULET_ALLOC_TRACE");
        Launch({{"LD_PRELOAD", MIAULET_ALLOC_COUNTER},
                {"MIAULET_ALLOC_REPORT", Report().string()},
                {"MIAULET_ALLOC_EXEMPT", QtsOwn},
                {"MIAULET_ALLOC_TRACE", trace ? trace : ""}});
    }

    std::filesystem::path Report() const { return temp_ / "allocations"; }

    // Ends the counter's window and returns what it counted.
    Counts EndWindow()
    {
        program_->Signal(SIGUSR2);
        std::vector<std::string> lines;
        const bool reported = WaitFor(
            [&] {
                lines.clear();
                std::istringstream in(std::filesystem::exists(Report()) ? ReadBytes(Report()) : "");
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                return lines.size() > windows_;
            },
            5s);
        Counts counts{{"counted", -1}};
        if (!reported) {
            ADD_FAILURE() << "the counter wrote no report: " << program_->Stderr();
            return counts;
        }
        std::istringstream fields(lines[windows_++]);
        std::string name;
        long n = 0;
        while (fields >> name >> n)
            counts[name] = n;
        return counts;
    }

    std::size_t windows_ = 0;
};

TEST_F(Allocations, PerTickAtRestAndChasingThePointer)
{
    LaunchCounted();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1}));
    // Start-up settles: the tray takes the icon, the first paints go out.
    std::this_thread::sleep_for(1500ms);
    Counts startup = EndWindow();
    ASSERT_GT(startup["counted"], 0) << "the counter counts nothing: " << Describe(startup);

    // At rest: the cat licks, scratches and yawns, falls asleep about six
    // seconds after it sat down, and sleeps on.
    EXPECT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {5, 6}, 15s)) << "the cat does not fall asleep";
    EndWindow();
    std::this_thread::sleep_for(4s);
    Counts rest = EndWindow();
    ASSERT_GE(rest["counted"], 0) << Describe(rest);
    std::printf("allocations per tick, asleep:  %.2f (%ld in 4 s: %s)\n", PerTick(rest["counted"], 4s),
                rest["counted"], Describe(rest).c_str());

    // Chasing: the pointer circles far from the cat, faster than it runs, so
    // that it never comes over the cat (whose events would be input, not tick).
    const auto start = std::chrono::steady_clock::now();
    for (double t = 0; t < 3.0;) {
        const double a = t * 2.4;
        dpy_->MovePointer(ScreenW / 2 + static_cast<int>(340 * std::cos(a)),
                          ScreenH / 2 + static_cast<int>(340 * std::sin(a)));
        std::this_thread::sleep_for(20ms);
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    EXPECT_FALSE(ShowsCat(overlay, ScreenW / 2, ScreenH / 2, 2, {5, 6})) << "the cat did not wake";
    Counts moving = EndWindow();
    ASSERT_GE(moving["counted"], 0) << Describe(moving);
    const std::chrono::duration<double> span = std::chrono::steady_clock::now() - start;
    std::printf("allocations per tick, chasing: %.2f (%ld in %.1f s: %s)\n", PerTick(moving["counted"], span),
                moving["counted"], span.count(), Describe(moving).c_str());
    if (std::getenv("MIAULET_ALLOC_TRACE")) std::fprintf(stderr, "%s", program_->Stderr().c_str());
}

}  // namespace
}  // namespace e2e
