#pragma once
// UTF-8 and UTF-16 converted by hand, for builds that carry no ICU (the
// browser's), and the steps every conversion shares: a code point written
// as UTF-8, and one read from UTF-16. Ill-formed input is replaced as ICU
// replaces it: one U+FFFD for each maximal part of a sequence that could
// have begun a character, and one for each unpaired surrogate on the way
// back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvandor {

// Appends code point cp (at most U+10FFFF) as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);
// The code point that begins at text[i], a surrogate pair taken as one;
// an unpaired surrogate is given as it is, for the caller to judge. i
// moves past it.
[[nodiscard]] char32_t NextCodePoint(std::u16string_view text, size_t& i);
[[nodiscard]] constexpr bool IsSurrogate(char32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// Decodes count bytes into out and returns the units written. No unit takes
// less than a byte: out needs room for count.
size_t DecodeUtf8(const uint8_t* bytes, size_t count, char16_t* out);
void AppendUtf16FromUtf8(const uint8_t* bytes, size_t count, std::u16string& out);
// strict: an unpaired surrogate fails the whole conversion (false) instead
// of becoming U+FFFD.
bool AppendUtf8FromUtf16(std::u16string_view text, std::string& out, bool strict = false);

} // namespace kelvandor
