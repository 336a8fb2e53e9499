/*
 * Checks LoadSettings, SaveSettings and SettingsPath against real files. The file tests put exact
 * bytes into a TestDir, run a load or save on a FreshCat and compare both the cat and the bytes
 * left on disk, so spelling, key order and line ends count as behaviour. The Linux part adds tests
 * that change state of the whole process, namely the file-size limit and environment variables,
 * which have to be put back before other tests run. The last fixture starts a separate probe
 * program, because the settings file's name follows the executable's.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "engine/CatActor.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestDir.h"

#ifdef __linux__
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int AreaWidth = 1920;
constexpr int AreaHeight = 1080;

// A cat as the overlay creates it before loading the settings.
struct FreshCat {
    // The last argument comes back as the scale: cases whose file has no usable key expect 2,
    // together with speed 16 and colour 0. A fresh cat's own values are thus the defaults.
    CatActor cat{AreaWidth, AreaHeight, 2};
};

}  // namespace

struct LoadCase {
    // Ends up in the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it must
    // be unique in the list and hold no blanks or punctuation.
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    double speed;
    int scale;
    TColor color;
};

// Found by gtest through argument-dependent lookup, so it has to stay in LoadCase's namespace.
// Without it a failure would show the struct's raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, AppliesTheFilesValuesOrTheDefaults)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    if (GetParam().file) WriteBytes(file, *GetParam().file);
    FreshCat fresh;
    LoadSettings(fresh.cat, file);

    EXPECT_EQ(fresh.cat.speed, GetParam().speed);
    EXPECT_EQ(fresh.cat.scale, GetParam().scale);
    EXPECT_EQ(fresh.cat.color, GetParam().color);
    const TRect r = fresh.cat.bounds();
    // The bounds must follow the loaded scale too; comparing the field alone would miss a load
    // that leaves the cat's size behind.
    EXPECT_EQ(r.Right - r.Left, GetParam().scale * SpriteSize);
    if (GetParam().file)
        EXPECT_EQ(ReadBytes(file), *GetParam().file) << "loading must not touch the file";
    else
        EXPECT_FALSE(fs::exists(file)) << "loading must not create the file";
}

// Scale is raised to at least 1 (0 and -4 both give 1), while 7 passes unchanged. Speed has no
// such floor: 0 and -3 are taken as they stand, and only text that is no number leaves the 16.
// AllThree mixes a byte order mark, CRLF, other letter case, blanks and a hexadecimal colour,
// where 0x0000FF gives 255.
INSTANTIATE_TEST_SUITE_P(
    Files, Load,
    ::testing::Values(LoadCase{"NoFile", std::nullopt, 16.0, 2, 0},
                      LoadCase{"OtherSectionOnly", "[Other]\nSpeed=5\nScale=3\n", 16.0, 2, 0},
                      LoadCase{"OnlyScale", "[Settings]\nScale=3\n", 16.0, 3, 0},
                      LoadCase{"ScaleZero", "[Settings]\nScale=0\n", 16.0, 1, 0},
                      LoadCase{"ScaleNegative", "[Settings]\nScale=-4\n", 16.0, 1, 0},
                      LoadCase{"ScaleSeven", "[Settings]\nScale=7\n", 16.0, 7, 0},
                      LoadCase{"SpeedHundred", "[Settings]\nSpeed=100\n", 100.0, 2, 0},
                      LoadCase{"SpeedZero", "[Settings]\nSpeed=0\n", 0.0, 2, 0},
                      LoadCase{"SpeedNotANumber", "[Settings]\nSpeed=abc\n", 16.0, 2, 0},
                      LoadCase{"Red", "[Settings]\nColor=255\n", 16.0, 2, 255},
                      LoadCase{"KeyColour", "[Settings]\nColor=16711935\n", 16.0, 2, 16711935},
                      LoadCase{"AllThree", "\xEF\xBB\xBF[settings]\r\n speed = -3\r\nSCALE=1\r\ncolor=0x0000FF\r\n",
                               -3.0, 1, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSettings, TheShellsOptionsAreOnOnlyWhenTheirKeysSaySo)
{
    struct Case {
        const char* lines;
        ShellOptions options;
    };
    // Only the number 1 turns the first option on, so 2, "yes" and an empty value leave it off.
    // The value of Screens must match "All" in exact case, unlike the key names, but quotes around
    // it are dropped.
    const Case cases[] = {
        {"", {}},
        {"HideOverFullScreen=1\nScreens=All\n", {true, true}},
        {"hideoverfullscreen = 1\nSCREENS = All\n", {true, true}},  // names in any case, blanks around
        {"HideOverFullScreen=0\nScreens=Primary\n", {}},
        {"HideOverFullScreen=2\nScreens=all\n", {}},
        {"HideOverFullScreen=yes\nScreens=All monitors\n", {}},
        {"HideOverFullScreen=\nScreens=\n", {}},
        {"Screens=\"All\"\n", {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TestDir dir;
        const fs::path file = dir / "miaulet.ini";
        // The same key under [Other] is a decoy: if sections were ignored, the case with no lines
        // would come out on. Scale=3 differs from the fresh cat's 2, so the check on it below
        // can't pass by default.
        WriteBytes(file, std::string("[Settings]\nScale=3\n") + c.lines + "[Other]\nHideOverFullScreen=1\n");
        FreshCat fresh;
        // Both start on, so an expected "off" proves that the load wrote it and did not merely
        // leave the option alone.
        ShellOptions options{true, true};
        EXPECT_EQ(LoadSettings(fresh.cat, file, &options), std::nullopt);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(fresh.cat.scale, 3) << "the cat's values are read as well";
    }
}

TEST(SaveSettings, KeepsTheShellsOptionsAsTheyAre)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    WriteBytes(file, "[Settings]\nHideOverFullScreen=1\nSpeed=4\nScreens = All\n");
    FreshCat fresh;
    SaveSettings(fresh.cat, file);
    // Speed changes from 4 to 16 on its own line, the shell's two lines keep even their blanks,
    // and the absent Scale and Color are added at the section's end.
    EXPECT_EQ(ReadBytes(file), "[Settings]\nHideOverFullScreen=1\nSpeed=16\nScreens = All\nScale=2\nColor=0\n");
    ShellOptions options;
    LoadSettings(fresh.cat, file, &options);
    EXPECT_EQ(options, (ShellOptions{true, true}));
}

struct SaveCase {
    double speed;
    int scale;
    TColor color;
    // The number as the file holds it. The fraction is cut toward zero, so 16.9 gives 16 and -2.5
    // gives -2, and 1e300 stops at the largest int, 2147483647.
    const char* speedText;
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << "speed " << c.speed << ", scale " << c.scale << ", colour " << c.color;
}

class Save : public ::testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesTheThreeKeysInOrderAndReadsBack)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    FreshCat saved;
    saved.cat.speed = GetParam().speed;
    saved.cat.scale = GetParam().scale;
    saved.cat.color = GetParam().color;
    SaveSettings(saved.cat, file);

#ifdef _WIN32
    // A file made from nothing gets the platform's line ends; an existing one keeps its own, as
    // the tests with prepared bytes show.
    const std::string nl = "\r\n";
#else
    const std::string nl = "\n";
#endif
    EXPECT_EQ(ReadBytes(file),
              "[Settings]" + nl + "Speed=" + GetParam().speedText + nl + "Scale=" + std::to_string(GetParam().scale) +
                  nl + "Color=" + std::to_string(GetParam().color) + nl);
    // Also proves that the save leaves no temporary file next to the settings.
    EXPECT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"});

    FreshCat loaded;
    LoadSettings(loaded.cat, file);
    // Compared with the written text, not with the speed set above, because the fraction is lost
    // in saving: 16.9 reads back as 16.
    EXPECT_EQ(loaded.cat.speed, std::stod(GetParam().speedText));
    EXPECT_EQ(loaded.cat.scale, GetParam().scale);
    EXPECT_EQ(loaded.cat.color, GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(Values, Save,
                         ::testing::Values(SaveCase{20.0, 3, 255, "20"}, SaveCase{16.9, 1, 16711935, "16"},
                                           SaveCase{-2.5, 2, 0, "-2"}, SaveCase{4.0, 7, 0xFFFFFF, "4"},
                                           SaveCase{1e300, 1, 0, "2147483647"}));

TEST(SaveSettings, ReplacesThePresentKeysAndKeepsTheRest)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    WriteBytes(file, "; mine\r\n[Settings]\r\nColor=1\r\nSpeed = 4\r\n\r\n[Other]\r\nX=y\r\n");
    FreshCat fresh;
    fresh.cat.speed = 20.0;
    fresh.cat.scale = 3;
    fresh.cat.color = 255;
    SaveSettings(fresh.cat, file);
    // Color stays ahead of Speed, the blanks around "=" survive, and the new Scale line goes
    // before the blank line that ends the section. Its CRLF follows the file, not the platform.
    EXPECT_EQ(ReadBytes(file), "; mine\r\n[Settings]\r\nColor=255\r\nSpeed = 20\r\nScale=3\r\n\r\n[Other]\r\nX=y\r\n");
}

TEST(SaveSettings, MakesMissingFolders)
{
    TestDir dir;
    const fs::path file = dir / "config" / "miaulet" / "miaulet.ini";
    FreshCat fresh;
    SaveSettings(fresh.cat, file);
    const TIniFile ini(file);
    // The fallback of 0 keeps a missing file or key from passing as the expected 2.
    EXPECT_EQ(ini.ReadInteger("Settings", "Scale", 0), 2);
}

TEST(SaveSettings, FailsWithTheFileAndReasonWhenAFolderCannotBeMade)
{
    TestDir dir;
    // A plain file takes the name of the needed folder, so making anything below it fails with
    // ENOTDIR, whatever the user's rights.
    WriteBytes(dir / "config", "a file where a folder should be");
    const fs::path file = dir / "config" / "miaulet" / "miaulet.ini";
    FreshCat fresh;
    try {
        SaveSettings(fresh.cat, file);
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message names the settings file itself, not the folder that could not be made.
        EXPECT_EQ(e.Message,
                  "Cannot save settings to " + file.string() + ": " + std::system_category().message(ENOTDIR));
    }
    EXPECT_EQ(dir.names(), std::set<std::string>{"config"});
}

#ifdef __linux__

// A file-size limit makes the write fail half-way, for root as well: the old
// file must come through whole, with none of the three new values.
TEST(SaveSettings, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    const std::string old = "; mine\n[Settings]\nSpeed=4\n";
    WriteBytes(file, old);

    FreshCat fresh;
    fresh.cat.speed = 20.0;
    fresh.cat.scale = 3;
    fresh.cat.color = 16711935;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The old text is 26 bytes, so the limit is 34, while the new text needs 50: the write starts
    // and then runs into the limit. Only the soft limit is lowered, since a lowered hard limit
    // could not be raised again without privileges.
    small.rlim_cur = old.size() + 8;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept for checking after the limit is lifted, as gtest's own output may go to a file that the
    // limit would cut off.
    std::string error = "(no error)";
    try {
        SaveSettings(fresh.cat, file);
    } catch (const Exception& e) {
        error = e.Message;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit; the other way round, a large write in between could still kill the
    // test run.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(error, "Cannot save settings to " + file.string() + ": " + std::system_category().message(EFBIG));
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"});
}

namespace {

// Restores the variables the path rules read.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        // Copied at once, because a later setenv may invalidate the pointer. An unset variable
        // stays nullopt, which is not the same as one set to an empty string.
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    // A null value unsets the variable, while "" sets it to empty; the path cases need both.
    void set(const char* value)
    {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SettingsPath, FollowsXdgConfigHomeOrHome)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    struct Case {
        const char* xdg;
        const char* home;
        const char* dir;
    };
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Copied out of the passwd entry, whose storage later lookups may reuse. The string must also
    // outlive the cases, which point into it.
    const std::string accountDir = std::string(account->pw_dir) + "/.config/miaulet";
    const Case cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/miaulet"},
        {nullptr, "/home/u", "/home/u/.config/miaulet"},
        {"", "/home/u", "/home/u/.config/miaulet"},
        {"relative/cfg", "/home/u", "/home/u/.config/miaulet"},
        // Without an absolute HOME, the account's home directory.
        {nullptr, "relative/home", accountDir.c_str()},
        {"relative/cfg", "", accountDir.c_str()},
        {nullptr, nullptr, accountDir.c_str()},
    };
    for (const Case& c : cases) {
        xdg.set(c.xdg);
        home.set(c.home);
        // The file name comes from the running program, so this holds only while the test
        // executable is called settings_tests.
        EXPECT_EQ(SettingsPath(), fs::path(c.dir) / "settings_tests.ini")
            << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)") << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

class RenamedExecutable : public ::testing::Test {
protected:
    // Links the probe under another name and runs it; returns its two lines.
    std::pair<std::string, std::string> run(const char* args)
    {
        const fs::path exe = dir / "renamed.cat";
        std::error_code ec;
        // A hard link can't cross file systems, hence the copy when it fails.
        fs::create_hard_link(MIAULET_PATH_PROBE, exe, ec);
        if (ec) fs::copy_file(MIAULET_PATH_PROBE, exe);
        const fs::path out = dir / "out.txt";
        const std::string command = "'" + exe.string() + "' " + args + " > '" + out.string() + "'";
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method has to return one.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string text = ReadBytes(out);
        const std::size_t nl = text.find('\n');
        if (nl == std::string::npos) return {text, ""};
        std::string second = text.substr(nl + 1);
        if (!second.empty() && second.back() == '\n') second.pop_back();
        return {text.substr(0, nl), second};
    }

    TestDir dir;
    // The probe inherits the variable from this process; the guard restores it when each test's
    // fixture is destroyed.
    EnvGuard xdg{"XDG_CONFIG_HOME"};
};

TEST_F(RenamedExecutable, UsesASettingsFileOfItsOwnName)
{
    xdg.set((dir.path() / "cfg").c_str());
    const auto [exe, settings] = run("");
    EXPECT_EQ(exe, (dir / "renamed.cat").string());
    // The extension is replaced, not added to: renamed.cat gives renamed.ini.
    EXPECT_EQ(settings, (dir.path() / "cfg" / "miaulet" / "renamed.ini").string());
}

TEST_F(RenamedExecutable, KeepsItsNameWhenDeletedWhileRunning)
{
    xdg.set((dir.path() / "cfg").c_str());
    const auto [exe, settings] = run("--unlink-self");
    // Makes sure the probe really deleted itself. Linux then adds " (deleted)" to the target of
    // /proc/self/exe, and neither path below may carry that.
    EXPECT_FALSE(fs::exists(dir / "renamed.cat"));
    EXPECT_EQ(exe, (dir / "renamed.cat").string());
    EXPECT_EQ(settings, (dir.path() / "cfg" / "miaulet" / "renamed.ini").string());
}

#endif
