// The Windows half of the file calls and the dialogs' font, under Wine through
// the tests' own small Windows program (WineProbe.cpp): what a save keeps and
// refuses beside the program, and whether the About box's text fits its label.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "WineSession.h"
#include "settings/AboutForm.h"
#include "tests/support/Files.h"

namespace wine_e2e {
namespace {

namespace fs = std::filesystem;

#ifdef MIAULET_WINE_PROBE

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

#endif

}  // namespace
}  // namespace wine_e2e
