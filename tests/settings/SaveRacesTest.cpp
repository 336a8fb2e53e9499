// Saves that do not end well or not alone: a save killed at a random moment, and
// two processes saving at once. Afterwards the file is always one whole version,
// with every byte besides the three values kept, and the next save leaves no
// temporary file behind.
//
// The number of rounds is bounded by a count and a few seconds; MIAULET_KILL_RUNS
// and MIAULET_WRITER_PAIRS ask for a number of rounds however long they take.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "engine/CatActor.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A hand-kept file: its comments, layout, line ends and other sections must survive.
std::string FileWith(const char* speed, const char* scale, const char* color)
{
    return std::string("\xEF\xBB\xBF; my cat\r\n[Settings]\r\nSpeed = ") + speed +
        "\r\n; under the speed\r\nScale=" + scale + "\r\nColor=" + color + "\r\n\r\n[Other]\r\nKeep=this\r\n";
}

const std::string Original = FileWith("4", "1", "0");

struct Values {
    int speed, scale;
    TColor color;
    std::string file;
};
const Values A{20, 3, 0x123456, FileWith("20", "3", "1193046")};
const Values B{8, 2, 255, FileWith("8", "2", "255")};

void Save(CatActor& cat, const Values& v, const fs::path& file)
{
    cat.speed = v.speed;
    cat.scale = v.scale;
    cat.color = v.color;
    SaveSettings(cat, file);
}

// Rounds asked for in the environment (then however long), or a default bounded by time.
struct Rounds {
    explicit Rounds(const char* variable, int byDefault)
    {
        const char* asked = std::getenv(variable);
        wanted = asked ? std::atoi(asked) : byDefault;
        bounded = !asked;
    }
    bool more() const
    {
        return done < wanted && (!bounded || Clock::now() - start < std::chrono::seconds(3) || done == 0);
    }
    int wanted, done = 0;
    bool bounded;
    Clock::time_point start = Clock::now();
};

int ExitCode(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(SaveRaces, AKilledSaveLeavesOneWholeVersionAndTheNextSaveCleansUp)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    WriteBytes(file, Original);
    CatActor cat(1920, 1080, 2);

    // Kills spread over about three saves' time land in every step of one.
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i)
        Save(cat, i % 2 ? A : B, file);
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0) / 10;
    WriteBytes(file, Original);

    std::mt19937 random(20260101);
    std::uniform_int_distribution<long> delay(0, 3 * saveTime.count() + 200);
    Rounds rounds("MIAULET_KILL_RUNS", 400);
    std::string before = Original;
    int leftovers = 0, old = 0;
    for (; rounds.more(); ++rounds.done) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                for (;;) {
                    Save(cat, A, file);
                    Save(cat, B, file);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(ExitCode(child), 128 + SIGKILL) << "a save in the loop failed";

        const std::string after = ReadBytes(file);
        ASSERT_TRUE(after == before || after == A.file || after == B.file) << "round " << rounds.done << ":\n" << after;
        old += after == before;
        leftovers += dir.names().size() > 1;
        Save(cat, A, file);
        ASSERT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"}) << "round " << rounds.done;
        before = A.file;
    }
    std::printf("%d kills (a save takes about %lld us): %d left a temporary file, %d found the file as it was\n",
                rounds.done, static_cast<long long>(saveTime.count()), leftovers, old);
    RecordProperty("kills", rounds.done);
    RecordProperty("leftovers", leftovers);
}

TEST(SaveRaces, TwoProcessesSavingAtOnceLeaveOneWholeVersion)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    CatActor cat(1920, 1080, 2);
    Rounds pairs("MIAULET_WRITER_PAIRS", 200);
    int firstWon = 0;
    for (; pairs.more(); ++pairs.done) {
        WriteBytes(file, Original);
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        pid_t writers[2];
        for (int w = 0; w < 2; ++w) {
            writers[w] = ::fork();
            if (writers[w] == 0) {
                ::close(start[1]);
                char c;
                (void)::read(start[0], &c, 1);  // returns when the parent closes its end: both go at once
                try {
                    for (int i = 0; i < 3; ++i)
                        Save(cat, w == 0 ? A : B, file);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        EXPECT_EQ(ExitCode(writers[0]), 0) << "pair " << pairs.done;
        EXPECT_EQ(ExitCode(writers[1]), 0) << "pair " << pairs.done;

        const std::string after = ReadBytes(file);
        ASSERT_TRUE(after == A.file || after == B.file) << "pair " << pairs.done << ":\n" << after;
        firstWon += after == A.file;
        ASSERT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"}) << "pair " << pairs.done;
    }
    std::printf("%d pairs of writers: the first one's values stayed %d times, the second one's %d times\n", pairs.done,
                firstWon, pairs.done - firstWon);
    RecordProperty("pairs", pairs.done);
}
