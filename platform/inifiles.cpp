#include "platform/inifiles.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/sysutils.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

#ifdef _WIN32
constexpr std::string_view PlatformEol = "\r\n";
#else
constexpr std::string_view PlatformEol = "\n";
#endif

std::string PathText(const fs::path& p)
{
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

[[noreturn]] void ThrowSaveError(const fs::path& file, const std::string& reason)
{
    throw Exception("Cannot save settings to " + PathText(file) + ": " + reason);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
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

struct Line {
    std::string text;  // without the line ending
    std::string eol;   // "\r\n", "\n", or "" for a last line without one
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
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    if (b == e) b = e = eq + 1;
    info.valueBegin = b;
    info.valueEnd = e;
    return info;
}

// Outcome of reading the file: its bytes, or whether it is merely missing (which
// reads as empty and may be created) or there but unreadable (also read as empty,
// but then never overwritten, lest its content be lost).
struct ReadResult {
    std::string bytes;
    bool unreadable = false;
    std::string reason;
};

#ifdef _WIN32

std::string SystemReason(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) text = WideToUtf8(std::wstring_view(buffer, n));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE h) { close(); h_ = h; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close()
    {
        if (!valid()) return true;
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE h_;
};

ReadResult ReadWholeFile(const fs::path& file)
{
    ReadResult r;
    Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
            r.unreadable = true;
            r.reason = SystemReason(e);
        }
        return r;
    }
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk, sizeof chunk, &got, nullptr)) {
            r.unreadable = true;
            r.reason = SystemReason(GetLastError());
            r.bytes.clear();
            return r;
        }
        if (got == 0) break;
        r.bytes.append(chunk, got);
    }
    return r;
}

void ReplaceWholeFile(const fs::path& target, std::string_view bytes)
{
    static unsigned counter = 0;
    fs::path temp;
    Handle h(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
        temp = target;
        temp += L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
        h.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.valid()) break;
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) ThrowSaveError(target, SystemReason(e));
    }
    if (!h.valid()) ThrowSaveError(target, SystemReason(ERROR_FILE_EXISTS));

    auto fail = [&](DWORD e) {
        h.close();
        DeleteFileW(temp.c_str());
        ThrowSaveError(target, SystemReason(e));
    };
    while (!bytes.empty()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD put = 0;
        if (!WriteFile(h.get(), bytes.data(), want, &put, nullptr)) fail(GetLastError());
        bytes.remove_prefix(put);
    }
    if (!FlushFileBuffers(h.get())) fail(GetLastError());
    if (!h.close()) fail(GetLastError());
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(GetLastError());
}

#else

std::string SystemReason(int code) { return std::system_category().message(code); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd) { close(); fd_ = fd; }
    int get() const { return fd_; }
    bool close()
    {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

ReadResult ReadWholeFile(const fs::path& file)
{
    ReadResult r;
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOTDIR: some parent is a file; the settings file cannot be there either.
        if (errno != ENOENT && errno != ENOTDIR) {
            r.unreadable = true;
            r.reason = SystemReason(errno);
        }
        return r;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            r.unreadable = true;
            r.reason = SystemReason(errno);
            r.bytes.clear();
            return r;
        }
        if (got == 0) break;
        r.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return r;
}

void ReplaceWholeFile(const fs::path& target, std::string_view bytes)
{
    static unsigned counter = 0;
    fs::path temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = target;
        temp += ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST) ThrowSaveError(target, SystemReason(errno));
    }
    if (fd.get() < 0) ThrowSaveError(target, SystemReason(EEXIST));

    auto fail = [&](int e) {
        fd.close();
        ::unlink(temp.c_str());
        ThrowSaveError(target, SystemReason(e));
    };
    // The replacement keeps the old file's permissions (a user may have made it private).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd.get(), old.st_mode & 07777);
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    if (!fd.close()) fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) (void)::fsync(dirFd.get());
}

#endif

}  // namespace

