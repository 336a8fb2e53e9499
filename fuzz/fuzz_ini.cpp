// The INI reader and writer on arbitrary files: reading never fails, a written
// value reads back, and every line the write did not need stays as it was;
// through a symbolic link the file it names is written and the link stays; what
// is no settings file (a pipe, a file past the size limit, a read-only file) is
// never replaced, and its save says why.
//
// Input: one control byte, then the file's bytes. The control byte's low four
// bits pick what is written: the program's own section and keys, or names found
// in the file; its top three bits pick what stands at the settings path.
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

// A name the file format can hold: one that reads back as itself.
bool Writable(std::string_view name, bool isKey)
{
    if (name.empty() || name != Trim(name)) return false;
    if (name.front() == ';' || name.front() == '#' || name.front() == '[') return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || c == ']' || (isKey && c == '=')) return false;
    return true;
}

// The first "[name]" and the first "name=" in the text, when they are writable.
std::string SectionFrom(std::string_view text)
{
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return "";
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) return "";
    const std::string_view name = Trim(text.substr(open + 1, close - open - 1));
    return Writable(name, false) ? std::string(name) : "";
}

std::string KeyFrom(std::string_view text)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return "";
    std::string_view line = text.substr(0, eq);
    const std::size_t nl = line.find_last_of("\r\n");
    if (nl != std::string_view::npos) line.remove_prefix(nl + 1);
    const std::string_view name = Trim(line);
    return Writable(name, true) ? std::string(name) : "";
}

// Lines as the reader splits them: CR-LF, LF or a lone CR ends one.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    return lines;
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
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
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

    std::string section = "Settings";
    std::string key = (control & 0x0C) == 0 ? "Speed" : (control & 0x0C) == 4 ? "Scale" : "Color";
    if (control & 1) {
        section = SectionFrom(before);
        if (section.empty()) section = "Extra";
    }
    if (control & 2) {
        key = KeyFrom(before);
        if (key.empty()) key = "Key";
    }
    const int value = static_cast<int>(Hash(before));

    TIniFile ini(file);
    (void)ini.ReadInteger("Settings", "Speed", 16);
    (void)ini.ReadInteger("Settings", "Scale", 2);
    (void)ini.ReadInteger("Settings", "Color", 0);
    (void)ini.ReadInteger(SectionFrom(before), KeyFrom(before), 0);
    const int old = ini.ReadInteger(section, key, 0);
    if ((setup == Setup::Fifo || setup == Setup::TooLarge) && old != 0) std::abort();
    ini.WriteInteger(section, key, value);
    if (ini.ReadInteger(section, key, value ^ 1) != value) std::abort();

    if (setup == Setup::Fifo || setup == Setup::TooLarge || setup == Setup::ReadOnly) {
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
        if (setup == Setup::ReadOnly && ReadBytes(file) != input) std::abort();
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(WorkDir()))
            ++entries;
        if (entries != 1) std::abort();
        return 0;
    }
    ini.UpdateFile();

    const TIniFile reread(file);
    if (reread.ReadInteger(section, key, value ^ 1) != value) std::abort();
    if (real != file && !fs::is_symlink(file)) std::abort();
    if (setup == Setup::Leftover && fs::exists(leftover)) std::abort();

    // The lines before and after the change are the old ones; in between, the
    // write replaced at most one line and added at most three (blank, header, key).
    const std::string after = ReadBytes(real);
    const std::vector<std::string_view> oldLines = Lines(before);
    const std::vector<std::string_view> newLines = Lines(after);
    std::size_t head = 0;
    while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head])
        ++head;
    std::size_t tail = 0;
    while (tail < oldLines.size() - head && tail < newLines.size() - head &&
           oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail])
        ++tail;
    const std::size_t removed = oldLines.size() - head - tail;
    const std::size_t added = newLines.size() - head - tail;
    if (removed > 1 || added > 4) std::abort();
    // A replaced line keeps everything up to its value.
    if (removed == 1 && added == 1) {
        const std::string_view oldLine = oldLines[head];
        const std::string_view newLine = newLines[head];
        const std::size_t eq = oldLine.find('=');
        if (eq == std::string_view::npos || newLine.substr(0, eq + 1) != oldLine.substr(0, eq + 1)) std::abort();
    }
    const bool hadBom = before.starts_with("\xEF\xBB\xBF");
    if (hadBom != after.starts_with("\xEF\xBB\xBF")) std::abort();
    return 0;
}
