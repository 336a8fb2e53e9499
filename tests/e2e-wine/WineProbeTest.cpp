// The Windows half of the file calls and the dialogs' font, under Wine through
// the tests' own small Windows program (WineProbe.cpp): what a save keeps and
// refuses beside the program, where the settings file goes when the program's
// folder cannot hold it, and whether the About box's text fits its label.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WineSession.h"
#include "settings/AboutForm.h"
#include "tests/support/Files.h"

namespace wine_e2e {
namespace {

namespace fs = std::filesystem;

class WineProbe : public ::testing::Test {
protected:
    WineSession& session = WineSession::Get();
    const fs::path folder = session.NewAppFolder();

    // The probe's one line of output.
    std::string Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MIAULET_WINE, MIAULET_WINE_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        Process probe(argv, session.Env());
        const auto code = probe.Wait(60s);
        EXPECT_TRUE(code.has_value()) << "the probe did not finish";
        std::string out = probe.Stdout();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The path as Windows programs under Wine see it: drive Z: is the root.
    static std::string Windows(const fs::path& p)
    {
        std::string s = "Z:" + p.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }

    std::string Save(const fs::path& file, int speed) { return Run({"save", Windows(file), std::to_string(speed)}); }

    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != "miaulet.exe") names.insert(e.path().filename());
        return names;
    }
};

const std::string Settings = "[Settings]\r\nSpeed=4\r\n";

// Windows' own profile functions refuse a read-only file; Wine shows a file
// without write permission as read-only.
TEST_F(WineProbe, AReadOnlyFileIsNotWritten)
{
    const fs::path file = folder / "miaulet.ini";
    WriteBytes(file, Settings);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(Run({"read", Windows(file)}), "4");
    EXPECT_EQ(Save(file, 9), "Cannot save settings to " + Windows(file) + ": it is read-only");
    EXPECT_EQ(ReadBytes(file), Settings);
    EXPECT_EQ(Names(), std::set<std::string>{"miaulet.ini"});
}

TEST_F(WineProbe, AFileLargerThan1MiBReadsAsDefaultsAndIsNotWritten)
{
    const fs::path file = folder / "miaulet.ini";
    WriteBytes(file, Settings);
    ASSERT_EQ(::truncate(file.c_str(), off_t{1} << 30), 0);
    EXPECT_EQ(Run({"read", Windows(file)}), "default");
    EXPECT_EQ(Save(file, 9), "Cannot save settings to " + Windows(file) + ": it is larger than 1 MiB");
    EXPECT_EQ(fs::file_size(file), std::uintmax_t{1} << 30);
    EXPECT_EQ(Names(), std::set<std::string>{"miaulet.ini"});
}

TEST_F(WineProbe, TheReplacementKeepsTheFilesAttributes)
{
    constexpr unsigned Hidden = 0x2;
    const fs::path file = folder / "miaulet.ini";
    WriteBytes(file, Settings);
    Run({"set-attributes", Windows(file), "2"});
    const unsigned before = std::stoul(Run({"attributes", Windows(file)}), nullptr, 16);
    if (!(before & Hidden)) GTEST_SKIP() << "Wine keeps no hidden attribute on this file system";
    EXPECT_EQ(Save(file, 9), "saved");
    EXPECT_EQ(ReadBytes(file), "[Settings]\r\nSpeed=9\r\n");
    EXPECT_EQ(std::stoul(Run({"attributes", Windows(file)}), nullptr, 16), before);
}

// A long executable name gives as long a settings file name; its temporary
// file's name must still fit the 255 characters of a name.
TEST_F(WineProbe, ALongNameSavesAndLeavesNoTemporaryFile)
{
    const std::string name = std::string(241, 'm') + ".ini";
    EXPECT_EQ(Save(folder / name, 5), "saved");
    EXPECT_EQ(ReadBytes(folder / name), "[Settings]\r\nSpeed=5\r\n");
    EXPECT_EQ(Names(), std::set<std::string>{name});
}

// What a killed save left, named for a process that no longer runs, goes; other names stay.
TEST_F(WineProbe, ASaveRemovesWhatAKilledSaveLeft)
{
    const fs::path file = folder / "miaulet.ini";
    WriteBytes(file, Settings);
    WriteBytes(folder / "miaulet.ini.~999999-1.tmp", "[Settings]\r\nSpe");
    WriteBytes(folder / "miaulet.ini.~abc-1.tmp", "not ours");
    WriteBytes(folder / "other.ini.~999999-1.tmp", "not ours");
    EXPECT_EQ(Save(file, 7), "saved");
    EXPECT_EQ(Names(), (std::set<std::string>{"miaulet.ini", "miaulet.ini.~abc-1.tmp", "other.ini.~999999-1.tmp"}));
}

// A program that holds the file a moment (an antivirus scan, the indexer)
// delays a save; one that holds it longer than the retries last fails it, and
// either way nothing is left beside the file.
TEST_F(WineProbe, ASaveOutlastsABriefHoldButNotALongOne)
{
    const fs::path file = folder / "miaulet.ini";
    WriteBytes(file, Settings);
    const std::string brief = Run({"save-held", Windows(file), "9", "300"});
    if (brief == "not held") GTEST_SKIP() << "Wine lets a writer past a handle that does not share writing";
    EXPECT_EQ(brief, "saved");
    EXPECT_EQ(ReadBytes(file), "[Settings]\r\nSpeed=9\r\n");
    const std::string refused = "Cannot save settings to " + Windows(file) + ": ";
    EXPECT_EQ(Run({"save-held", Windows(file), "7", "3000"}).substr(0, refused.size()), refused);
    EXPECT_EQ(ReadBytes(file), "[Settings]\r\nSpeed=9\r\n");
    EXPECT_EQ(Names(), std::set<std::string>{"miaulet.ini"});
}

