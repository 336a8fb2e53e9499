// miaulet_sheet: writes the picture of all sprites, or the program's icon files.
//
//   miaulet_sheet sheet OUT.png   the 32 sprites in index order, 8 a row, at zoom 4
//   miaulet_sheet icons OUTDIR    icon-N.png for N = 16, 20, 22, 24, 32, 40, 48 and 64,
//                                 and miaulet.ico holding those but 22
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sprites/IconImage.h"
#include "sprites/SpriteTable.h"
#include "tools/PngFile.h"

namespace {

constexpr std::uint32_t Black = 0x000000;
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Gap = 0xC0C0C0;

Picture SpriteSheet()
{
    constexpr int Columns = 8;
    constexpr int Rows = SpriteCount / Columns;
    constexpr int Zoom = 4;
    constexpr int GapWidth = 2;
    const int cell = SpriteTable[0].width * Zoom;
    Picture p;
    p.width = Columns * cell + (Columns + 1) * GapWidth;
    p.height = Rows * cell + (Rows + 1) * GapWidth;
    p.pixels.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), Gap);
    for (int i = 0; i < SpriteCount; ++i) {
        const SpriteDef& s = SpriteTable[static_cast<std::size_t>(i)];
        const int left = GapWidth + (i % Columns) * (cell + GapWidth);
        const int top = GapWidth + (i / Columns) * (cell + GapWidth);
        for (int y = 0; y < s.height * Zoom; ++y)
            for (int x = 0; x < s.width * Zoom; ++x) {
                const bool set = s.IsSet(x / Zoom, y / Zoom);
                p.pixels[static_cast<std::size_t>((top + y) * p.width + left + x)] = set ? Black : White;
            }
    }
    return p;
}

Picture IconPicture(int size)
{
    const auto icon = MakeIconImage(size);
    Picture p;
    p.width = icon->Width();
    p.height = icon->Height();
    const std::uint32_t* bits = icon->Bits();
    p.pixels.assign(bits, bits + static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    return p;
}

void Put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// An icon file is a 6-byte header (0, type 1 = icon, image count), one 16-byte
// directory entry per image (width, height, palette size, 0, planes, bits per
// pixel, byte count, file offset; little-endian) and then the images; since
// Windows Vista an image may be a whole PNG file.
std::vector<unsigned char> IconFile(const std::vector<std::pair<int, std::vector<unsigned char>>>& pngs)
{
    std::vector<unsigned char> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(pngs.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pngs.size());
    for (const auto& [size, png] : pngs) {
        out.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size));
        out.push_back(static_cast<unsigned char>(size >= 256 ? 0 : size));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<std::uint32_t>(png.size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& entry : pngs)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

void WriteIcons(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    std::vector<std::pair<int, std::vector<unsigned char>>> pngs;
    // 22 is a Linux panel's size; Windows asks for none between 20 and 24.
    for (int size : {16, 20, 22, 24, 32, 40, 48, 64}) {
        std::vector<unsigned char> png = EncodePng(IconPicture(size));
        WriteFile(dir + "/icon-" + std::to_string(size) + ".png", png);
        if (size != 22) pngs.emplace_back(size, std::move(png));
    }
    WriteFile(dir + "/miaulet.ico", IconFile(pngs));
}

int Usage()
{
    std::fputs("usage: miaulet_sheet sheet OUT.png\n"
               "       miaulet_sheet icons OUTDIR\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return Usage();
    const std::string job = argv[1];
    try {
        if (job == "sheet")
            WriteFile(argv[2], EncodePng(SpriteSheet()));
        else if (job == "icons")
            WriteIcons(argv[2]);
        else
            return Usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "miaulet_sheet: %s\n", e.what());
        return 1;
    }
    return 0;
}
