#pragma once
// UTF-8 and UTF-16 converted by hand, for builds that carry no ICU (the
// browser's). Ill-formed input is replaced as ICU replaces it: one U+FFFD
// for each maximal part of a sequence that could have begun a character,
// and one for each unpaired surrogate on the way back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvandor {

// Decodes count bytes into out and returns the units written. No unit takes
// less than a byte: out needs room for count.
size_t DecodeUtf8(const uint8_t* bytes, size_t count, char16_t* out);
void AppendUtf16FromUtf8(const uint8_t* bytes, size_t count, std::u16string& out);
// strict: an unpaired surrogate fails the whole conversion (false) instead
// of becoming U+FFFD.
bool AppendUtf8FromUtf16(std::u16string_view text, std::string& out, bool strict = false);

} // namespace kelvandor
