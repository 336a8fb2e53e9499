/*
 * Turns a picture into PNG bytes in memory and writes byte vectors to disk. EncodePng lays the
 * pixels out as RGBA rows, then WriteImage has libpng compress them, with AppendBytes collecting
 * the output in a vector. WriteFile is independent of the format; both report failure by throwing
 * std::runtime_error.
 */
#include "tools/PngFile.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>

#include "platform/graphics.h"

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A vector has nothing to flush, but a null callback would make libpng use its default, which
// treats the io pointer as a FILE*.
void NoFlush(png_structp) {}

// libpng reports errors by longjmp, so the encoding runs in a function of its
// own that holds nothing with a destructor.
bool WriteImage(png_structp png, png_infop info, std::vector<unsigned char>* out, png_bytepp rows, png_uint_32 width,
                png_uint_32 height)
{
    // Must precede the libpng calls below: an error in any of them jumps back here with a non-zero
    // value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

std::vector<unsigned char> EncodePng(const Picture& p)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("libpng: cannot create a writer");
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> out;
    // RGBA even though every pixel is opaque: it is the form Windows expects of
    // PNG images inside an icon file.
    std::vector<unsigned char> rows(static_cast<std::size_t>(p.width) * 4 * static_cast<std::size_t>(p.height));
    // The buffer is sized from width and height, so pixels must not hold more than width * height
    // entries. In a 2x2 picture, pixel 3 fills bytes 12 to 15.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const TColor c = static_cast<TColor>(p.pixels[i]);
        rows[i * 4 + 0] = ColorRed(c);
        rows[i * 4 + 1] = ColorGreen(c);
        rows[i * 4 + 2] = ColorBlue(c);
        rows[i * 4 + 3] = 0xFF;
    }
    std::vector<png_bytep> rowPointers(static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rowPointers[static_cast<std::size_t>(y)] = rows.data() +
            static_cast<std::size_t>(y) * 4 * static_cast<std::size_t>(p.width);

    const bool written = info &&
        WriteImage(png, info, &out, rowPointers.data(), static_cast<png_uint_32>(p.width),
                   static_cast<png_uint_32>(p.height));
    // Runs before the throw, so both structs are freed on failure too.
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written) throw std::runtime_error("libpng: encoding failed");
    return out;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors in flushing buffered data.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}
