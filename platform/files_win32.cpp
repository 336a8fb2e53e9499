// The file calls on Windows.
#include "platform/files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: the shell's known folders, and the owner of a file.
#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sysutils.h"

namespace {

std::string SystemReason(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) text = WideToUtf8(std::wstring_view(buffer, n));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

FileFault FaultOf(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED: return FileFault::Denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // ReplaceFileW: the old file is open without FILE_SHARE_DELETE; both files keep their names.
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return FileFault::Busy;
    default: return FileFault::Other;
    }
}

[[noreturn]] void Fail(DWORD code) { throw FileError(SystemReason(code), FaultOf(code)); }

bool NotThere(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool StartsWith(const std::wstring& s, std::wstring_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

constexpr std::wstring_view ExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view ExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view DevicePrefix = L"\\\\.\\";

std::wstring FullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return L"";
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

// The path as the file calls take it past MAX_PATH: the full path behind
// "\\?\", which the system passes on as it is. A settings file's path near 260
// characters gives a temporary file's path beyond them. Devices ("\\.\NUL") and
// paths that have no full form stay as they are.
std::wstring Extended(const std::wstring& path)
{
    if (path.empty() || StartsWith(path, ExtendedPrefix) || StartsWith(path, DevicePrefix)) return path;
    const std::wstring full = FullPath(path);
    if (StartsWith(full, ExtendedPrefix) || StartsWith(full, DevicePrefix)) return full;
    if (StartsWith(full, L"\\\\")) return std::wstring(ExtendedUncPrefix) + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return std::wstring(ExtendedPrefix) + full;
    return path;
}

// How a path is shown to the user: without the prefix that extends it.
std::wstring Shown(const std::wstring& path)
{
    if (StartsWith(path, ExtendedUncPrefix)) return L"\\\\" + path.substr(ExtendedUncPrefix.size());
    if (StartsWith(path, ExtendedPrefix)) return path.substr(ExtendedPrefix.size());
    return path;
}

// Where the root of an extended path ends: after "\\?\C:\" or "\\?\UNC\server\share\".
std::size_t RootEnd(const std::wstring& path)
{
    std::size_t at = ExtendedPrefix.size();
    if (StartsWith(path, ExtendedUncPrefix)) {
        at = path.find(L'\\', ExtendedUncPrefix.size());
        if (at == std::wstring::npos) return path.size();
        ++at;
    }
    const std::size_t slash = path.find(L'\\', at);
    return slash == std::wstring::npos ? path.size() : slash + 1;
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE h)
    {
        close();
        h_ = h;
    }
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

// What stands at a path; nullopt when nothing does.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> AttributesOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return data;
    const DWORD e = GetLastError();
    if (NotThere(e)) return std::nullopt;
    Fail(e);
}

std::uint64_t SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// A folder or a device (a reserved name such as NUL) is not a settings file.
void CheckKind(const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FailNotRegular();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) FailNotRegular();
    if (SizeOf(data) > MaxFileBytes) FailTooLarge();
}

// Whether the user made the link, or the system or an administrator did: what
// another user could have planted is not followed.
bool MadeByUserOrSystem(const std::wstring& link)
{
    Handle h(CreateFileW(link.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) Fail(GetLastError());
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD e = GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &sd);
    if (e != ERROR_SUCCESS) Fail(e);
    bool trusted = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    HANDLE token = nullptr;
    if (!trusted && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buffer(size, '\0');
        if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
            trusted = EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid) != 0;
        CloseHandle(token);
    }
    LocalFree(sd);
    return trusted;
}

// The file a symbolic link names, where the link and that file exist: a
// replacement through the link then goes to that file, and the link stays. A
// link that another user made is refused.
std::wstring FinalTarget(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    if (!MadeByUserOrSystem(path)) throw FileError("it is a link that another user made");
    Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) Fail(GetLastError());
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) Fail(GetLastError());
        if (n < final.size()) {
            final.resize(n);
            return final;
        }
        final.resize(n + 1);
    }
}

