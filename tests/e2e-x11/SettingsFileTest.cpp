// What real desktops leave at the settings path: a pipe, a device, a file of a
// What real desktops leave at the settings path: a pipe, a device, a file of a
// gigabyte, a link to itself, another user's link. The program starts at once
// with the defaults and says why, a save then says why it cannot write there,
// and nothing at the path changes. And a file that Windows wrote in UTF-16,
// read and saved as it is.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "E2eFixture.h"
#include "tests/support/Files.h"
#include "tests/support/WaitFor.h"

namespace e2e {
namespace {

struct Special {
    const char* name;
    // Makes it at the settings path; false where this system does not allow it.
    std::function<bool(const std::filesystem::path& at)> make;
    const char* reason;
    // Whether the start reads nothing there (and says so): all but a link the
    // start may read through, whose save alone is refused.
    bool unreadable = true;
};

void PrintTo(const Special& s, std::ostream* os) { *os << s.name; }

// What stands at a path, without following a link.
std::string KindOf(const std::filesystem::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "char device " + std::to_string(st.st_rdev);
    return "file of " + std::to_string(st.st_size) + " bytes, modified " + std::to_string(st.st_mtime);
}

std::size_t Count(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

class SpecialSettingsFile : public E2e, public ::testing::WithParamInterface<Special> {
protected:
    // The program's message box: a top-level dialog titled "Miaulet".
    x11h::WindowId MessageBox()
    {
        for (auto w : dpy_->TopLevels()) {
            if (!dpy_->Viewable(w) || dpy_->IsOverrideRedirect(w) || dpy_->Title(w) != "Miaulet") continue;
            const auto types = dpy_->AtomList(w, "_NET_WM_WINDOW_TYPE");
            if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") != types.end()) return w;
        }
        return 0;
    }

    // The box's text as a user gets it: a triple click at the end of its text,
    // the rightmost drawing in the box's upper right quarter, selects all of it.
    std::optional<std::string> BoxText(x11h::Rect box)
    {
        const x11h::Image image = dpy_->Grab(box);
        const std::uint32_t face = image.At(box.x, box.y);
        for (int x = box.Right() - 1; x >= box.x + box.w / 2; --x)
            for (int y = box.y; y < box.y + box.h / 2; ++y)
                if (image.At(x, y) != face) {
                    dpy_->MovePointer(x - 1, y);
                    for (int i = 0; i < 3; ++i)
                        dpy_->Click(1);
                    std::optional<std::string> text;
                    WaitFor([&] { return (text = dpy_->SelectionText("PRIMARY", 500ms)).has_value(); }, 2s, 50ms);
                    return text;
                }
        return std::nullopt;
    }
};

TEST_P(SpecialSettingsFile, StartsWithTheDefaultsAndASaveSaysWhyItCannotWrite)
{
    std::filesystem::create_directories(SettingsFile().parent_path());
    if (!GetParam().make(SettingsFile())) GTEST_SKIP() << "not allowed here";
    const std::string before = KindOf(SettingsFile());

    const auto start = std::chrono::steady_clock::now();
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 2, {0, 1})) << "the cat with the defaults";
    const auto shown =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: start to the cat in %lld ms\n", GetParam().name, static_cast<long long>(shown));
    RecordProperty("first_cat_ms", static_cast<int>(shown));
    const std::string fellBack = "miaulet: Cannot read settings from " + SettingsFile().string() + ": " +
        GetParam().reason + "; the defaults are used\n";
    if (GetParam().unreadable) {
        EXPECT_TRUE(WaitFor([&] { return program_->Stderr().find(fellBack) != std::string::npos; }, 5s))
            << "the start does not say why it took the defaults:\n"
            << program_->Stderr();
    }

