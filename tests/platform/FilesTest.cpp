// The system's file calls on POSIX systems, seen through the INI file: what is
// read, what a save replaces, and what it refuses or reports; and the rules
// both halves share for a save that is refused or stopped halfway.
#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/inifiles.h"
#include "tests/support/TestDir.h"

namespace fs = std::filesystem;

// --- Failing system calls ------------------------------------------------------------------------------------
// The test's own definitions come before the C library's, for the code under
// test too; each passes on to the real call unless a failure is armed.

namespace {

struct Armed {
    const char* call = nullptr;  // "fchmod", "fchown", "fsync" (a file), "dirsync" (fsync of a folder), "renameat"
    int error = 0;
};
Armed armed;

bool Trips(const char* call)
{
    if (!armed.call || std::strcmp(armed.call, call) != 0) return false;
    errno = armed.error;
    return true;
}

template <typename F>
F* Real(const char* name)
{
    return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

// Arms one call to fail with one error for the object's lifetime.
class FailingCall {
public:
    FailingCall(const char* call, int error) { armed = {call, error}; }
    ~FailingCall() { armed = {}; }
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;
};

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) { return Trips("fchmod") ? -1 : Real<int(int, mode_t)>("fchmod")(fd, mode); }

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    return Trips("fchown") ? -1 : Real<int(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

extern "C" int fsync(int fd)
{
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    return Trips(folder ? "dirsync" : "fsync") ? -1 : Real<int(int)>("fsync")(fd);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return Trips("renameat") ? -1 : Real<int(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

namespace {

std::string Reason(int code) { return std::system_category().message(code); }

std::string SaveErrorOf(const fs::path& file, int speed = 1)
{
    TIniFile ini(file);
    ini.WriteInteger("Settings", "Speed", speed);
    try {
        ini.UpdateFile();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no error)";
}

std::string CannotSave(const fs::path& file, const std::string& reason)
{
    return "Cannot save settings to " + file.string() + ": " + reason;
}

// What a path is, without following a link: its type, and a link's text.
std::string KindOf(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode)) return "char device";
    if (S_ISDIR(st.st_mode)) return "folder";
    return "file of " + std::to_string(st.st_size) + " bytes";
}

mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

constexpr const char* Settings = "[Settings]\nSpeed=4\n";

}  // namespace

TEST(Files, APathsFolderAndName)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/home/u/.config/miaulet/miaulet.ini", "/home/u/.config/miaulet", "miaulet.ini"},
        {"miaulet.ini", "", "miaulet.ini"},
        {"/miaulet.ini", "/", "miaulet.ini"},
        {"cfg/", "cfg", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOf(c.path), c.name) << c.path;
    }
}

// --- What is not a settings file ------------------------------------------------------------------------------

struct SpecialCase {
    const char* name;
    // Makes it at `at` (the settings path); false when this system does not allow it.
    std::function<bool(const TestDir& dir, const fs::path& at)> make;
    std::string reason;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

class NotASettingsFile : public ::testing::TestWithParam<SpecialCase> {};

// Reading never waits (a pipe without a writer would), reads as the defaults,
// and a save then says why and changes nothing.
TEST_P(NotASettingsFile, ReadsAsDefaultsAndIsNeverReplaced)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    if (!GetParam().make(dir, file)) GTEST_SKIP() << "not allowed here";
    const std::string before = KindOf(file);
    const auto names = dir.names();

    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 16);
    EXPECT_EQ(SaveErrorOf(file), CannotSave(file, GetParam().reason));
    EXPECT_EQ(KindOf(file), before);
    EXPECT_EQ(dir.names(), names);
    // And below the INI file, on the same path.
    EXPECT_THROW(ReplaceFileContents(file, Settings), FileError);
    EXPECT_EQ(KindOf(file), before);
}

