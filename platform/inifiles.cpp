#include "platform/inifiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeBom = "\xFF\xFE";
constexpr std::string_view Utf16BeBom = "\xFE\xFF";

// How a file's text is stored, told by its byte order mark as the profile
// functions tell it: a file without one is 8-bit text (read as UTF-8 here).
enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text (after its mark) as UTF-8. False when it is not whole UTF-16: an
// odd byte at the end or a surrogate without its pair, each read as U+FFFD.
bool Utf16ToUtf8(std::string_view bytes, bool bigEndian, std::string& out)
{
    bool whole = bytes.size() % 2 == 0;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
            whole = false;
        } else {
            AppendUtf8(out, u);
        }
    }
    if (!whole && bytes.size() % 2 != 0) AppendUtf8(out, 0xFFFD);
    return whole;
}

// The other way, for text that came from Utf16ToUtf8 or from the program: valid UTF-8.
void AppendUtf16(std::string& out, std::string_view utf8, bool bigEndian)
{
    const auto put = [&](char32_t u) {
        const auto hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = more == 0 ? b : more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
        for (int k = 1; k <= more && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(more) + 1;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
}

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

// The file's bytes for its text.
std::string Encoded(Encoding encoding, std::string text)
{
    switch (encoding) {
    case Encoding::Bytes: break;
    case Encoding::Utf8Bom: text.insert(0, Utf8Bom); break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        const bool bigEndian = encoding == Encoding::Utf16Be;
        std::string bytes(bigEndian ? Utf16BeBom : Utf16LeBom);
        AppendUtf16(bytes, text, bigEndian);
        return bytes;
    }
    }
    return text;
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
    Encoding encoding = Encoding::Bytes;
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

    // The value of the section's key, blanks around it left out; none when
    // the section or the key is missing.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const
    {
        const std::size_t header = findSection(section);
        if (header == lines.size()) return std::nullopt;
        const std::size_t end = sectionEnd(header);
        const std::size_t at = findKey(header, end, key);
        if (at == end) return std::nullopt;
        const std::string& text = lines[at].text;
        const LineInfo info = Classify(text);
        return std::string_view(text).substr(info.valueBegin, info.valueEnd - info.valueBegin);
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
    std::string text;
    if (rest.starts_with(Utf8Bom)) {
        impl_->encoding = Encoding::Utf8Bom;
        rest.remove_prefix(Utf8Bom.size());
    } else if (rest.starts_with(Utf16LeBom) || rest.starts_with(Utf16BeBom)) {
        const bool bigEndian = rest.starts_with(Utf16BeBom);
        impl_->encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
        // What is not whole UTF-16 would not be written back as it was.
        if (!Utf16ToUtf8(rest.substr(2), bigEndian, text) && !impl_->unreadable) {
            impl_->unreadable = true;
            impl_->unreadableReason = "it is not valid UTF-16 text";
        }
        rest = text;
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
    // New lines follow the file's first line ending; a file without one gets
    // the platform's, or Windows' for the UTF-16 text that only Windows makes.
    const bool utf16 = impl_->encoding == Encoding::Utf16Le || impl_->encoding == Encoding::Utf16Be;
    impl_->eol = utf16 ? "\r\n" : PlatformEol;
    if (!impl_->lines.empty() && !impl_->lines.front().eol.empty()) impl_->eol = impl_->lines.front().eol;
}

TIniFile::~TIniFile() = default;

const SystemPath& TIniFile::FileName() const { return impl_->fileName; }

std::optional<std::string> TIniFile::Unreadable() const
{
    if (!impl_->unreadable) return std::nullopt;
    return impl_->unreadableReason;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::optional<std::string_view> valueText = impl_->value(section, key);
    int value = 0;
    return valueText && ParseInt32(Unquoted(*valueText), value) ? value : defaultValue;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const std::optional<std::string_view> valueText = impl_->value(section, key);
    return std::string(valueText ? Unquoted(*valueText) : defaultValue);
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
        std::string title(1, '[');
        title.append(section).push_back(']');
        d.insertLine(d.lines.size(), std::move(title));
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

    std::string text;
    for (const Line& line : d.lines) {
        text += line.text;
        text += line.eol;
    }
    const std::string bytes = Encoded(d.encoding, std::move(text));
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
