#pragma once
// Texts a user reads. Each is written in the sources once, in the language
// its first reader speaks (the windows' texts in Japanese, the command
// line's in English), and looked up in the message catalogue only when a
// run has chosen its language; the windows never choose, so they show the
// texts exactly as written.
//
// Texts with values take them as {} (or {0}, {1} where a translation puts
// them in another order); a literal brace is written twice.

#include <fmt/format.h>

#include <string>

namespace kelvandor {

// The text in the run's language; the text itself when none was chosen or
// the catalogue has no translation of it.
[[nodiscard]] const char* Tr(const char* text);
// The singular or plural text for n, in the run's language.
[[nodiscard]] const char* TrPlural(const char* one, const char* many, unsigned long n);

template <class... Args>
[[nodiscard]] std::string TrFormat(const char* text, const Args&... args)
{
    return fmt::format(fmt::runtime(Tr(text)), args...);
}

template <class... Args>
[[nodiscard]] std::string TrPluralFormat(const char* one, const char* many, unsigned long n, const Args&... args)
{
    return fmt::format(fmt::runtime(TrPlural(one, many, n)), args...);
}

} // namespace kelvandor
