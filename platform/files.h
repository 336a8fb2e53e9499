#pragma once
// The system's own file calls: a whole file read or replaced in one piece, and
// where the running program's file is. One half per system, files_posix.cpp and
// files_win32.cpp; the code that uses them stays standard C++.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A path as this system's file calls take it: UTF-16 on Windows, the name's
// bytes (UTF-8 as the program makes them) elsewhere. Separators are the
// system's; the portable code only joins names to a folder and cuts off the
// last one.
#ifdef _WIN32
using SystemPath = std::wstring;
inline constexpr wchar_t PathSeparator = L'\\';
#else
using SystemPath = std::string;
inline constexpr char PathSeparator = '/';
#endif

SystemPath PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const SystemPath& path);
// The folder part of a path: everything before its last separator ("" for a bare name).
SystemPath FolderOf(const SystemPath& path);
// The last name in a path.
SystemPath NameOf(const SystemPath& path);

// A settings file is a few dozen bytes: anything past this is not one, and is
// neither read nor written.
inline constexpr std::size_t MaxFileBytes = std::size_t{1} << 20;

// The kinds of failure a caller decides by.
enum class FileFault {
    Other,
    // The system refused access: the file or its folder is not the user's to write.
    Denied,
    // Another program holds the file for a moment (a sharing or lock violation).
    Busy,
};

// A file operation that failed; what() is the reason (UTF-8), as the user may be
// shown it after the file's name: the system's own text, or "it is not a
// regular file", "it is larger than 1 MiB", "it is read-only".
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& reason, FileFault fault = FileFault::Other)
        : std::runtime_error(reason), fault_(fault)
    {}
    FileFault Fault() const { return fault_; }

private:
    FileFault fault_;
};

// The reasons the systems have no text of their own for.
[[noreturn]] inline void FailNotRegular() { throw FileError("it is not a regular file"); }
[[noreturn]] inline void FailTooLarge() { throw FileError("it is larger than 1 MiB"); }
[[noreturn]] inline void FailReadOnly() { throw FileError("it is read-only"); }

// The bytes of a regular file of at most MaxFileBytes; nullopt when there is no
// such file (nor the folder it would be in, nor the file a symbolic link names).
// Never waits: a pipe, a device or a socket is not read from. Throws FileError
// when something else is there, or the file is larger, or cannot be read.
std::optional<std::string> ReadFileContents(const SystemPath& file);

// Replaces the file's content as a whole: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the old one, so that
// the file is always either the old one or the new one, never part of either.
// Through a symbolic link, dangling or not, the file it names is written and the
// link stays. On POSIX systems a place that another user could have chosen is
// refused: a link that another user (but root) made, or a link or the file in a
// folder that another user owns or that its group (but the user's own) or
// everyone may write, unless the folder is sticky; on Windows a link that
// another user made (but an administrator or the system). The new file keeps what the old one had besides its bytes: on
// POSIX systems permissions and owner, on Windows attributes and security. A
// read-only file, or anything but a regular file, is not replaced. Temporary
// files that an earlier, interrupted save left beside the file are removed
// (never one that a running save still writes). Throws FileError when any step
// fails, and leaves no temporary file of its own; the file then keeps its old
// content, but for a failing flush of the folder after the rename, when the new
// content is in place but may not be on disk yet. On Windows a refused
// replacement is retried (RetrySave), paths pass MAX_PATH, and a replacement
// the system stopped halfway keeps the new copy (AfterHalfwayReplace).
void ReplaceFileContents(const SystemPath& file, std::string_view bytes);

// An antivirus scan, a sync client or the indexer may hold the file for a
// moment: a replacement refused for access or sharing is tried again, up to
// SaveRetries more times, SaveRetryDelayMs apart. Whether the attempt after
// `failedAttempts` failures (the last with `fault`) is made:
inline constexpr int SaveRetries = 5;
inline constexpr int SaveRetryDelayMs = 100;
constexpr bool RetrySave(FileFault fault, int failedAttempts)
{
    return (fault == FileFault::Denied || fault == FileFault::Busy) && failedAttempts <= SaveRetries;
}

// A replacement the system stopped halfway leaves the new content whole under
// its temporary name, and the old file at the file's name or gone from it.
// `fileAtItsName`: a file stands at the name; `movedIntoPlace`: the name was free
// and the temporary file has been renamed to it. The temporary file is removed
// only when a whole file stands at the name; otherwise it is the one complete
// new copy, and stays where the error says.
enum class HalfwayOutcome { Saved, OldFileKept, NewCopyKeptAside };
constexpr HalfwayOutcome AfterHalfwayReplace(bool fileAtItsName, bool movedIntoPlace)
{
    if (fileAtItsName) return HalfwayOutcome::OldFileKept;
    return movedIntoPlace ? HalfwayOutcome::Saved : HalfwayOutcome::NewCopyKeptAside;
}

// Makes the folder, and any folder above it, where missing (on POSIX systems
// writable by the user alone). Throws FileError.
void CreateFolders(const SystemPath& folder);

// The full path of the running executable (UTF-8); "" when the system cannot tell.
std::string ExecutablePath();

#ifdef _WIN32
// What Windows tells about the places a settings file may be kept.

// The user's roaming application data folder (FOLDERID_RoamingAppData); "" when the system names none.
SystemPath RoamingAppDataFolder();
// Whether anything stands at the path (a file, a folder, or something that cannot be looked at).
bool Exists(const SystemPath& path);
// Whether a new file can be made in the folder: one is made and at once removed.
bool FolderTakesNewFiles(const SystemPath& folder);
// Whether the file is there and writing to it is refused. A file with the
// read-only attribute does not count: a save reports it as it is.
bool WriteRefused(const SystemPath& file);
#endif
