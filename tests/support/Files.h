#pragma once
// Whole files as strings of bytes.
#include <filesystem>
#include <string>
#include <string_view>

// Replaces the file's contents (creating the file, not its folder).
void WriteBytes(const std::filesystem::path& p, const std::string& bytes);
// Every byte of the file; empty when it is missing or cannot be read.
std::string ReadBytes(const std::filesystem::path& p);
// The text as a file of UTF-16 in one byte order, with its byte order mark
// (as Notepad's "Unicode" and PowerShell 5's ">" write it).
std::string Utf16Bytes(std::u16string_view text, bool bigEndian);
