#pragma once
// INI files the way Windows' profile functions read them. Standard C++ only.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sysutils.h"

// Reads the file once when constructed: a missing file reads as empty, and so
// does one that cannot be read or is no settings file (a pipe, a device, a file
// larger than 1 MiB), which is then never written. Writes are collected in
// memory and reach the disk only through UpdateFile, which replaces the file as
// a whole (temporary file in the same directory, then a rename): all of the
// changes or none, every other byte kept.
class TIniFile {
public:
    explicit TIniFile(std::filesystem::path fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::filesystem::path& FileName() const;
    // The default when the file, section or key is missing, or the value is not
    // a 32-bit integer (decimal, 0x or $ hexadecimal, optional sign).
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // Throws Exception naming the file and the system's reason; the file then keeps its old content.
    void UpdateFile();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The error of a save that failed: "Cannot save settings to <file>: <reason>",
// with the file's name in UTF-8.
Exception SaveError(const std::filesystem::path& file, std::string_view reason);
