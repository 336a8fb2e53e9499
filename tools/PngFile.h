#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An opaque RGB picture, row-major, 0x00BBGGRR pixels as in TBitmap.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Encodes the picture as an 8-bit RGBA PNG (fully opaque). Throws
// std::runtime_error when libpng fails.
std::vector<unsigned char> EncodePng(const Picture& p);

// Writes bytes to path; throws std::runtime_error when that fails.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