struct TIniFile::Impl {
    fs::path fileName;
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
        while (i < lines.size() && Classify(lines[i].text).kind != LineKind::Section) ++i;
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
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol});
    }
};

TIniFile::TIniFile(fs::path fileName) : impl_(new Impl)
{
    impl_->fileName = std::move(fileName);
    ReadResult read = ReadWholeFile(impl_->fileName);
    impl_->unreadable = read.unreadable;
    impl_->unreadableReason = std::move(read.reason);

    std::string_view rest = read.bytes;
    if (rest.substr(0, Utf8Bom.size()) == Utf8Bom) {
        impl_->bom = true;
        rest.remove_prefix(Utf8Bom.size());
    }
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            impl_->lines.push_back(Line{std::string(rest), ""});
            break;
        }
        const bool crlf = nl > 0 && rest[nl - 1] == '\r';
        const std::size_t textEnd = crlf ? nl - 1 : nl;
        impl_->lines.push_back(Line{std::string(rest.substr(0, textEnd)), crlf ? "\r\n" : "\n"});
        rest.remove_prefix(nl + 1);
    }
    // New lines follow the file's first line ending; a file without one gets the platform's.
    impl_->eol = PlatformEol;
    if (!impl_->lines.empty() && !impl_->lines.front().eol.empty()) impl_->eol = impl_->lines.front().eol;
}

TIniFile::~TIniFile() { delete impl_; }

const fs::path& TIniFile::FileName() const { return impl_->fileName; }

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::size_t header = impl_->findSection(section);
    if (header == impl_->lines.size()) return defaultValue;
    const std::size_t end = impl_->sectionEnd(header);
    const std::size_t at = impl_->findKey(header, end, key);
    if (at == end) return defaultValue;
    const std::string& text = impl_->lines[at].text;
    const LineInfo info = Classify(text);
    int value = 0;
    return ParseInt32(std::string_view(text).substr(info.valueBegin, info.valueEnd - info.valueBegin), value)
               ? value
               : defaultValue;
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
    if (d.unreadable) ThrowSaveError(d.fileName, d.unreadableReason);

    std::string bytes;
    if (d.bom) bytes += Utf8Bom;
    for (const Line& line : d.lines) {
        bytes += line.text;
        bytes += line.eol;
    }
    // Through a symbolic link (a dotfile kept elsewhere) write to the file it
    // names, so that the link stays a link.
    fs::path target = d.fileName;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = std::move(resolved);
    }
    ReplaceWholeFile(target, bytes);
    d.dirty = false;
}

std::string ParamStr(int index)
{
    if (index != 0) return "";
#ifdef _WIN32
    // GetModuleFileNameW truncates silently; grow until the path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return "";
        if (n < buffer.size()) {
            buffer.resize(n);
            return WideToUtf8(buffer);
        }
        if (buffer.size() >= 0x10000) return "";
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return "";
    // An executable replaced while running (a package upgrade) reads as
    // "<path> (deleted)"; its settings are still those of <path>.
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted) && !fs::exists(exe, ec))
        exe.resize(exe.size() - deleted.size());
    return exe;
#endif
}

// A dot that only starts the name (".bashrc", "..") begins no extension: such a
// name gets ext appended, as std::filesystem also reads it.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
#ifdef _WIN32
    constexpr std::string_view delimiters = "\\/:";
#else
    constexpr std::string_view delimiters = "/";
#endif
    const std::size_t lastDelimiter = fileName.find_last_of(delimiters);
    const std::size_t nameStart = lastDelimiter == std::string::npos ? 0 : lastDelimiter + 1;
    const std::string_view name = std::string_view(fileName).substr(nameStart);
    const std::size_t dot = name.rfind('.');
    const std::size_t firstNonDot = name.find_first_not_of('.');
    if (dot == std::string_view::npos || firstNonDot == std::string_view::npos || firstNonDot > dot)
        return fileName + ext;
    return fileName.substr(0, nameStart + dot) + ext;
}
