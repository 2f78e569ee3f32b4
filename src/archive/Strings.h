#pragma once
// Text as the system holds it: UTF-16 in memory, UTF-8 at its edges, and
// the name comparisons the game makes (letters A to Z folded, nothing else).
// The code pages names are stored in are in Encodings.h.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvandor {

[[nodiscard]] std::string ToUtf8(std::u16string_view text);
// Appends text to out as ToUtf8 converts it, with no string of its own, for
// writers of many names.
void AppendUtf8(std::u16string_view text, std::string& out);
[[nodiscard]] std::u16string FromUtf8(std::string_view text);

// Name comparison that folds the letters A to Z only.
[[nodiscard]] bool SameTextAscii(std::u16string_view a, std::u16string_view b);
// The text with A to Z folded to a to z and nothing else changed: names
// that SameTextAscii finds equal have the same folded text.
[[nodiscard]] std::u16string FoldedAscii(std::u16string_view text);
// The text from the last dot to the end, provided no path delimiter
// (backslash, colon, slash) follows that dot; otherwise empty.
[[nodiscard]] std::u16string_view ExtractFileExt(std::u16string_view path);
// The text after the last path delimiter (backslash, colon, slash).
[[nodiscard]] std::u16string_view ExtractFileName(std::u16string_view path);

} // namespace kelvandor
