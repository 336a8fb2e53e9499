// The INI reader and writer on arbitrary files: reading never fails, a written
// value reads back, and every line the write did not need stays as it was;
// through a symbolic link the file it names is written and the link stays; what
// is no settings file (a pipe, a file past the size limit, a read-only file) is
// never replaced, and its save says why. A file that starts with a UTF-16 mark
// of either byte order is written back with it, line for line as above in its
// code units, or, when it is not whole UTF-16, never written.
//
// Input: one control byte, then the file's bytes. The control byte's low four
// bits pick what is written: the program's own section and keys, or names found
// in the file; bit 4 puts a UTF-16 mark in front of the bytes (big-endian with
// bit 2); its top three bits pick what stands at the settings path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/inifiles.h"

namespace fs = std::filesystem;

namespace {

const fs::path& WorkDir();

void RemoveWorkDir()
{
    std::error_code ec;
    fs::remove_all(WorkDir(), ec);
}

const fs::path& WorkDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("miaulet-fuzz-ini-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    // Registered once dir is complete, so that it runs before dir is destroyed.
    static const bool cleanup = std::atexit(RemoveWorkDir) == 0;
    (void)cleanup;
    return dir;
}

void ClearWorkDir()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(WorkDir()))
        fs::remove_all(entry.path(), ec);
}

void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// How the file's bytes are text: 8-bit, or UTF-16 after its mark.
enum class Encoding { Bytes, Utf16Le, Utf16Be };

Encoding EncodingOf(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE")) return Encoding::Utf16Le;
    if (bytes.starts_with("\xFE\xFF")) return Encoding::Utf16Be;
    return Encoding::Bytes;
}

// The code units after the mark; false when they are not whole UTF-16 (an odd
// byte, a surrogate without its pair).
bool Units(std::string_view bytes, Encoding encoding, std::u16string& units)
{
    bytes.remove_prefix(2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(encoding == Encoding::Utf16Be ? (a << 8) | b : (b << 8) | a);
    }
    bool whole = bytes.size() % 2 == 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            whole = false;
    }
    return whole;
}

// A name the file format can hold: one that reads back as itself. UTF-16 text
// holds what the program writes, ASCII.
bool Writable(std::string_view name, bool isKey, bool ascii)
{
    if (name.empty() || name != Trim(name)) return false;
    if (name.front() == ';' || name.front() == '#' || name.front() == '[') return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == ']' || (isKey && c == '=') || (ascii && (c & 0x80))) return false;
    return true;
}

// The first "[name]" and the first "name=" in the text, when they are writable.
std::string SectionFrom(std::string_view text, bool ascii)
{
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return "";
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) return "";
    const std::string_view name = Trim(text.substr(open + 1, close - open - 1));
    return Writable(name, false, ascii) ? std::string(name) : "";
}

std::string KeyFrom(std::string_view text, bool ascii)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return "";
    std::string_view line = text.substr(0, eq);
    const std::size_t nl = line.find_last_of("\r\n");
    if (nl != std::string_view::npos) line.remove_prefix(nl + 1);
    const std::string_view name = Trim(line);
    return Writable(name, true, ascii) ? std::string(name) : "";
}

// Lines as the reader splits them: CR-LF, LF or a lone CR ends one.
template <class Char>
std::vector<std::basic_string_view<Char>> Lines(std::basic_string_view<Char> text)
{
    constexpr Char cr = '\r', lf = '\n';
    const Char ends[] = {cr, lf, 0};
    std::vector<std::basic_string_view<Char>> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(ends);
        lines.push_back(text.substr(0, end));
        if (end == std::basic_string_view<Char>::npos) break;
        text.remove_prefix(end + (end + 1 < text.size() && text[end] == cr && text[end + 1] == lf ? 2 : 1));
    }
    return lines;
}

// The lines before and after the change are the old ones; in between, the
// write replaced at most one line and added at most three (blank, header, key).
// A replaced line keeps everything up to its value.
template <class Char>
bool ChangedOnlyWhatTheWriteNeeds(std::basic_string_view<Char> before, std::basic_string_view<Char> after)
{
    const auto oldLines = Lines(before);
    const auto newLines = Lines(after);
    std::size_t head = 0;
    while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head])
        ++head;
    std::size_t tail = 0;
    while (tail < oldLines.size() - head && tail < newLines.size() - head &&
           oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail])
        ++tail;
    const std::size_t removed = oldLines.size() - head - tail;
    const std::size_t added = newLines.size() - head - tail;
    if (removed > 1 || added > 4) return false;
    if (removed == 1 && added == 1) {
        const auto oldLine = oldLines[head];
        const auto newLine = newLines[head];
        const std::size_t eq = oldLine.find(Char('='));
        if (eq == std::basic_string_view<Char>::npos || newLine.substr(0, eq + 1) != oldLine.substr(0, eq + 1))
            return false;
    }
    return true;
}

