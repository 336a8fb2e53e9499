#pragma once
// Whole files as strings of bytes.
#include <filesystem>
#include <string>

// Replaces the file's contents (creating the file, not its folder).
void WriteBytes(const std::filesystem::path& p, const std::string& bytes);
// Every byte of the file; empty when it is missing or cannot be read.
std::string ReadBytes(const std::filesystem::path& p);
