/*
 * Converts between UTF-8 and UTF-16 in both directions, putting U+FFFD where the input is
 * ill-formed. Decoding runs over raw bytes into room the caller provides, and the string version
 * sizes that room and trims it afterwards. Encoding takes one code point at a time from the UTF-16
 * text, judges lone surrogates, then appends the bytes.
 */
#include "Utf8.h"

namespace kelvandor {

size_t DecodeUtf8(const uint8_t* bytes, size_t count, char16_t* out)
{
    size_t n = 0;
    for (size_t i = 0; i < count;) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out[n++] = static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Well-formed sequences as the Unicode Standard's table 3-7 lists
        // them: the second byte's range depends on the first, which keeps
        // out overlong forms, surrogates and values past U+10FFFF.
        int need = 0;
        uint8_t low = 0x80, high = 0xBF;
        uint32_t value = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            value = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            value = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            // Bytes that begin no sequence: a stray 80 to BF, C0, C1, and F5 to FF.
            out[n++] = u'\uFFFD';
            ++i;
            continue;
        }
        size_t j = i + 1;
        int taken = 0;
        for (; taken < need && j < count; ++taken, ++j) {
            const uint8_t c = bytes[j];
            if (c < low || c > high)
                break;
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
            value = (value << 6) | (c & 0x3F);
            // Only the second byte has a narrowed range; later ones take the full 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        if (taken < need) {
            // The maximal subpart read so far becomes one replacement; the
            // byte that broke it starts afresh.
            out[n++] = u'\uFFFD';
            // j is at least i + 1, so the loop moves on: E3 81 41 gives U+FFFD, then "A".
            i = j;
            continue;
        }
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            value -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (value >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(value);
        }
        i = j;
    }
    return n;
}

void AppendUtf16FromUtf8(const uint8_t* bytes, size_t count, std::u16string& out)
{
    const size_t at = out.size();
    // Grown to the most units the bytes can give, then cut to those written.
    out.resize(at + count);
    out.resize(at + DecodeUtf8(bytes, count, out.data() + at));
}

// Surrogates are not rejected here; they would come out as three bytes, so callers filter them
// first.
void AppendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t NextCodePoint(std::u16string_view text, size_t& i)
{
    // i must be below text.size(); it is not checked.
    const char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c;
}

bool AppendUtf8FromUtf16(std::u16string_view text, std::string& out, bool strict)
{
    for (size_t i = 0; i < text.size();) {
        char32_t c = NextCodePoint(text, i);
        if (IsSurrogate(c)) {
            // What was appended before the failure stays in out.
            if (strict)
                return false;
            c = 0xFFFD;
        }
        AppendUtf8(c, out);
    }
    return true;
}

} // namespace kelvandor