std::size_t NameStart(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// Temporary files are named "<file name>.~<process>-<number>.tmp", the file
// name cut short where the whole would pass the 255 UTF-16 units Windows' file
// systems allow in a name. The same stem finds the ones an interrupted save left.
constexpr std::size_t NameMax = 255;
constexpr std::size_t TempSuffixMax = 10 + 1 + 10 + 4;  // process, '-', number, ".tmp"

std::wstring TempStem(const std::wstring& name)
{
    std::size_t keep = std::min(name.size(), NameMax - TempSuffixMax - 2);
    // Never half a surrogate pair.
    if (keep < name.size() && keep > 1 && name[keep] >= 0xDC00 && name[keep] <= 0xDFFF) --keep;
    return name.substr(0, keep) + L".~";
}

bool AllDigits(std::wstring_view s)
{
    if (s.empty()) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// The process that made a temporary file, from its name; nullopt when it is no name of ours.
std::optional<DWORD> TempWriter(std::wstring_view name, std::wstring_view stem)
{
    if (name.size() < stem.size() + 4 || name.substr(0, stem.size()) != stem || name.substr(name.size() - 4) != L".tmp")
        return std::nullopt;
    const std::wstring_view middle = name.substr(stem.size(), name.size() - stem.size() - 4);
    const std::size_t dash = middle.find(L'-');
    if (dash == std::wstring_view::npos || !AllDigits(middle.substr(0, dash)) || !AllDigits(middle.substr(dash + 1)) ||
        dash > 10)
        return std::nullopt;
    const unsigned long long pid = std::stoull(std::wstring(middle.substr(0, dash)));
    if (pid > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(pid);
}

// Whether the process that made a file at `made` may still be writing it: one
// of that number runs and was started before the file was made. A number that
// came free and went to a newer process does not count.
bool MayStillWrite(DWORD pid, const FILETIME& made)
{
    if (pid == GetCurrentProcessId()) return true;
    const HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    // A process that is not ours to look at is still a process.
    if (!opened) return GetLastError() == ERROR_ACCESS_DENIED;
    const Handle process(opened);
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;
    FILETIME started{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &started, &ended, &kernel, &user)) return true;
    return CompareFileTime(&started, &made) <= 0;
}

void RemoveLeftovers(const std::wstring& folder, const std::wstring& stem)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + stem + L"*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const std::optional<DWORD> writer = TempWriter(found.cFileName, stem);
        // A file that another save still writes is open without sharing, and cannot be removed anyway.
        if (writer && !MayStillWrite(*writer, found.ftCreationTime)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// One attempt at ReplaceFileContents, on an extended path.
void ReplaceOnce(const std::wstring& file, std::string_view bytes)
{
    const std::wstring target = FinalTarget(file);
    const std::wstring folder = target.substr(0, NameStart(target));
    const std::wstring name = target.substr(NameStart(target));

    const std::optional<WIN32_FILE_ATTRIBUTE_DATA> old = AttributesOf(target);
    // What the replacement takes over besides security and times, which ReplaceFileW keeps.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (old) {
        CheckKind(*old);
        // As Windows' own profile functions, a read-only file is not written.
        if (old->dwFileAttributes & FILE_ATTRIBUTE_READONLY) FailReadOnly();
        const DWORD kept = old->dwFileAttributes &
            (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (kept != 0) attributes = kept;
        // Opened as ReplaceFileW opens it: a program that holds the file
        // without sharing its removal refuses the save here, before any file is made.
        const HANDLE probe = CreateFileW(target.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) Fail(GetLastError());
        CloseHandle(probe);
    }

    const std::wstring stem = TempStem(name);
    RemoveLeftovers(folder, stem);

    static std::atomic<unsigned> counter = 0;
    std::wstring temp;
    Handle h;
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
        temp = folder + stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
        // Not shared: while it is open, no one else can open or remove it.
        h.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
        if (h.valid()) break;
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) Fail(e);
    }
    if (!h.valid()) Fail(ERROR_FILE_EXISTS);

    auto fail = [&](DWORD e) {
        h.close();
        DeleteFileW(temp.c_str());
        Fail(e);
    };
    while (!bytes.empty()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD put = 0;
        if (!WriteFile(h.get(), bytes.data(), want, &put, nullptr)) fail(GetLastError());
        bytes.remove_prefix(put);
    }
    if (!FlushFileBuffers(h.get())) fail(GetLastError());
    if (!h.close()) fail(GetLastError());
    if (!old) {
        if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            fail(GetLastError());
        return;
    }
    // ReplaceFileW keeps the old file's security, creation time and streams.
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) return;
    const DWORD e = GetLastError();
    if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT || e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // Stopped halfway: the old file may be gone from its name, while the
        // new one is whole under its temporary name.
        const bool fileAtItsName = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool moved = !fileAtItsName && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        switch (AfterHalfwayReplace(fileAtItsName, moved)) {
        case HalfwayOutcome::Saved: return;
        case HalfwayOutcome::NewCopyKeptAside:
            throw FileError(SystemReason(e) + "; the new settings are in " + WideToUtf8(Shown(temp)));
        case HalfwayOutcome::OldFileKept: break;
        }
    }
    DeleteFileW(temp.c_str());
    Fail(e);
}

