#include "platform/inifiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

#ifdef _WIN32
constexpr std::string_view PlatformEol = "\r\n";
#else
constexpr std::string_view PlatformEol = "\n";
#endif

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// An integer as the profile readers take it: optional sign, then decimal digits
// or 0x / 0X / $ and hex digits. A decimal value must fit in 32 bits signed. A hex
// value is a 32-bit pattern (up to FFFFFFFF), so 0xFFFFFFFF reads as -1 and
// 0x80000000 as the most negative value, the way StrToInt-style readers do; a
// minus sign then negates that pattern modulo 2^32.
bool ParseInt32(std::string_view s, int& out)
{
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    } else if (!s.empty() && s[0] == '$') {
        hex = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return false;

    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        if (magnitude > limit) return false;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    out = static_cast<std::int32_t>(bits);  // modular since C++20
    return true;
}

// A value in a matching pair of double or single quotes reads as the text
// between them, as the profile functions read it.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

struct Line {
    std::string text;  // without the line ending
    std::string eol;   // "\r\n", "\n", "\r", or "" for a last line without one
};

enum class LineKind { Other, Section, Key };

// What one line is. For a key line, the value's span [valueBegin, valueEnd) in
// the line's text, blanks excluded, so that a rewrite touches nothing else.
struct LineInfo {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

LineInfo Classify(std::string_view text)
{
    LineInfo info;
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#') return info;
    if (t.front() == '[') {
        // "[name" without its bracket is not a header: kept, but read as nothing.
        const std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            info.kind = LineKind::Section;
            info.name = Trim(t.substr(1, close - 1));
        }
        return info;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return info;
    const std::string_view key = Trim(text.substr(0, eq));
    if (key.empty()) return info;
    info.kind = LineKind::Key;
    info.name = key;
    std::size_t b = eq + 1;
    std::size_t e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    if (b == e) b = e = eq + 1;
    info.valueBegin = b;
    info.valueEnd = e;
    return info;
}

}  // namespace

struct TIniFile::Impl {
    SystemPath fileName;
    bool bom = false;
    std::vector<Line> lines;
    std::string eol;  // for lines this object adds
    bool dirty = false;
    bool unreadable = false;
    std::string unreadableReason;

    // The first header of that name; lines.size() when there is none.
    std::size_t findSection(std::string_view section) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LineInfo info = Classify(lines[i].text);
            if (info.kind == LineKind::Section && SameName(info.name, section)) return i;
        }
        return lines.size();
    }

    // One past the section's last line: the next header or the end.
    std::size_t sectionEnd(std::size_t header) const
    {
        std::size_t i = header + 1;
        while (i < lines.size() && Classify(lines[i].text).kind != LineKind::Section)
            ++i;
        return i;
    }

    // The first key line of that name in the section; `end` when there is none.
    std::size_t findKey(std::size_t header, std::size_t end, std::string_view key) const
    {
        for (std::size_t i = header + 1; i < end; ++i) {
            const LineInfo info = Classify(lines[i].text);
            if (info.kind == LineKind::Key && SameName(info.name, key)) return i;
        }
        return end;
    }

    void insertLine(std::size_t at, std::string text)
    {
        if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = eol;
        // A lone CR in front of a line that is nothing but its LF would read back
        // as one CR-LF, and that blank line would be gone.
        const bool mergesWithNext = eol == "\r" && at < lines.size() && lines[at].text.empty() && lines[at].eol == "\n";
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{std::move(text), mergesWithNext ? "\r\n" : eol});
    }
};

