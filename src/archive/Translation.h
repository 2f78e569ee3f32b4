#pragma once
// Texts a user reads. Each is written in the sources once, in the language
// its first reader speaks (the windows' texts in Japanese, the command
// line's in English), and looked up in the message catalogue only when a
// run has chosen its language; the windows never choose, so they show the
// texts exactly as written, whatever catalogue the system holds.
//
// Texts with values take them as {} (or {0}, {1} where a translation puts
// them in another order); a literal brace is written twice.

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace kelvandor {

// The text in the run's language; the text itself when none was chosen or
// the catalogue has no translation of it.
[[nodiscard]] const char* Tr(const char* text);
// The singular or plural text for n, in the run's language.
[[nodiscard]] const char* TrPlural(const char* one, const char* many, unsigned long n);

// Marks a text for the catalogues that is looked up later, where it is
// used (Tr(text)): a text kept in a table or handed down before it is shown.
[[nodiscard]] constexpr const char* TrLater(const char* text)
{
    return text;
}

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

enum class MessageLanguage { English, Japanese };

// The language the locale's messages ask for: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides (null for unset),
// and a value starting "ja" means Japanese; anything else, English.
[[nodiscard]] MessageLanguage MessageLanguageOf(const char* lcAll, const char* lcMessages, const char* lang);

// The character set the locale's terminal shows, as an iconv name: of the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty, the part
// between its dot and any "@" ("EUC-JP" of "ja_JP.EUC-JP", "SJIS" of
// "ja_JP.SJIS"). Empty for UTF-8 and for a locale that names no character
// set ("C", "ja_JP"), whose output stays UTF-8. Read from the name, as the
// language is: the locale itself need not be installed.
[[nodiscard]] std::string LocaleCharset(const char* lcAll, const char* lcCtype, const char* lang);

// The catalogue folder's name for the language: "en" or "ja".
[[nodiscard]] const char* CatalogueName(MessageLanguage language);

// From now on Tr answers in language, from the catalogues under folder
// (folder/<name>/LC_MESSAGES/kelvandor.mo), and the system's error texts
// follow it where the system has them translated. Called once, before any
// text is looked up, by a program that speaks its user's language; false
// (texts stay as written) when the process cannot switch its messages.
bool UseMessageLanguage(MessageLanguage language, const std::filesystem::path& folder);

} // namespace kelvandor
