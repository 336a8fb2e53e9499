#pragma once
// INI files the way Windows' profile functions read them, and the two path
// helpers. Standard C++ only.
#include <filesystem>
#include <string>
#include <string_view>

// Reads the file once when constructed (a missing file reads as empty). Writes
// are collected in memory and reach the disk only through UpdateFile, which
// replaces the file as a whole (temporary file in the same directory, then a
// rename): all of the changes or none, every other byte kept.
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
    Impl* impl_;
};

// Argument 0: the full path of the running executable (UTF-8). Other arguments
// are never used by the program and give "".
std::string ParamStr(int index);
// Replaces the extension after the last dot of the file name, or appends ext when there is none.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);