// Makes the folder and any missing one above it, down from the root of the extended path.
void CreateFoldersBelow(const std::wstring& folder, std::size_t root)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
        Fail(ERROR_DIRECTORY);
    }
    // A drive or share that is not there: the file calls after this one say so.
    if (folder.size() <= root) return;
    const std::size_t slash = folder.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash >= root) CreateFoldersBelow(folder.substr(0, slash), root);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) Fail(GetLastError());
}

}  // namespace

SystemPath PathFromUtf8(std::string_view utf8) { return Utf8ToWide(utf8); }

std::string PathToUtf8(const SystemPath& path) { return WideToUtf8(path); }

SystemPath FolderOf(const SystemPath& path)
{
    const std::size_t start = NameStart(path);
    return start == 0 ? SystemPath() : path.substr(0, start - 1);
}

SystemPath NameOf(const SystemPath& path) { return path.substr(NameStart(path)); }

std::optional<std::string> ReadFileContents(const SystemPath& path)
{
    const std::wstring file = Extended(path);
    const std::optional<WIN32_FILE_ATTRIBUTE_DATA> data = AttributesOf(file);
    if (!data) return std::nullopt;
    CheckKind(*data);
    Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD e = GetLastError();
        if (NotThere(e)) return std::nullopt;
        Fail(e);
    }
    // Whatever took its place since: a pipe or a device is never read from.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) FailNotRegular();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) Fail(GetLastError());
    if (static_cast<std::uint64_t>(size.QuadPart) > MaxFileBytes) FailTooLarge();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk, sizeof chunk, &got, nullptr)) Fail(GetLastError());
        if (got == 0) break;
        // It may have grown since.
        if (bytes.size() + got > MaxFileBytes) FailTooLarge();
        bytes.append(chunk, got);
    }
    return bytes;
}

void ReplaceFileContents(const SystemPath& file, std::string_view bytes)
{
    const std::wstring path = Extended(file);
    for (int failed = 0;;) {
        try {
            ReplaceOnce(path, bytes);
            return;
        } catch (const FileError& e) {
            if (!RetrySave(e.Fault(), ++failed)) throw;
        }
        Sleep(SaveRetryDelayMs);
    }
}

void CreateFolders(const SystemPath& folder)
{
    if (folder.empty()) return;
    std::wstring path = Extended(folder);
    const std::size_t root = RootEnd(path);
    while (path.size() > root && path.back() == L'\\')
        path.pop_back();
    CreateFoldersBelow(path, root);
}

std::string ExecutablePath()
{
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
}

SystemPath RoamingAppDataFolder()
{
    // FOLDERID_RoamingAppData, spelled out so that no GUID library is needed.
    static constexpr GUID RoamingAppData = {
        0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(RoamingAppData, 0, nullptr, &path);
    std::wstring folder;
    if (SUCCEEDED(hr) && path != nullptr) folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool Exists(const SystemPath& path)
{
    if (GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return !NotThere(GetLastError());
}

bool FolderTakesNewFiles(const SystemPath& folder)
{
    static std::atomic<unsigned> counter = 0;
    std::wstring probe = Extended(folder.empty() ? L"." : folder);
    if (probe.back() != L'\\') probe += L'\\';
    probe += L"miaulet-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".probe";
    // Gone when closed, and with the process if it dies first.
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    }
    CloseHandle(h);
    return true;
}

bool WriteRefused(const SystemPath& file)
{
    const std::wstring path = Extended(file);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
    // The access a replacement needs, asked for and given back unused.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(h);
    return false;
}
