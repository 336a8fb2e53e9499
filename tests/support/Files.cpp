/*
 * Writes and reads whole files in binary mode, so line endings and zero bytes come through
 * unchanged.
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