TIniFile::TIniFile(SystemPath fileName) : impl_(std::make_unique<Impl>())
{
    impl_->fileName = std::move(fileName);
    std::string bytes;
    try {
        if (std::optional<std::string> read = ReadFileContents(impl_->fileName)) bytes = std::move(*read);
    } catch (const FileError& e) {
        // There but unreadable: read as empty, but then never overwritten, lest
        // its content be lost.
        impl_->unreadable = true;
        impl_->unreadableReason = e.what();
    }

    std::string_view rest = bytes;
    if (rest.substr(0, Utf8Bom.size()) == Utf8Bom) {
        impl_->bom = true;
        rest.remove_prefix(Utf8Bom.size());
    }
    // CR-LF, LF and a lone CR each end a line, as for the profile functions.
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            impl_->lines.push_back(Line{std::string(rest), ""});
            break;
        }
        const std::size_t eolSize = rest.substr(end, 2) == "\r\n" ? 2 : 1;
        impl_->lines.push_back(Line{std::string(rest.substr(0, end)), std::string(rest.substr(end, eolSize))});
        rest.remove_prefix(end + eolSize);
    }
    // New lines follow the file's first line ending; a file without one gets the platform's.
    impl_->eol = PlatformEol;
    if (!impl_->lines.empty() && !impl_->lines.front().eol.empty()) impl_->eol = impl_->lines.front().eol;
}

TIniFile::~TIniFile() = default;

const SystemPath& TIniFile::FileName() const { return impl_->fileName; }

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::size_t header = impl_->findSection(section);
    if (header == impl_->lines.size()) return defaultValue;
    const std::size_t end = impl_->sectionEnd(header);
    const std::size_t at = impl_->findKey(header, end, key);
    if (at == end) return defaultValue;
    const std::string& text = impl_->lines[at].text;
    const LineInfo info = Classify(text);
    const std::string_view valueText = std::string_view(text).substr(info.valueBegin, info.valueEnd - info.valueBegin);
    int value = 0;
    return ParseInt32(Unquoted(valueText), value) ? value : defaultValue;
}

// Section and key are written as given: names with brackets, '=', line breaks
// or surrounding blanks would not read back, and the program uses none.
void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    Impl& d = *impl_;
    const std::string digits = std::to_string(value);
    d.dirty = true;

    const std::size_t header = d.findSection(section);
    if (header == d.lines.size()) {
        // A blank line sets the new section apart from what came before.
        if (!d.lines.empty() && !Trim(d.lines.back().text).empty()) d.insertLine(d.lines.size(), "");
        d.insertLine(d.lines.size(), "[" + std::string(section) + "]");
        d.insertLine(d.lines.size(), std::string(key) + "=" + digits);
        return;
    }
    const std::size_t end = d.sectionEnd(header);
    const std::size_t at = d.findKey(header, end, key);
    if (at != end) {
        std::string& text = d.lines[at].text;
        const LineInfo info = Classify(text);
        text.replace(info.valueBegin, info.valueEnd - info.valueBegin, digits);
        return;
    }
    // After the section's last key, so that blank lines and comments that lead
    // into the next section stay in front of it.
    std::size_t after = header + 1;
    for (std::size_t i = header + 1; i < end; ++i)
        if (Classify(d.lines[i].text).kind == LineKind::Key) after = i + 1;
    d.insertLine(after, std::string(key) + "=" + digits);
}

void TIniFile::UpdateFile()
{
    Impl& d = *impl_;
    if (!d.dirty) return;
    if (d.unreadable) throw SaveError(d.fileName, d.unreadableReason);

    std::string bytes;
    if (d.bom) bytes += Utf8Bom;
    for (const Line& line : d.lines) {
        bytes += line.text;
        bytes += line.eol;
    }
    // Such a file would not be read again.
    if (bytes.size() > MaxFileBytes) throw SaveError(d.fileName, "it would be larger than 1 MiB");
    try {
        ReplaceFileContents(d.fileName, bytes);
    } catch (const FileError& e) {
        throw SaveError(d.fileName, e.what(), e.Fault());
    }
    d.dirty = false;
}

SaveError::SaveError(const SystemPath& file, std::string_view reason, FileFault fault)
    : Exception("Cannot save settings to " + PathToUtf8(file) + ": " + std::string(reason)), Fault(fault)
{}