std::uint32_t Hash(std::string_view s)
{
    std::uint32_t h = 2166136261u;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

enum class Setup { File, Link, DanglingLink, LinkChain, Leftover, Fifo, TooLarge, ReadOnly };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned control = data[0];
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (control & 0x10) input.insert(0, (control & 4) ? "\xFE\xFF" : "\xFF\xFE");
    const Setup setup = static_cast<Setup>(control >> 5);
    ClearWorkDir();
    const fs::path file = WorkDir() / "fuzz.ini";
    const fs::path leftover = WorkDir() / "fuzz.ini.~1-1.tmp";
    fs::path real = file;  // where the bytes are
    switch (setup) {
    case Setup::File: WriteBytes(file, input); break;
    case Setup::Link:
        real = WorkDir() / "real.ini";
        WriteBytes(real, input);
        fs::create_symlink("real.ini", file);
        break;
    case Setup::DanglingLink:
        fs::create_directory(WorkDir() / "sub");
        real = WorkDir() / "sub" / "made.ini";
        fs::create_symlink("sub/made.ini", file);
        break;
    case Setup::LinkChain:
        real = WorkDir() / "c.ini";
        WriteBytes(real, input);
        fs::create_symlink("b.ini", file);
        fs::create_symlink("c.ini", WorkDir() / "b.ini");
        break;
    case Setup::Leftover:
        WriteBytes(file, input);
        WriteBytes(leftover, input);
        break;
    case Setup::Fifo:
        if (::mkfifo(file.c_str(), 0644) != 0) std::abort();
        break;
    case Setup::TooLarge:
        WriteBytes(file, input);
        if (::truncate(file.c_str(), static_cast<off_t>(MaxFileBytes + 1 + input.size())) != 0) std::abort();
        break;
    case Setup::ReadOnly:
        WriteBytes(file, input);
        if (::chmod(file.c_str(), 0444) != 0) std::abort();
        break;
    }
    const std::string before = setup == Setup::DanglingLink ? "" : input;
    // What the reader gets: the input, where it stands at the path in a regular file.
    const bool readsInput = setup != Setup::Fifo && setup != Setup::TooLarge;
    const Encoding encoding = readsInput ? EncodingOf(before) : Encoding::Bytes;
    std::u16string oldUnits;
    const bool whole = encoding == Encoding::Bytes || Units(before, encoding, oldUnits);
    const bool ascii = encoding != Encoding::Bytes;

    std::string section = "Settings";
    std::string key = (control & 0x0C) == 0 ? "Speed" : (control & 0x0C) == 4 ? "Scale" : "Color";
    if (control & 1) {
        section = SectionFrom(before, ascii);
        if (section.empty()) section = "Extra";
    }
    if (control & 2) {
        key = KeyFrom(before, ascii);
        if (key.empty()) key = "Key";
    }
    const int value = static_cast<int>(Hash(before));

    TIniFile ini(file);
    (void)ini.ReadInteger("Settings", "Speed", 16);
    (void)ini.ReadInteger("Settings", "Scale", 2);
    (void)ini.ReadInteger("Settings", "Color", 0);
    (void)ini.ReadInteger(SectionFrom(before, false), KeyFrom(before, false), 0);
    const int old = ini.ReadInteger(section, key, 0);
    if ((setup == Setup::Fifo || setup == Setup::TooLarge) && old != 0) std::abort();
    ini.WriteInteger(section, key, value);
    if (ini.ReadInteger(section, key, value ^ 1) != value) std::abort();

    if (setup == Setup::Fifo || setup == Setup::TooLarge || setup == Setup::ReadOnly || !whole) {
        // Refused with the file's name and a reason, and nothing changes.
        bool refused = false;
        try {
            ini.UpdateFile();
        } catch (const Exception& e) {
            refused = e.Message.starts_with("Cannot save settings to " + file.string() + ": it is ");
        }
        if (!refused) std::abort();
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) std::abort();
        if (setup == Setup::Fifo && !S_ISFIFO(st.st_mode)) std::abort();
        if (setup == Setup::TooLarge && static_cast<std::size_t>(st.st_size) != MaxFileBytes + 1 + input.size())
            std::abort();
        if ((setup == Setup::ReadOnly || !whole) && ReadBytes(real) != input) std::abort();
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(WorkDir()))
            ++entries;
        const std::size_t made = setup == Setup::LinkChain ? 3 : setup == Setup::Link || setup == Setup::Leftover ? 2 : 1;
        if (entries != made) std::abort();
        return 0;
    }
    ini.UpdateFile();

    const TIniFile reread(file);
    if (reread.ReadInteger(section, key, value ^ 1) != value) std::abort();
    if (real != file && !fs::is_symlink(file)) std::abort();
    if (setup == Setup::Leftover && fs::exists(leftover)) std::abort();

    const std::string after = ReadBytes(real);
    if (encoding == Encoding::Bytes) {
        if (!ChangedOnlyWhatTheWriteNeeds<char>(before, after)) std::abort();
    } else {
        std::u16string newUnits;
        if (EncodingOf(after) != encoding || !Units(after, encoding, newUnits)) std::abort();
        if (!ChangedOnlyWhatTheWriteNeeds<char16_t>(oldUnits, newUnits)) std::abort();
    }
    const bool hadBom = before.starts_with("\xEF\xBB\xBF");
    if (hadBom != after.starts_with("\xEF\xBB\xBF")) std::abort();
    return 0;
}
