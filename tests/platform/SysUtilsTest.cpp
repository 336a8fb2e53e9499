/*
 * Checks the platform helpers one at a time, mostly from tables of input and expected output:
 * conversion between UTF-8 and wide text, the deleter for malloc memory, the change of a file
 * name's extension and, on Linux, the path of the running program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/sysutils.h"

namespace fs = std::filesystem;

namespace {

// The wide form of code point cp, as one or two units depending on wchar_t.
std::wstring wide(char32_t cp)
{
    std::wstring w;
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        // For U+1F63A the offset is 0xF63A: its upper part 0x3D gives 0xD83D, and its low ten bits
        // 0x23A give 0xDE3A.
        w.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
        w.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
        w.push_back(static_cast<wchar_t>(cp));
    }
    return w;
}

TEST(Text, WellFormedUtf8RoundTrips)
{
    const std::string cases[] = {
        "", "Miaulet", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\xBA", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"};
    for (const std::string& s : cases)
        EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s);
    // A round trip would also pass if both directions made the same mistake, so two results are
    // compared directly.
    EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), L"caf" + wide(0xE9));
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\xBA"), wide(0x1F63A));
}

TEST(Text, IllFormedUtf8BecomesOneReplacementPerBrokenPiece)
{
    const std::wstring r = wide(0xFFFD);
    struct Case {
        std::string in;
        std::wstring out;
    };
    // A sequence cut short counts as one piece, but a byte that can never follow its lead starts a
    // new one. After \xED the next byte may be at most \x9F, so \xED\xA0\x80 breaks into three
    // pieces.
    const Case cases[] = {
        {"a\xFF"
         "b",
         L"a" + r + L"b"},
        {"\xC0\xAF", r + r},  // overlong
        {"\xE2\x82", r},      // cut short
        {"\xE2\x82"
         "A",
         r + L"A"},                           // the byte that breaks it is kept
        {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\x80", r},                          // a lone continuation byte
        {"\xF0\x9F\x98", r},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in.size() << " bytes";
}

TEST(Text, UnpairedSurrogatesBecomeReplacements)
{
    std::wstring lone;
    lone.push_back(static_cast<wchar_t>(0xD800));
    // The x after the unpaired unit must survive and not be swallowed as its second half.
    lone.push_back(L'x');
    EXPECT_EQ(WideToUtf8(lone), "\xEF\xBF\xBDx");
    std::wstring low;
    low.push_back(static_cast<wchar_t>(0xDC00));
    EXPECT_EQ(WideToUtf8(low), "\xEF\xBF\xBD");
}

TEST(FreeDeleter, ReleasesWhatMallocGave)
{
    // Under AddressSanitizer a release through delete instead would be reported.
    std::unique_ptr<char, FreeDeleter> bytes(static_cast<char*>(std::malloc(16)));
    ASSERT_NE(bytes, nullptr);
    // The deleter has to accept a pointer to const, which free itself does not take.
    std::unique_ptr<const int, FreeDeleter> value(static_cast<const int*>(std::malloc(sizeof(int))));
    ASSERT_NE(value, nullptr);
}

TEST(ChangeFileExt, ReplacesOnlyTheFileNamesLastExtension)
{
    struct Case {
        const char* in;
        const char* ext;
        const char* out;
    };
    // Only a dot after the last slash counts, so "a.b/c" gains an extension. In "dir/.." the
    // second dot is replaced, which gives "dir/..ini".
    const Case cases[] = {
        {"/usr/bin/miaulet", ".ini", "/usr/bin/miaulet.ini"},
        {"/opt/cat/miaulet.exe", ".ini", "/opt/cat/miaulet.ini"},
        {"a.b/c", ".ini", "a.b/c.ini"},
        {"a.b/c.d.e", ".ini", "a.b/c.d.ini"},
        {"name.", ".ini", "name.ini"},
        // A leading dot starts an extension too, as on Windows.
        {".miaulet", ".ini", ".ini"},
        {"/home/u/bin/.miaulet", ".ini", "/home/u/bin/.ini"},
        {"dir/.hidden.cfg", ".ini", "dir/.hidden.ini"},
        {"dir/..", ".ini", "dir/..ini"},
        {"dir.d/.", ".ini", "dir.d/.ini"},
        {"", ".ini", ".ini"},
        {"/home/zo\xC3\xAB/chat.app/miaou.exe", ".ini", "/home/zo\xC3\xAB/chat.app/miaou.ini"},
        {"x.exe", "", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeFileExt(c.in, c.ext), c.out) << "input: " << c.in;
}

#ifdef __linux__

TEST(ParamStr, GivesOnlyTheExecutable)
{
    EXPECT_TRUE(fs::path(ParamStr(0)).is_absolute());
    // Compares the files themselves, so a different spelling of the path does not matter.
    EXPECT_TRUE(fs::equivalent(ParamStr(0), "/proc/self/exe"));
    EXPECT_EQ(ParamStr(1), "");
    EXPECT_EQ(ParamStr(-1), "");
}

#endif

}  // namespace
