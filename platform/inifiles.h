#pragma once
// INI files the way Windows' profile functions read them. Standard C++ only,
// over the system's file calls in platform/files.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/sysutils.h"

// Reads the file once when constructed: a missing file reads as empty, and so
// does one that cannot be read or is no settings file (a pipe, a device, a file
// larger than 1 MiB), which is then never written. The text is 8-bit, UTF-8
// after its mark, or UTF-16 of either byte order after its mark, and is written
// back so; UTF-16 that is not whole (a lone surrogate, an odd byte) is read as
// far as it goes but never written. Writes are collected in
// memory and reach the disk only through UpdateFile, which replaces the file as
// a whole (temporary file in the same directory, then a rename): all of the
// changes or none, every other byte kept.
class TIniFile {
public:
    explicit TIniFile(SystemPath fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const SystemPath& FileName() const;
    // Why the file is there but was read as empty (and will not be written),
    // or nullopt when it was read (or is not there).
    std::optional<std::string> Unreadable() const;
    // The default when the file, section or key is missing, or the value is not
    // a 32-bit integer (decimal, 0x or $ hexadecimal, optional sign).
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // The value as written, blanks around it and enclosing quotes left out;
    // the default when the file, section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // Throws Exception naming the file and the system's reason; the file then keeps its old content.
    void UpdateFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The error of a save that failed: "Cannot save settings to <file>: <reason>",
// with the file's name in UTF-8, and the kind of failure.
class SaveError : public Exception {
public:
    SaveError(const SystemPath& file, std::string_view reason, FileFault fault = FileFault::Other);
    FileFault Fault;
};
