#pragma once
// The system's own file calls: a whole file read or replaced in one piece, and
// where the running program's file is. One half per system, files_posix.cpp and
// files_win32.cpp; the code that uses them stays standard C++.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A file operation that failed; what() is the system's reason (UTF-8), as the
// user may be shown it after the file's name.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; nullopt when there is no such file (nor the folder it would
// be in). Throws FileError when it is there but cannot be read.
std::optional<std::string> ReadFileContents(const std::filesystem::path& file);

// Replaces the file's content as a whole: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over the old one, so that
// the file is always either the old one or the new one, never part of either.
// On POSIX systems the new file keeps the old one's permissions. A symbolic link
// is itself replaced: to write through one, pass the file it names. Throws
// FileError when any of this fails; the file then keeps its old content, and no
// temporary file is left behind.
void ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

// The full path of the running executable (UTF-8); "" when the system cannot tell.
std::string ExecutablePath();
