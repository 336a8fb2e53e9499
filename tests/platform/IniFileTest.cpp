/*
 * Checks how TIniFile reads integers from settings files and writes them back, down to the exact
 * bytes on disk. The tests put raw bytes into a temporary folder, open a TIniFile on the path,
 * read or write values, and then compare the file's bytes, the folder's listing or the error text.
 * Writes stay in the object's memory until UpdateFile is called, so a test that expects a change
 * on disk has to call it first. Tables of cases drive the number notations, the file layouts and
 * both UTF-16 byte orders. The last tests make saving fail and check that the message names the
 * path and that what was on disk is still there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "tests/support/TestDir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Really attempts the save, so on success the file has changed and the placeholder text comes
// back, which then shows up in the failed comparison. Only Exception is caught; another type would
// escape and fail the test by itself.
std::string SaveErrorOf(TIniFile& ini)
{
    try {
        ini.UpdateFile();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no error)";
}

// Takes the wording from the system's own error category, so that the expected messages hold
// whatever text the platform uses for a code.
std::string Reason(int code) { return std::system_category().message(code); }

}  // namespace

// --- Reading values -------------------------------------------------------------------------------------------

struct ValueCase {
    const char* text;
    std::optional<int> expected;  // nullopt: the default
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ValueCase.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IniValue : public ::testing::TestWithParam<ValueCase> {};

// The text goes into the file unescaped, so a case may contain line ends or quotes of its own. The
// default 4242 is not the expected number of any case, which keeps a parsed value distinct from a
// fallback.
TEST_P(IniValue, ReadsIntegersAndRejectsEverythingElse)
{
    TestDir dir;
    const fs::path file = dir / "v.ini";
    WriteBytes(file, std::string("[S]\nK=") + GetParam().text + "\n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("S", "K", 4242), GetParam().expected.value_or(4242)) << "value text: " << GetParam().text;
}

// A sign may stand before a hex prefix: -0x10 is -16. Leading zeros do not count towards the 32
// bits, so 0x00000000000000FF is 255, while 0x100000000 needs a 33rd bit and gives the default. In
// "16\r" within quotes the CR ends the line before the closing quote, which leaves an unpaired
// quote and so no integer. The literal that ends in 5 is split in two because the 5 would
// otherwise be taken as one more digit of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Notations, IniValue,
    ::testing::Values(
        ValueCase{"16", 16}, ValueCase{"-4", -4}, ValueCase{"+7", 7}, ValueCase{"00017", 17}, ValueCase{" \t12\t ", 12},
        ValueCase{"0x1F", 31}, ValueCase{"0X1f", 31}, ValueCase{"$ff", 255}, ValueCase{"-0x10", -16},
        ValueCase{"0x00000000000000FF", 255}, ValueCase{"2147483647", INT_MAX}, ValueCase{"-2147483648", INT_MIN},
        // Hex is a 32-bit pattern: the top bit makes it negative.
        ValueCase{"0xFFFFFFFF", -1}, ValueCase{"0x80000000", INT_MIN}, ValueCase{"$7FFFFFFF", INT_MAX},
        // Out of range.
        ValueCase{"2147483648", std::nullopt}, ValueCase{"-2147483649", std::nullopt},
        ValueCase{"0x100000000", std::nullopt}, ValueCase{"99999999999999999999", std::nullopt},
        // Not an integer.
        ValueCase{"", std::nullopt}, ValueCase{"abc", std::nullopt}, ValueCase{"12abc", std::nullopt},
        ValueCase{"1 2", std::nullopt}, ValueCase{"16 ; fast", std::nullopt}, ValueCase{"1e3", std::nullopt},
        ValueCase{"1.0", std::nullopt}, ValueCase{"-", std::nullopt}, ValueCase{"+-1", std::nullopt},
        ValueCase{"0x", std::nullopt}, ValueCase{"$", std::nullopt}, ValueCase{"0xG", std::nullopt},
        // Quoted, as the profile functions read it: one matching pair goes.
        ValueCase{"\"16\"", 16}, ValueCase{"'16'", 16}, ValueCase{"\"0x1F\"", 31}, ValueCase{"'-4'", -4},
        ValueCase{"\"\"16\"\"", std::nullopt}, ValueCase{"\"16'", std::nullopt}, ValueCase{"'16", std::nullopt},
        ValueCase{"\"", std::nullopt}, ValueCase{"\"\"", std::nullopt}, ValueCase{"16\"", std::nullopt},
        // A lone CR ends the line.
        ValueCase{"16\r; fast", 16}, ValueCase{"\"16\r\"", std::nullopt},
        ValueCase{"\xE2\x88\x92"
                  "5",
                  std::nullopt},
        ValueCase{"\xEF\xBC\x91", std::nullopt}));

// --- The fixture: BOM, CRLF, comments, other sections, duplicates --------------------------------------------

namespace {

// The traps are a key above the first section, a header with blanks and another case, a duplicate
// key, a commented-out key, a second section of the same name and a line without an equals sign.
// The write test spells out the whole result again, so a change here must be made there too.
const std::string Fixture = "\xEF\xBB\xBF; Miaulet settings\r\n"
                            "Speed=1\r\n"
                            "\r\n"
                            "[Other]\r\n"
                            "Speed=2\r\n"
                            "\r\n"
                            "[ settings ]\r\n"
                            "# hand-edited\r\n"
                            "  speed  =  5  \r\n"
                            ";Scale=9\r\n"
                            "SPEED=6\r\n"
                            "Name=Tom\r\n"
                            "\r\n"
                            "\r\n"
                            "[Settings]\r\n"
                            "Scale=7\r\n"
                            "Color=255\r\n"
                            "a line of its own\r\n";

}  // namespace

TEST(IniFile, ReadsTheFirstOfDuplicatesCaseAndBlanksIgnored)
{
    TestDir dir;
    const fs::path file = dir / "f.ini";
    WriteBytes(file, Fixture);
    const TIniFile ini(file);

    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", -1), 5);  // " settings " / "  speed  =  5  ", not SPEED=6
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "speed", -1), 5);
    EXPECT_EQ(ini.ReadInteger("Other", "Speed", -1), 2);      // not the key above every section
    EXPECT_EQ(ini.ReadInteger("Settings", "Scale", -1), -1);  // commented out; the second [Settings] is not read
    EXPECT_EQ(ini.ReadInteger("Settings", "Color", -1), -1);
    // The key is found, but Tom is no integer, so the default is returned.
    EXPECT_EQ(ini.ReadInteger("Settings", "Name", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Missing", "Speed", -1), -1);
    // An empty section name does not reach the Speed=1 that stands above the first header.
    EXPECT_EQ(ini.ReadInteger("", "Speed", -1), -1);
}

TEST(IniFile, EndsLinesAtCrLfLfOrALoneCr)
{
    // In Mixed, "\r\r" is two line ends with a blank line between them, and "\n\r" is also two,
    // not a pair. Its Scale=1 belongs to [Other], so reading 1 instead of 3 would mean that the
    // [Settings] header was missed. Lf also leaves out the final line end.
    const std::pair<const char*, std::string> files[] = {
        {"CrLf", "[Settings]\r\nSpeed=5\r\nScale=3\r\n"},
        {"Lf", "[Settings]\nSpeed=5\nScale=3"},
        {"Cr", "[Settings]\rSpeed=5\rScale=3\r"},
        {"Mixed", "; x\r[Other]\nScale=1\r\n[Settings]\r\rSpeed=5\n\rScale=3\r\n"},
    };
    for (const auto& [name, bytes] : files) {
        TestDir dir;
        const fs::path file = dir / "e.ini";
        WriteBytes(file, bytes);
        const TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("Settings", "Speed", -1), 5) << name;
        EXPECT_EQ(ini.ReadInteger("Settings", "Scale", -1), 3) << name;
    }
}

TEST(IniFile, WritesInPlaceOrAtTheSectionsEndAndKeepsEveryOtherByte)
{
    TestDir dir;
    const fs::path file = dir / "f.ini";
    WriteBytes(file, Fixture);
    TIniFile ini(file);
    // Only the 5 is replaced: the blanks around it and the file's own spelling of the key stay,
    // and so does the later duplicate SPEED=6.
    ini.WriteInteger("settings", "SPEED", 20);
    // The first section has Scale only in a comment, so a new line is added there. Changing
    // Scale=7 in the second [Settings] would be of no use, since that section is not read. The
    // line goes after Name=Tom, before the blank lines that close the section.
    ini.WriteInteger("Settings", "Scale", 3);
    ini.WriteInteger("Settings", "Color", 16711935);
    // A section that does not exist yet is added at the end of the file, after a blank line.
    ini.WriteInteger("Extra", "Key", -1);
    ini.UpdateFile();

    EXPECT_EQ(ReadBytes(file),
              "\xEF\xBB\xBF; Miaulet settings\r\n"
              "Speed=1\r\n"
              "\r\n"
              "[Other]\r\n"
              "Speed=2\r\n"
              "\r\n"
              "[ settings ]\r\n"
              "# hand-edited\r\n"
              "  speed  =  20  \r\n"
              ";Scale=9\r\n"
              "SPEED=6\r\n"
              "Name=Tom\r\n"
              "Scale=3\r\n"
              "Color=16711935\r\n"
              "\r\n"
              "\r\n"
              "[Settings]\r\n"
              "Scale=7\r\n"
              "Color=255\r\n"
              "a line of its own\r\n"
              "\r\n"
              "[Extra]\r\n"
              "Key=-1\r\n");

    // A second object has to take its values from the file, not from what the first one holds in
    // memory.
    const TIniFile reread(file);
    EXPECT_EQ(reread.ReadInteger("Settings", "Speed", 0), 20);
    EXPECT_EQ(reread.ReadInteger("Settings", "Scale", 0), 3);
    EXPECT_EQ(reread.ReadInteger("Settings", "Color", 0), 16711935);
    EXPECT_EQ(reread.ReadInteger("Extra", "Key", 0), -1);
}

struct WriteCase {
    const char* name;
    // An empty string is a different case: the file exists but has no bytes.
    std::optional<std::string> before;  // nullopt: no file
    std::string after;                  // after writing Settings/Speed=16
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

// Comparing the whole file catches a changed byte anywhere, not just a wrong value.
TEST_P(IniWrite, ChangesOnlyWhatTheWriteNeeds)
{
    TestDir dir;
    const fs::path file = dir / "w.ini";
    if (GetParam().before) WriteBytes(file, *GetParam().before);
    TIniFile ini(file);
    ini.WriteInteger("Settings", "Speed", 16);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(file), GetParam().after);
}

#ifdef _WIN32
// The line end expected where the file has none to copy, as when it is absent, empty or a single
// unfinished line. It is a macro because the cases join it to neighbouring string literals, which
// a constant could not do.
#define NL "\r\n"
#else
#define NL "\n"
#endif

// Added lines copy the file's first line end: in CrlfFollowsFirstLine they get CR-LF although the
// last line ends in LF. A blank value is filled right after the equals sign, so "Speed = \t"
// becomes "Speed =16 \t". A value runs to the end of its line, so "fast ; comment" is replaced as
// a whole. LoneCrAndNulKept needs the s suffix, because a plain literal would be cut off at its
// NUL. The names become parts of test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, IniWrite,
    ::testing::Values(
        WriteCase{"NoFile", std::nullopt, "[Settings]" NL "Speed=16" NL},
        WriteCase{"EmptyFile", "", "[Settings]" NL "Speed=16" NL},
        WriteCase{"OnlyBom", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Settings]" NL "Speed=16" NL},
        WriteCase{"OneLineNoNewline", "; hi", "; hi" NL NL "[Settings]" NL "Speed=16" NL},
        WriteCase{"LfWithoutFinalNewline", "[Other]\nA=1", "[Other]\nA=1\n\n[Settings]\nSpeed=16\n"},
        WriteCase{"CrlfFollowsFirstLine", "[Other]\r\nA=1\n", "[Other]\r\nA=1\n\r\n[Settings]\r\nSpeed=16\r\n"},
        WriteCase{"AfterABlankLineNoSeparator", "[Other]\nA=1\n\n", "[Other]\nA=1\n\n[Settings]\nSpeed=16\n"},
        WriteCase{"AppendToLastLineWithoutNewline", "[Settings]\nScale=1", "[Settings]\nScale=1\nSpeed=16\n"},
        WriteCase{"SectionWithoutKeys", "[Settings]\n; note\n\n[Next]\n", "[Settings]\nSpeed=16\n; note\n\n[Next]\n"},
        WriteCase{"EmptyValue", "[Settings]\nSpeed=\nx", "[Settings]\nSpeed=16\nx"},
        WriteCase{"BlankValue", "[Settings]\r\nSpeed = \t\r\n", "[Settings]\r\nSpeed =16 \t\r\n"},
        WriteCase{"InvalidValueReplaced", "[Settings]\nSpeed=fast ; comment\n", "[Settings]\nSpeed=16\n"},
        WriteCase{"LoneCrAndNulKept", "a\rb\n\0c\n[Settings]\nSpeed=1\n"s, "a\rb\n\0c\n[Settings]\nSpeed=16\n"s},
        WriteCase{"CrOnlyInPlace", "[Settings]\rSpeed=1\rScale=3\r", "[Settings]\rSpeed=16\rScale=3\r"},
        WriteCase{"CrOnlyNewSection", "[Other]\rA=1", "[Other]\rA=1\r\r[Settings]\rSpeed=16\r"},
        // A line added with a lone CR right before a blank LF line ends in CR-LF,
        // or the two would read back as one line break and the blank line be lost.
        WriteCase{"LoneCrBeforeABlankLfLine", "x\r[Settings]\n\n[Next]\n", "x\r[Settings]\nSpeed=16\r\n\n[Next]\n"},
        WriteCase{"QuotedValueReplaced", "[Settings]\nSpeed=\"20\" \n", "[Settings]\nSpeed=16 \n"},
        WriteCase{"UnclosedBracketIsNoSection", "[Settings\nSpeed=1\n",
                  "[Settings\nSpeed=1\n\n[Settings]\nSpeed=16\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- UTF-16 files, as Notepad's "Unicode" and PowerShell 5's ">" write them ----------------------------------

class Utf16File : public ::testing::TestWithParam<bool> {};

// The emoji lies outside the 16-bit range and takes a surrogate pair, so the test also shows that
// a valid pair survives a save, unlike the lone halves in the next test.
TEST_P(Utf16File, IsReadAndWrittenBackInItsOwnByteOrderAndLineEnds)
{
    const bool bigEndian = GetParam();
    TestDir dir;
    const fs::path file = dir / "u.ini";
    WriteBytes(file, Utf16Bytes(u"; Einstellungen f\u00FCr die Katze \U0001F431\r\n"
                           u"[Settings]\r\n"
                           u"Speed=20\r\n"
                           u"Scale=1\r\n"
                           u"\r\n"
                           u"[Andere]\r\n"
                           u"Name=M\u00E4uschen\r\n",
                           bigEndian));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 20);
    EXPECT_EQ(ini.ReadInteger("Settings", "Scale", 2), 1);
    ini.WriteInteger("Settings", "Speed", 8);
    ini.WriteInteger("Settings", "Color", 255);
    ini.WriteInteger("Extra", "Key", -1);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(file), Utf16Bytes(u"; Einstellungen f\u00FCr die Katze \U0001F431\r\n"
                                     u"[Settings]\r\n"
                                     u"Speed=8\r\n"
                                     u"Scale=1\r\n"
                                     u"Color=255\r\n"
                                     u"\r\n"
                                     u"[Andere]\r\n"
                                     u"Name=M\u00E4uschen\r\n"
                                     u"\r\n"
                                     u"[Extra]\r\n"
                                     u"Key=-1\r\n",
                                     bigEndian));

    // A file of nothing but its mark gets Windows' line ends; one of LF lines keeps them.
    const std::pair<std::u16string, std::u16string> layouts[] = {
        {u"", u"[Settings]\r\nSpeed=16\r\n"},
        {u"[Settings]\nScale=3\n", u"[Settings]\nScale=3\nSpeed=16\n"},
        {u"[Settings]\r\nSpeed=1", u"[Settings]\r\nSpeed=16"},
    };
    // The third layout is changed in place on a last line without a line end, and none is added.
    for (const auto& [before, after] : layouts) {
        WriteBytes(file, Utf16Bytes(before, bigEndian));
        TIniFile again(file);
        again.WriteInteger("Settings", "Speed", 16);
        again.UpdateFile();
        EXPECT_EQ(ReadBytes(file), Utf16Bytes(after, bigEndian)) << ReadBytes(file);
    }
}

// Reading is lenient and still finds 20, but a save is refused, since text that cannot be
// converted cleanly could not be written back unchanged.
TEST_P(Utf16File, ThatIsNotWholeIsReadButNeverWritten)
{
    const bool bigEndian = GetParam();
    TestDir dir;
    const fs::path file = dir / "u.ini";
    const std::string broken[] = {
        Utf16Bytes(u"[Settings]\r\nSpeed=20\r\n; \xD800 alone\r\n", bigEndian),
        Utf16Bytes(u"[Settings]\r\nSpeed=20\r\n; \xDC00 alone\r\n", bigEndian),
        Utf16Bytes(u"[Settings]\r\nSpeed=20\r\n", bigEndian) + "x",  // an odd byte at the end
    };
    for (const std::string& bytes : broken) {
        WriteBytes(file, bytes);
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 20);
        ini.WriteInteger("Settings", "Speed", 8);
        EXPECT_EQ(SaveErrorOf(ini), "Cannot save settings to " + file.string() + ": it is not valid UTF-16 text");
        EXPECT_EQ(ReadBytes(file), bytes);
        // The listing shows that the refused save left no temporary file.
        EXPECT_EQ(dir.names(), std::set<std::string>{"u.ini"});
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Utf16File, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST(IniFile, KeepsWritesInMemoryUntilUpdateFile)
{
    TestDir dir;
    const fs::path file = dir / "m.ini";
    {
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 16);
        // UpdateFile without a write before it must not create a file.
        ini.UpdateFile();  // nothing written yet, so no file either
        EXPECT_FALSE(fs::exists(file));
        ini.WriteInteger("Settings", "Speed", 8);
        // The object's own reads see the pending value, with case ignored, while the disk still
        // has no file.
        EXPECT_EQ(ini.ReadInteger("settings", "speed", 16), 8);
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file)) << "the destructor must not save";

    // Now with a file already there: its old bytes must stay until UpdateFile.
    WriteBytes(file, "[Settings]\nSpeed=4\n");
    {
        TIniFile ini(file);
        ini.WriteInteger("Settings", "Speed", 8);
        EXPECT_EQ(ReadBytes(file), "[Settings]\nSpeed=4\n");
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadBytes(file), "[Settings]\nSpeed=8\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"m.ini"});
}

TEST(IniFile, KeepsTheFilesPermissionsAndWritesThroughASymlink)
{
    TestDir dir;
    const fs::path real = dir / "real.ini";
    const fs::path link = dir / "link.ini";
    WriteBytes(real, "[Settings]\nSpeed=4\n");
    // chmod sets the mode exactly, whatever the umask. A save that made a new file with default
    // permissions would normally end up with a wider mode than 0600.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("real.ini", link);

    TIniFile ini(link);
    ini.WriteInteger("Settings", "Speed", 9);
    ini.UpdateFile();

    // Renaming a new file onto the link's path would have turned the link into a regular file and
    // left real.ini with the old value.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[Settings]\nSpeed=9\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"link.ini", "real.ini"}));
}

// --- Failing saves (made so that they fail for root too) -----------------------------------------------------

TEST(IniFile, SaveUnderARegularFileFailsAndNamesFileAndReason)
{
    TestDir dir;
    WriteBytes(dir / "plain", "not a folder");
    // Path lookup stops at "plain", which is not a folder. No permission is involved, so root gets
    // the same ENOTDIR.
    const fs::path file = dir / "plain" / "x.ini";

    TIniFile ini(file);
    // A path that cannot be opened does not throw on reading; the error appears only when saving.
    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 16);
    ini.WriteInteger("Settings", "Speed", 1);
    EXPECT_EQ(SaveErrorOf(ini), "Cannot save settings to " + file.string() + ": " + Reason(ENOTDIR));
    EXPECT_EQ(dir.names(), std::set<std::string>{"plain"});
    EXPECT_EQ(ReadBytes(dir / "plain"), "not a folder");
}

TEST(IniFile, AFileThatCannotBeReadReadsAsEmptyAndIsNeverOverwritten)
{
    TestDir dir;
    const fs::path file = dir / "folder.ini";
    // A folder in the file's place exists but cannot be read as a file. Unlike a missing file,
    // which a save simply creates, it must make the save fail.
    fs::create_directory(file);
    WriteBytes(file / "inside", "x");

    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 16), 16);
    ini.WriteInteger("Settings", "Speed", 1);
    EXPECT_EQ(SaveErrorOf(ini), "Cannot save settings to " + file.string() + ": " + Reason(EISDIR));
    EXPECT_EQ(dir.names(), std::set<std::string>{"folder.ini"});
    EXPECT_EQ(ReadBytes(file / "inside"), "x");
}

TEST(IniFile, AFolderThatTookTheFilesPlaceSinceItWasReadIsNotReplaced)
{
    TestDir dir;
    const fs::path file = dir / "late.ini";
    // Nothing is at the path yet, so unlike in the test before, the trouble begins only after the
    // object was made and has to be noticed by the save itself.
    TIniFile ini(file);
    ini.WriteInteger("Settings", "Speed", 1);
    fs::create_directory(file);
    WriteBytes(file / "inside", "x");

    const std::string error = SaveErrorOf(ini);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // system's reason open.
    EXPECT_EQ(error.rfind("Cannot save settings to " + file.string() + ": ", 0), 0u) << error;
    EXPECT_EQ(dir.names(), std::set<std::string>{"late.ini"});
    EXPECT_TRUE(fs::is_directory(file));
}