namespace {

bool MakeFifo(const TestDir&, const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; }

bool MakeSocket(const TestDir&, const fs::path& at)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

// A device of the test's own, so that nothing the test does can touch a real one.
bool MakeZeroDevice(const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; }

bool MakeLinkToDevice(const TestDir& dir, const fs::path& at)
{
    if (!MakeZeroDevice(dir / "zero")) return false;
    fs::create_symlink("zero", at);
    return true;
}

bool MakeSparse(const fs::path& at, off_t size)
{
    WriteBytes(at, Settings);
    return ::truncate(at.c_str(), size) == 0;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotASettingsFile,
    ::testing::Values(SpecialCase{"Fifo", MakeFifo, "it is not a regular file"},
                      SpecialCase{"Socket", MakeSocket, "it is not a regular file"},
                      SpecialCase{"Device", [](const TestDir&, const fs::path& at) { return MakeZeroDevice(at); },
                                  "it is not a regular file"},
                      SpecialCase{"LinkToADevice", MakeLinkToDevice, "it is not a regular file"},
                      SpecialCase{"LinkToAFifo",
                                  [](const TestDir& dir, const fs::path& at) {
                                      fs::create_symlink(dir / "pipe", at);
                                      return MakeFifo(dir, dir / "pipe");
                                  },
                                  "it is not a regular file"},
                      SpecialCase{"OneByteTooLarge",
                                  [](const TestDir&, const fs::path& at) { return MakeSparse(at, MaxFileBytes + 1); },
                                  "it is larger than 1 MiB"},
                      SpecialCase{"OneGigabyte",
                                  [](const TestDir&, const fs::path& at) { return MakeSparse(at, off_t{1} << 30); },
                                  "it is larger than 1 MiB"},
                      SpecialCase{"LinkLoop",
                                  [](const TestDir&, const fs::path& at) {
                                      fs::create_symlink(at.filename(), at);
                                      return true;
                                  },
                                  Reason(ELOOP)},
                      SpecialCase{"Folder",
                                  [](const TestDir&, const fs::path& at) {
                                      fs::create_directory(at);
                                      WriteBytes(at / "inside", "x");
                                      return true;
                                  },
                                  Reason(EISDIR)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Files, AFileOfExactlyTheLimitIsRead)
{
    TestDir dir;
    const fs::path file = dir / "big.ini";
    std::string bytes = Settings;
    bytes += std::string(MaxFileBytes - bytes.size() - 1, ';') + "\n";
    WriteBytes(file, bytes);
    ASSERT_EQ(ReadFileContents(file), bytes);
    EXPECT_EQ(TIniFile(file).ReadInteger("Settings", "Speed", 16), 4);

    // A save that would grow it past the limit is refused: it would not be read back.
    EXPECT_EQ(SaveErrorOf(file, 12345), CannotSave(file, "it would be larger than 1 MiB"));
    EXPECT_EQ(ReadBytes(file), bytes);
}

// --- Links ------------------------------------------------------------------------------------------------------

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in the folder -> what it names
    std::string written;                                     // the file that gets the bytes
    bool existed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ThroughALink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ThroughALink, WritesTheFileItNamesAndStaysALink)
{
    TestDir dir;
    fs::create_directory(dir / "dotfiles");
    const LinkCase& c = GetParam();
    if (c.existed) {
        WriteBytes(dir / c.written, Settings);
        ASSERT_EQ(::chmod((dir / c.written).c_str(), 0640), 0);
    }
    for (const auto& [link, named] : c.links)
        fs::create_symlink(named, dir / link);

    const fs::path file = dir / c.links.front().first;
    EXPECT_EQ(SaveErrorOf(file, 9), "(no error)");
    for (const auto& [link, named] : c.links)
        EXPECT_EQ(KindOf(dir / link), "link to " + named) << link;
    EXPECT_EQ(TIniFile(dir / c.written).ReadInteger("Settings", "Speed", 0), 9);
    if (c.existed) {
        EXPECT_EQ(ModeOf(dir / c.written), 0640u);
    }
    // Nothing else appeared beside the link or the file.
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        entries += e.path().filename() != "dotfiles";
    EXPECT_EQ(entries, c.links.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ThroughALink,
    ::testing::Values(LinkCase{"Relative", {{"miaulet.ini", "dotfiles/miaulet.ini"}}, "dotfiles/miaulet.ini", true},
                      LinkCase{"DanglingRelative", {{"miaulet.ini", "dotfiles/new.ini"}}, "dotfiles/new.ini", false},
                      LinkCase{"Chain",
                               {{"miaulet.ini", "dotfiles/hop.ini"}, {"dotfiles/hop.ini", "real.ini"}},
                               "dotfiles/real.ini",
                               true},
                      LinkCase{"DanglingChain",
                               {{"miaulet.ini", "dotfiles/hop.ini"}, {"dotfiles/hop.ini", "../fresh.ini"}},
                               "fresh.ini",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Files, ADanglingAbsoluteLinksTargetIsCreated)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    fs::create_symlink(dir / "elsewhere.ini", file);
    EXPECT_EQ(SaveErrorOf(file, 9), "(no error)");
    EXPECT_EQ(KindOf(file), "link to " + (dir / "elsewhere.ini").string());
    EXPECT_EQ(ReadBytes(dir / "elsewhere.ini"), "[Settings]\nSpeed=9\n");
}

// A place that another user chose or can change: the save is refused, says
// why, and writes nothing, neither where the link leads nor beside it.
struct PlantedCase {
    const char* name;
    // Makes it, in `dir`, the settings path at dir/miaulet.ini and the file it
    // leads to at dir/home/victim; false where this system does not allow it.
    std::function<bool(const TestDir& dir)> make;
    std::string reason;  // after the file's name; "<dir>" stands for the folder
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedPlace : public ::testing::TestWithParam<PlantedCase> {};

constexpr uid_t Nobody = 65534;

bool OwnedByNobody(const fs::path& p) { return ::lchown(p.c_str(), Nobody, Nobody) == 0; }

TEST_P(PlantedPlace, IsRefusedAndNothingIsWritten)
{
    TestDir dir;
    fs::create_directory(dir / "home");
    WriteBytes(dir / "home" / "victim", "export PATH\n");
    if (!GetParam().make(dir)) GTEST_SKIP() << "not allowed here";
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        before.insert(e.path().string() + " " + KindOf(e.path()));

    const fs::path file = dir / "miaulet.ini";
    std::string reason = GetParam().reason;
    if (const std::size_t at = reason.find("<dir>"); at != std::string::npos)
        reason.replace(at, 5, dir.path().string());
    EXPECT_EQ(SaveErrorOf(file, 9), CannotSave(file, reason));

    EXPECT_EQ(ReadBytes(dir / "home" / "victim"), "export PATH\n");
    std::set<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        after.insert(e.path().string() + " " + KindOf(e.path()));
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedPlace,
    ::testing::Values(
        PlantedCase{"LinkOfAnotherUser",
                    [](const TestDir& dir) {
                        fs::create_symlink(dir / "home" / "victim", dir / "miaulet.ini");
                        return OwnedByNobody(dir / "miaulet.ini");
                    },
                    "it is a link that another user made"},
        PlantedCase{"LinkOfAnotherUserFurtherOn",
                    [](const TestDir& dir) {
                        fs::create_symlink("hop", dir / "miaulet.ini");
                        fs::create_symlink("home/victim", dir / "hop");
                        return OwnedByNobody(dir / "hop");
                    },
                    "it leads through <dir>/hop, a link that another user made"},
        PlantedCase{"FolderEveryoneMayWrite",
                    [](const TestDir& dir) {
                        fs::create_symlink("home/victim", dir / "miaulet.ini");
                        return ::chmod((dir / "home").c_str(), 0777) == 0;
                    },
                    "it lies in <dir>/home, a folder that other users may write"},
        PlantedCase{"TheSettingsFolderEveryoneMayWrite",
                    [](const TestDir& dir) {
                        WriteBytes(dir / "miaulet.ini", Settings);
                        return ::chmod(dir.path().c_str(), 0777) == 0;
                    },
                    "it lies in <dir>, a folder that other users may write"},
        PlantedCase{"FolderAnotherGroupMayWrite",
                    [](const TestDir& dir) {
                        fs::create_symlink("home/victim", dir / "miaulet.ini");
                        return ::chown((dir / "home").c_str(), ::geteuid(), Nobody) == 0 &&
                            ::chmod((dir / "home").c_str(), 0770) == 0;
                    },
                    "it lies in <dir>/home, a folder that other users may write"},
        PlantedCase{"FolderOfAnotherUser",
                    [](const TestDir& dir) {
                        fs::create_symlink("home/victim", dir / "miaulet.ini");
                        return ::chown((dir / "home").c_str(), Nobody, Nobody) == 0 &&
                            ::chmod((dir / "home").c_str(), 0755) == 0;
                    },
                    "it lies in <dir>/home, a folder that other users may write"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Files, AStickyFolderOrOneOnlyTheUsersOwnGroupMayWriteTakesTheUsersFile)
{
    TestDir dir;
    fs::create_directory(dir / "sticky");
    ASSERT_EQ(::chmod((dir / "sticky").c_str(), 01777), 0);
    const fs::path file = dir / "sticky" / "miaulet.ini";
    WriteBytes(file, Settings);
    EXPECT_EQ(SaveErrorOf(file, 9), "(no error)");
    EXPECT_EQ(ReadBytes(file), "[Settings]\nSpeed=9\n");

    // A group of the user's own, as a umask of 002 makes its folders.
    const group* own = ::getgrgid(::getegid());
    if (own == nullptr || (own->gr_mem != nullptr && own->gr_mem[0] != nullptr))
        GTEST_SKIP() << "the user's group has members here";
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0775), 0);
    EXPECT_EQ(SaveErrorOf(dir / "shared" / "miaulet.ini", 9), "(no error)");
}

// --- What a replacement keeps -----------------------------------------------------------------------------------

TEST(Files, AReadOnlyFileIsNotReplaced)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    WriteBytes(file, Settings);
    for (const mode_t mode : {0444, 0400, 0555}) {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(SaveErrorOf(file), CannotSave(file, "it is read-only")) << std::oct << mode;
        EXPECT_EQ(ReadBytes(file), Settings);
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"});
    }
}

TEST(Files, TheReplacementKeepsModeAndOwner)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    for (const mode_t mode : {0600, 0640, 0664, 0200}) {
        WriteBytes(file, Settings);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        EXPECT_EQ(SaveErrorOf(file, 7), "(no error)");
        EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
    }
    // Root saving a user's file (sudo without -H) leaves it the user's.
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    EXPECT_EQ(SaveErrorOf(file, 8), "(no error)");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
}

// Every step that can fail says so; before the rename the old file stays whole,
// and no temporary file stays in any case.
TEST(Files, EveryFailingStepIsReported)
{
    struct Case {
        const char* call;
        int error;
        bool replaced;  // the failure comes after the new file took the old one's place
    };
    const Case cases[] = {
        {"fchmod", EPERM, false},   {"fchown", EPERM, false}, {"fsync", EIO, false},
        {"renameat", EXDEV, false}, {"dirsync", EIO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TestDir dir;
        const fs::path file = dir / "miaulet.ini";
        WriteBytes(file, Settings);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        // The owner is changed only where it differs, and only root can make it differ.
        if (std::strcmp(c.call, "fchown") == 0) {
            if (::geteuid() != 0) continue;
            ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
        }

        std::string error;
        {
            const FailingCall failing(c.call, c.error);
            error = SaveErrorOf(file, 9);
        }
        EXPECT_EQ(error, CannotSave(file, Reason(c.error)));
        EXPECT_EQ(ReadBytes(file), c.replaced ? "[Settings]\nSpeed=9\n" : Settings);
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(dir.names(), std::set<std::string>{"miaulet.ini"});
    }
    // A file system that cannot flush at all is no failure.
    for (const char* call : {"fsync", "dirsync"}) {
        TestDir dir;
        const FailingCall failing(call, EINVAL);
        EXPECT_EQ(SaveErrorOf(dir / "miaulet.ini", 3), "(no error)") << call;
    }
}

// --- Temporary files ---------------------------------------------------------------------------------------------

TEST(Files, LongNamesStayWithinTheNameLimit)
{
    TestDir dir;
    const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    std::string accented;
    while (accented.size() + 2 <= static_cast<std::size_t>(limit) - 4)
        accented += "\xC3\xA9";
    for (const std::string& name :
         {std::string(static_cast<std::size_t>(limit), 'm'), std::string(245, 'm') + ".ini", accented + ".ini"}) {
        SCOPED_TRACE(name.size());
        const fs::path file = dir / name;
        EXPECT_EQ(SaveErrorOf(file, 5), "(no error)");
        EXPECT_EQ(ReadBytes(file), "[Settings]\nSpeed=5\n");
        EXPECT_EQ(dir.names(), std::set<std::string>{name});
        fs::remove(file);
    }
}

namespace {

// Holds a lock on a file from another process, as a save that is still running does.
class LockHolder {
public:
    explicit LockHolder(const fs::path& file)
    {
        int ready[2];
        ::pipe(ready);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            ::flock(fd, LOCK_EX);
            char c = 'x';
            (void)::write(ready[1], &c, 1);
            ::pause();
            ::_exit(0);
        }
        char c = 0;
        (void)::read(ready[0], &c, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_;
};

}  // namespace

TEST(Files, ASaveRemovesOnlyTheTemporaryFilesThatInterruptedSavesLeft)
{
    TestDir dir;
    const fs::path file = dir / "miaulet.ini";
    WriteBytes(file, Settings);
    const std::string leftovers[] = {"miaulet.ini.~123-4.tmp", "miaulet.ini.~99999-1.tmp", "miaulet.ini.~1-77.tmp"};
    for (const auto& name : leftovers)
        WriteBytes(dir / name, "[Settings]\nSpe");
    const std::string others[] = {"miaulet.ini.~abc-1.tmp", "miaulet.ini.~12.tmp", "miaulet.ini.~1-2.tmp.bak",
                                  "other.ini.~1-2.tmp",     "miaulet.ini.bak",     "miaulet.ini.~5-6.tmp.d"};
    for (const auto& name : others)
        WriteBytes(dir / name, "not ours");
    fs::create_directory(dir / "miaulet.ini.~8-9.tmp");
    WriteBytes(dir / "miaulet.ini.~8-9.tmp" / "inside", "x");
    // One that a running save still writes.
    WriteBytes(dir / "miaulet.ini.~4242-1.tmp", "[Settings]\nSpe");
    const LockHolder running(dir / "miaulet.ini.~4242-1.tmp");

    EXPECT_EQ(SaveErrorOf(file, 6), "(no error)");
    std::set<std::string> expected(std::begin(others), std::end(others));
    expected.insert({"miaulet.ini", "miaulet.ini.~8-9.tmp", "miaulet.ini.~4242-1.tmp"});
    EXPECT_EQ(dir.names(), expected);
    EXPECT_EQ(ReadBytes(file), "[Settings]\nSpeed=6\n");
}

// --- Refused and halfway saves --------------------------------------------------------------------------------

// Access and sharing refusals are tried again: six attempts in all, the retries
// 100 ms apart, half a second of holding outlasted; nothing else is.
TEST(Files, ARefusedSaveIsTriedFiveTimesMore)
{
    for (const auto& [fault, attempts] :
         {std::pair{FileFault::Busy, 6}, std::pair{FileFault::Denied, 6}, std::pair{FileFault::Other, 1}}) {
        int made = 1;
        while (RetrySave(fault, made))
            ++made;
        EXPECT_EQ(made, attempts) << static_cast<int>(fault);
    }
    EXPECT_EQ(SaveRetries * SaveRetryDelayMs, 500);
}

// The temporary file is removed only when a whole file stands at the name.
TEST(Files, AHalfwayReplacementNeverLosesTheOnlyNewCopy)
{
    EXPECT_EQ(AfterHalfwayReplace(true, false), HalfwayOutcome::OldFileKept);
    EXPECT_EQ(AfterHalfwayReplace(false, true), HalfwayOutcome::Saved);
    EXPECT_EQ(AfterHalfwayReplace(false, false), HalfwayOutcome::NewCopyKeptAside);
}