// Near 260 characters the temporary file's path passes MAX_PATH, and past
// them the file's own does.
TEST_F(WineProbe, ASettingsPathNearOrPast260CharactersSaves)
{
    for (const std::size_t length : {std::size_t{255}, std::size_t{300}}) {
        const fs::path deep = folder / std::string(100, 'd') / std::string(100, 'e');
        fs::create_directories(deep);
        const std::size_t taken = Windows(deep).size() + 1 + 4;  // a separator, ".ini"
        ASSERT_LT(taken, length);
        const fs::path file = deep / (std::string(length - taken, 'm') + ".ini");
        ASSERT_EQ(Windows(file).size(), length);
        EXPECT_EQ(Save(file, 5), "saved") << length;
        EXPECT_EQ(Run({"read", Windows(file)}), "5") << length;
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(deep))
            names.insert(e.path().filename());
        EXPECT_EQ(names, std::set<std::string>{file.filename()}) << length;
        fs::remove_all(folder / std::string(100, 'd'));
    }
}

// Where an executable reads its settings and where it saves them, from what
// Windows tells of its folder and of the per-user folder.
struct PlaceCase {
    const char* name;
    bool folderWritable;
    bool besideFile;
    mode_t besideMode;  // 0466: refuses writing without being read-only; 0444: read-only
    bool perUserFile;
    const char* reads;  // "beside" or "per-user"
    const char* saves;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SettingsPlaces : public WineProbe, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SettingsPlaces, FollowWhatTheFolderCanHold)
{
    const PlaceCase& c = GetParam();
    if (!(c.folderWritable && c.besideMode != 0466) && !session.PermissionsApply())
        GTEST_SKIP() << "Wine's programs pass over file permissions here";
    const std::string roaming = Run({"roaming"});
    ASSERT_FALSE(roaming.empty());
    const fs::path perUserFolder = session.UnixPath(roaming) / "Miaulet";
    fs::remove_all(perUserFolder);
    if (c.perUserFile) {
        fs::create_directories(perUserFolder);
        WriteBytes(perUserFolder / "miaulet.ini", Settings);
    }
    if (c.besideFile) {
        WriteBytes(folder / "miaulet.ini", Settings);
        ::chmod((folder / "miaulet.ini").c_str(), c.besideMode);
    }
    if (!c.folderWritable) ::chmod(folder.c_str(), 0555);
    const std::string out = Run({"settings-files", Windows(folder / "miaulet.exe")});
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(perUserFolder);

    auto where = [&](const std::string& place) {
        return place == "beside" ? Windows(folder / "miaulet.ini") : roaming + "\\Miaulet\\miaulet.ini";
    };
    EXPECT_EQ(out, where(c.reads) + "\t" + where(c.saves));
    std::set<std::string> expected;
    if (c.besideFile) expected.insert("miaulet.ini");
    EXPECT_EQ(Names(), expected) << "looking leaves nothing behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlaces,
    ::testing::Values(PlaceCase{"Nothing", true, false, 0644, false, "beside", "beside"},
                      PlaceCase{"OnlyPerUser", true, false, 0644, true, "per-user", "beside"},
                      PlaceCase{"Both", true, true, 0644, true, "beside", "beside"},
                      // Saving reports the read-only file, as before.
                      PlaceCase{"BesideReadOnly", true, true, 0444, false, "beside", "beside"},
                      PlaceCase{"BesideRefusesWriting", true, true, 0466, false, "beside", "per-user"},
                      PlaceCase{"FolderReadOnly", false, false, 0644, false, "per-user", "per-user"},
                      PlaceCase{"FolderReadOnlyWithBeside", false, true, 0644, false, "beside", "per-user"},
                      PlaceCase{"FolderReadOnlyWithBoth", false, true, 0644, true, "per-user", "per-user"}),
    [](const auto& info) { return std::string(info.param.name); });

// The About box's description: its credit on one line of the label, and the
// whole of it within the label's height, in the font the dialog uses (Segoe UI,
// or the system's message font where Segoe UI is not installed).
TEST_F(WineProbe, TheAboutCreditFitsOneLineOfItsLabel)
{
    const ControlDesc& label =
        *std::find_if(frmAboutDesc.Controls.begin(), frmAboutDesc.Controls.end(),
                      [](const ControlDesc& c) { return std::string(c.Name) == "lblDescription"; });
    const std::string description = label.Caption;
    const std::string credit = description.substr(0, description.find("\r\n"));
    auto measure = [&](const std::string& text) {
        std::istringstream out(Run({"text", frmAboutDesc.Font.Name, std::to_string(frmAboutDesc.Font.Height),
                                    std::to_string(label.Width), text}));
        std::string face;
        int width = 0, height = 0, lineHeight = 0;
        std::getline(out, face, '\t');
        out >> width >> height >> lineHeight;
        return std::tuple{face, width, height, lineHeight};
    };
    const auto [face, width, height, lineHeight] = measure(credit);
    std::printf("the credit in %s at height %d: %d of %d pixels\n", face.c_str(), frmAboutDesc.Font.Height, width,
                label.Width);
    RecordProperty("credit_width", width);
    RecordProperty("credit_face", face);
    EXPECT_LE(width, label.Width);
    EXPECT_EQ(height, lineHeight) << "one line";
    const auto whole = measure(description);
    EXPECT_LE(std::get<2>(whole), label.Height) << "the description is clipped";
}

}  // namespace
}  // namespace wine_e2e
