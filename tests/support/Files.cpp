/*
 * Reads and writes whole files in binary mode, so that no line end is translated, and builds
 * UTF-16 bytes.
 */
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>

void WriteBytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16Bytes(std::u16string_view text, bool bigEndian)
{
    std::string bytes;
    // The mark takes the same path as the text: FF FE in little-endian order, FE FF in big-endian.
    for (const char16_t u : u"\uFEFF" + std::u16string(text)) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}
