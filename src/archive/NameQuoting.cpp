/*
 * Turns UTF-16 names into UTF-8 text for lines, messages and windows, and reads the line form
 * back. NameNeedsQuoting decides between the bare and the quoted form; QuotedName escapes byte by
 * byte over the UTF-8, and UnquotedName gathers bytes the same way before it converts them. The
 * two must stay in step: whatever one writes, the other has to read as the same name. VisibleName
 * stands apart, since its replacements cannot be turned back.
 */
#include "NameQuoting.h"

#include "Strings.h"
#include "Utf8.h"

namespace kelvandor {

namespace {

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The letter of the escapes that C and the shell share, or 0 for none.
char LetterEscape(unsigned char c)
{
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
    }
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether bytes are well-formed UTF-8, which FromUtf8 would otherwise
// quietly mend.
bool IsUtf8(std::string_view bytes)
{
    // Mending changes the text, so only well-formed bytes survive the round trip unchanged.
    return ToUtf8(FromUtf8(bytes)) == bytes;
}

} // namespace

bool NameNeedsQuoting(std::u16string_view name)
{
    // Left bare, such a name would be taken by UnquotedName for the quoted form.
    if (name.starts_with(u"$'"))
        return true;
    for (const char16_t c : name)
        if (IsControl(c))
            return true;
    return false;
}

std::string QuotedName(std::u16string_view name)
{
    const std::string utf8 = ToUtf8(name);
    if (!NameNeedsQuoting(name))
        return utf8;
    static constexpr char Octal[] = "01234567";
    std::string out = "$'";
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (const char letter = LetterEscape(c); letter != 0) {
            out += '\\';
            // ESC (1B) becomes \033, and U+0085, the bytes C2 85, becomes \302\205. There are
            // always three digits, so a digit that follows in the name is not read as part of the
            // escape. After C2, a byte from A0 up is a printable character and stays as it is.
            out += letter;
        } else if (c < 0x20 || c == 0x7F || (c == 0xC2 && i + 1 < utf8.size() &&
                                             static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)) {
            // A C1 control is the two bytes C2 80 to C2 9F: both are escaped.
            const size_t bytes = c == 0xC2 ? 2 : 1;
            for (size_t k = 0; k < bytes; ++k, ++i) {
                const auto b = static_cast<unsigned char>(utf8[i]);
                out += '\\';
                out += Octal[b >> 6];
                out += Octal[(b >> 3) & 7];
                out += Octal[b & 7];
            }
            // The inner loop has already stepped past the last escaped byte, and the outer loop
            // steps once more.
            --i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '\'';
    return out;
}

std::string NameInMessage(std::u16string_view name)
{
    return NameNeedsQuoting(name) ? QuotedName(name) : "\"" + ToUtf8(name) + "\"";
}

std::string TextInMessage(std::string_view text)
{
    return NameInMessage(FromUtf8(text));
}

std::string QuotedText(std::string_view text)
{
    return QuotedName(FromUtf8(text));
}

std::string VisibleName(std::u16string_view name)
{
    std::string out;
    out.reserve(name.size());
    size_t plain = 0; // where the run of characters shown as they are starts
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (!IsControl(c))
            continue;
        // Characters between controls are converted as a whole run, which keeps surrogate pairs
        // together.
        AppendUtf8(name.substr(plain, i - plain), out);
        // A tab (09) becomes U+2409.
        if (c < 0x20)
            AppendUtf8(char32_t{0x2400} + c, out);
        else if (c == 0x7F)
            AppendUtf8(char32_t{0x2421}, out);
        else
            AppendUtf8(char32_t{0xFFFD}, out);
        plain = i + 1;
    }
    AppendUtf8(name.substr(plain), out);
    return out;
}

std::optional<std::u16string> UnquotedName(std::string_view text)
{
    if (!text.starts_with("$'"))
        return FromUtf8(text);
    std::string bytes;
    size_t i = 2;
    for (;;) {
        if (i >= text.size())
            return std::nullopt; // no closing quote
        const char c = text[i++];
        if (c == '\'')
            break;
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (i >= text.size())
            return std::nullopt;
        const char e = text[i++];
        switch (e) {
        case '\\': case '\'': case '"': case '?': bytes += e; break;
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'e': case 'E': bytes += '\x1B'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // At most two digits are taken: \x414 is the byte 41 and then a plain 4.
            for (; digits < 2 && i < text.size() && HexValue(text[i]) >= 0; ++digits, ++i)
                value = value * 16 + HexValue(text[i]);
            if (digits == 0)
                return std::nullopt;
            bytes += static_cast<char>(value);
            break;
        }
        case 'u': case 'U': {
            uint32_t value = 0;
            int digits = 0;
            for (const int most = e == 'u' ? 4 : 8; digits < most && i < text.size() && HexValue(text[i]) >= 0;
                 ++digits, ++i)
                value = value * 16 + static_cast<uint32_t>(HexValue(text[i]));
            if (digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return std::nullopt;
            // Unlike \x and octal escapes, which add one raw byte, this adds the whole UTF-8
            // sequence of a code point.
            AppendUtf8(value, bytes);
            break;
        }
        default:
            if (!IsOctal(e))
                return std::nullopt; // an escape the writer never makes, and no character
            {
                int value = e - '0';
                for (int digits = 1; digits < 3 && i < text.size() && IsOctal(text[i]); ++digits, ++i)
                    value = value * 8 + (text[i] - '0');
                // Three octal digits can reach 511; the mask keeps the low byte, so \777 gives FF.
                bytes += static_cast<char>(value & 0xFF);
            }
        }
    }
    // Checked only once all bytes are in, because one character may be spread over several
    // escapes, as in \302\205. Text after the closing quote fails here as well.
    if (i != text.size() || !IsUtf8(bytes))
        return std::nullopt;
    return FromUtf8(bytes);
}

} // namespace kelvandor