    // A second start opens the running program's settings; Enter confirms them, which saves.
    Process second({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(second.Wait(5s), 0) << second.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 5s);
    ASSERT_NE(dialog, 0u);
    dpy_->Focus(dialog);
    dpy_->Key("Return");

    x11h::WindowId box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = MessageBox()) != 0; }, 5s)) << "no message box";
    const auto geometry = dpy_->Geometry(box);
    ASSERT_TRUE(geometry);
    // Until the box is painted there is nothing to click on.
    const std::string message = "Cannot save settings to " + SettingsFile().string() + ": " + GetParam().reason;
    std::optional<std::string> text;
    WaitFor([&] { return (text = BoxText(*geometry)) == message; }, 10s, 100ms);
    EXPECT_EQ(text.value_or("(no text)"), message);
    // Also where no box is seen, once.
    const std::string err = program_->Stderr();
    EXPECT_EQ(Count(err, "miaulet: " + message + "\n"), 1) << err;
    EXPECT_EQ(Count(err, fellBack), GetParam().unreadable ? 1 : 0) << err;
    EXPECT_EQ(KindOf(SettingsFile()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(SettingsFile().parent_path()),
                            std::filesystem::directory_iterator{}),
              GetParam().name == std::string("LinkToADevice") ? 2 : 1)
        << "nothing new beside it";
    EXPECT_TRUE(program_->Running());
    if (GetParam().name == std::string("LinkOfAnotherUser")) {
        EXPECT_EQ(ReadBytes(SettingsFile().parent_path().parent_path() / "profile"), "export PATH\n");
    }
}

// Devices of the test's own making, so that nothing here can touch a real one.
bool MakeZeroDevice(const std::filesystem::path& at)
{
    return ::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
}

INSTANTIATE_TEST_SUITE_P(E2e, SpecialSettingsFile,
                         ::testing::Values(Special{"Fifo",
                                                   [](const auto& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
                                                   "it is not a regular file"},
                                           Special{"ZeroDevice", MakeZeroDevice, "it is not a regular file"},
                                           Special{"LinkToADevice",
                                                   [](const auto& at) {
                                                       std::filesystem::create_symlink("zero", at);
                                                       return MakeZeroDevice(at.parent_path() / "zero");
                                                   },
                                                   "it is not a regular file"},
                                           // Another user's link to the user's own file, as one
                                           // could plant it in a folder that others may write.
                                           Special{"LinkOfAnotherUser",
                                                   [](const auto& at) {
                                                       const auto victim = at.parent_path().parent_path() / "profile";
                                                       WriteBytes(victim, "export PATH\n");
                                                       std::filesystem::create_symlink(victim, at);
                                                       return ::lchown(at.c_str(), 65534, 65534) == 0;
                                                   },
                                                   "it is a link that another user made", false},
                                           Special{"OneGigabyte",
                                                   [](const auto& at) {
                                                       WriteBytes(at, "[Settings]\nScale=3\n");
                                                       return ::truncate(at.c_str(), off_t{1} << 30) == 0;
                                                   },
                                                   "it is larger than 1 MiB"},
                                           Special{"LinkToItself",
                                                   [](const auto& at) {
                                                       std::filesystem::create_symlink(at.filename(), at);
                                                       return true;
                                                   },
                                                   "Too many levels of symbolic links"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file that Windows made (Notepad's "Unicode", PowerShell 5's ">"),
// carried over: read, and saved in its own byte order and line ends.
class Utf16SettingsFile : public E2e, public ::testing::WithParamInterface<bool> {};

TEST_P(Utf16SettingsFile, IsReadAndSavedInItsOwnEncodingAndLineEnds)
{
    const bool bigEndian = GetParam();
    const std::u16string head = u"; Einstellungen f\u00FCr die Katze\r\n[Settings]\r\nSpeed=";
    const std::u16string tail = u"\r\nScale=3\r\n";
    const std::u16string other = u"\r\n[Andere]\r\nName=M\u00E4uschen\r\n";
    WriteSettings(Utf16Bytes(head + u"20" + tail + other, bigEndian));
    Launch();
    const auto overlay = WaitForOverlay();
    ASSERT_NE(overlay, 0u) << program_->Stderr();
    ASSERT_TRUE(WaitForCat(overlay, ScreenW / 2, ScreenH / 2, 3, {0, 1})) << "zoom 3, read from the file";

    // A second start opens the settings; the speed to its end, and Enter saves.
    Process second({MIAULET_EXE}, ProgramEnv());
    EXPECT_EQ(second.Wait(20s), 0) << second.Stderr();
    const x11h::WindowId dialog = dpy_->WaitForWindow("Mauz Settings", 10s);
    ASSERT_NE(dialog, 0u);
    dpy_->Focus(dialog);
    dpy_->Key("End");
    dpy_->Key("Return");
    const std::string expected = Utf16Bytes(head + u"32" + tail + u"Color=0\r\n" + other, bigEndian);
    std::string written;
    EXPECT_TRUE(WaitFor([&] { return (written = ReadSettings()) == expected; }, 10s))
        << "the settings file holds " << written.size() << " bytes, not the " << expected.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(E2e, Utf16SettingsFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

}  // namespace
}  // namespace e2e
