/*
 * Converts text between UTF-8 and wide strings and swaps file name extensions. Both converters go
 * one code point at a time: the decoder checks a sequence byte by byte before it passes the value
 * on, and the encoder joins surrogate pairs where wchar_t has 16 bits. The append helpers do no
 * checking of their own, so their callers must first put U+FFFD in place of bad values. Nothing is
 * kept between calls.
 */
#include "platform/sysutils.h"

#include "platform/files.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendWide(std::wstring& out, char32_t cp)
{
    // Beyond the BMP a 16-bit wchar_t needs a surrogate pair: U+1F431 less 0x10000 is 0xF431,
    // whose top bits 0x3D give D83D and low ten bits 0x31 give DC31.
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(cp));
}

// Expects a value up to 0x10FFFF that is no surrogate. U+00E9 takes the two-byte branch and
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp)
{
    auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// An ill-formed sequence is replaced by one U+FFFD per maximal subpart, the
// usual practice of decoders, so a broken byte never swallows the text after it.
std::wstring Utf8ToWide(std::string_view s)
{
    std::wstring out;
    // Enough for any input: no sequence yields more wide units than it has bytes.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or F5 and above can start no sequence, so it is
            // replaced alone.
            AppendWide(out, Replacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < length; ++k, ++j) {
            const auto b = j < s.size() ? static_cast<unsigned char>(s[j]) : 0;
            // Text that ends inside a sequence fails here too, without a read past the end.
            const bool fits = j < s.size() && (k == 1 ? (b >= lo && b <= hi) : IsContinuation(b));
            if (!fits) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        AppendWide(out, ok ? cp : Replacement);
        // After a failure j is still at the byte that did not fit, which is then decoded afresh:
        // E2 82 41 gives one U+FFFD and then "A".
        i = j;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto cp = static_cast<char32_t>(s[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            cp &= 0xFFFF;
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) {
                const auto lo = static_cast<char32_t>(s[i + 1]) & 0xFFFF;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                    ++i;
                    continue;
                }
            }
        }
        // A surrogate still here has no partner, or stands in 32-bit text, where none belongs.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = Replacement;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string ParamStr(int index) { return index == 0 ? ExecutablePath() : ""; }

// As on Windows, the extension is what follows the name's last dot, even when
// that dot is the name's first character (".miaulet" becomes ".ini").
std::string ChangeFileExt(const std::string& fileName, const std::string& ext)
{
#ifdef _WIN32
    constexpr std::string_view delimiters = "\\/:";
#else
    constexpr std::string_view delimiters = "/";
#endif
    const std::size_t lastDelimiter = fileName.find_last_of(delimiters);
    const std::size_t nameStart = lastDelimiter == std::string::npos ? 0 : lastDelimiter + 1;
    // Searched in the name alone, so a directory's dot does not count: "/a.b/c" with ".ini"
    // becomes "/a.b/c.ini". The result is relative to nameStart.
    const std::size_t dot = std::string_view(fileName).substr(nameStart).rfind('.');
    if (dot == std::string_view::npos) return fileName + ext;
    return fileName.substr(0, nameStart + dot) + ext;
}
