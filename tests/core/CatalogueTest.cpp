// The message catalogues: each text of one language has its translation in
// the other, and every translation takes the values its text is given, so a
// wrong entry fails here instead of throwing in a user's run. Whether the
// sources' texts are all in the catalogues is checked by check-catalogues.sh.

#include "archive/Strings.h"
#include "archive/Translation.h"

#include <fmt/args.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvandor;

namespace {

// One message of a .po file with its texts already unescaped. Translations has one element for
// each msgstr line, so a message with plural forms can have several, and Line is where its msgid
// stands, for use in failure messages.
struct CatalogueEntry {
    std::string Id;
    std::string IdPlural; // empty for a text without plural forms
    std::vector<std::string> Translations;
    bool Fuzzy = false;
    int Line = 0;
};

// Takes a string with its surrounding quotes and leaves them out by running from the second
// character to the last but one. After a backslash, n and t become a newline and a tab and any
// other character stands for itself, which covers an escaped quote and an escaped backslash.
std::string Unescaped(std::string_view quoted)
{
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            text += quoted[i];
            continue;
        }
        switch (quoted[++i]) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        default: text += quoted[i]; break;
        }
    }
    return text;
}

// The entries of a .po file, its header and obsolete entries left out.
std::vector<CatalogueEntry> ReadCatalogue(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<CatalogueEntry> entries;
    // The text that a following line of just a quoted string continues. It points into the last
    // element of entries, and push_back may move the elements, so it must be set again after each
    // one, as is done below.
    std::string* field = nullptr;
    bool fuzzy = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // The flags stand before the msgid they belong to, so they are kept until that line comes
        // and cleared once the entry has taken them.
        if (line.starts_with("#,")) {
            fuzzy = line.find("fuzzy") != std::string::npos;
        } else if (line.starts_with("msgid ")) {
            entries.push_back({.Id = Unescaped(line.substr(6)), .Fuzzy = fuzzy, .Line = number});
            field = &entries.back().Id;
            fuzzy = false;
        } else if (line.starts_with("msgid_plural ")) {
            // 13 is the length of the keyword and its space; the 6 used for msgid is the same.
            entries.back().IdPlural = Unescaped(line.substr(13));
            field = &entries.back().IdPlural;
        } else if (line.starts_with("msgstr")) {
            // The text is found by its opening quote because the keyword varies in length: msgstr,
            // or msgstr[0] and so on for plural forms.
            const size_t quote = line.find('"');
            field = &entries.back().Translations.emplace_back(Unescaped(line.substr(quote)));
        } else if (line.starts_with("\"") && field != nullptr) {
            *field += Unescaped(line);
        } else {
            // Blank lines and comments end the current text. Obsolete entries are comments
            // beginning with #~, so they come here as well and never become entries.
            field = nullptr;
        }
    }
    // The header is the entry with an empty msgid. It can't be dropped while reading, because a
    // long msgid also begins with an empty string and gets its text from the lines after it.
    std::erase_if(entries, [](const CatalogueEntry& e) { return e.Id.empty(); });
    return entries;
}

std::vector<CatalogueEntry> Catalogue(const char* language)
{
    return ReadCatalogue(std::filesystem::path(KELVANDOR_PO_DIR) / (std::string(language) + ".po"));
}

// Kana, the CJK ideographs and punctuation, and full-width forms: what
// makes a text Japanese here (Hangul in an example is not).
bool HasJapanese(std::string_view text)
{
    // Decoded to UTF-16 first, since the ranges are given as code units. They do not overlap the
    // surrogates, so characters beyond U+FFFF do not count as Japanese.
    const std::u16string wide = FromUtf8(text);
    return std::any_of(wide.begin(), wide.end(), [](char16_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

// The values a format text uses, by index; an explanation instead when fmt
// would refuse the text.
struct FormatArguments {
    // A set, so neither the order of the values nor their repetition matters: "{0} ({0})" and "{}"
    // both give just 0.
    std::set<size_t> Indices;
    std::string Fault;
};

// Walks the text once. Doubled braces are literal and skipped, "{}" takes the next number in turn,
// and "{1}" or "{1:>5}" gives 1. So "{}: {} bytes" yields 0 and 1. The first thing that can't be
// accepted ends the walk with an explanation and no indices.
FormatArguments ArgumentsOf(std::string_view text)
{
    FormatArguments result;
    size_t next = 0;
    bool automatic = false, numbered = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                ++i;
                continue;
            }
            return {{}, "a } that closes nothing"};
        }
        if (text[i] != '{')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '{') {
            ++i;
            continue;
        }
        const size_t close = text.find('}', i);
        if (close == std::string_view::npos)
            return {{}, "a { that is never closed"};
        const std::string_view inside = text.substr(i + 1, close - i - 1);
        // The part before the colon names the value; without a colon, find gives npos and substr
        // keeps the whole.
        const std::string_view id = inside.substr(0, inside.find(':'));
        if (id.empty()) {
            automatic = true;
            result.Indices.insert(next++);
        } else {
            size_t index = 0;
            // The digits must reach the end of the name, or something like "0x" would pass as 0.
            const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), index);
            if (error != std::errc() || end != id.data() + id.size())
                return {{}, "an argument named \"" + std::string(id) + "\""};
            numbered = true;
            result.Indices.insert(index);
        }
        i = close;
    }
    // fmt refuses a text that uses both styles, so a translation that reorders its values has to
    // number each of them.
    if (automatic && numbered)
        return {{}, "{} and numbered arguments mixed"};
    return result;
}

// Why a translation would not take its text's values; empty when it would.
std::string ArgumentMismatch(std::string_view text, std::string_view translation)
{
    // The text is judged before the translation, so a mistake in the source text is reported as
    // such and not blamed on its translations.
    const FormatArguments want = ArgumentsOf(text), got = ArgumentsOf(translation);
    if (!want.Fault.empty())
        return "the text itself: " + want.Fault;
    if (!got.Fault.empty())
        return got.Fault;
    if (got.Indices != want.Indices)
        return fmt::format("uses the values {}, the text {}", fmt::join(got.Indices, ","), fmt::join(want.Indices, ","));
    // And fmt itself takes it, given as many values as the text has.
    fmt::dynamic_format_arg_store<fmt::format_context> values;
    // As many values as there are different indices, which fits a text numbered from 0 without
    // gaps. With "{0} {2}" two values would be stored and fmt would not find the one numbered 2.
    for (size_t i = 0; i < want.Indices.size(); ++i)
        values.push_back(std::string("v"));
    // Finds what the indices can't show, such as a format that does not suit the value. Each value
    // given is a string, so a text using "{:d}" is refused here, whether it is the source or the
    // translation.
    try {
        (void)fmt::vformat(translation, values);
    } catch (const fmt::format_error& e) {
        return e.what();
    }
    return {};
}

// A text, a proposed translation, and whether ArgumentMismatch must accept the pair.
struct ArgumentCase {
    const char* desc;
    const char* text;
    const char* translation;
    bool takes;
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.desc; }

class TranslationArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(TranslationArguments, AreTheTextsOwn)
{
    const ArgumentCase& c = GetParam();
    EXPECT_EQ(ArgumentMismatch(c.text, c.translation).empty(), c.takes) << ArgumentMismatch(c.text, c.translation);
}

// In most refused cases the sets differ or the text has a fault: "{{}}" uses no value where 0 is
// wanted, and "{0} {2}" gives 0 and 2 against 0 and 1. The last case has equal sets and is refused
// by the trial run of fmt.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslationArguments,
    ::testing::Values(
        ArgumentCase{"the same values in order", "{} of {}", "{} の {}", true},
        ArgumentCase{"the values numbered in another order", "{}: {} bytes", "{1} バイト: {0}", true},
        ArgumentCase{"no values on either side", "out of memory", "メモリが足りません", true},
        ArgumentCase{"a value used twice", "{}", "{0} ({0})", true},
        ArgumentCase{"literal braces on both sides", "{{x}} {}", "{{x}}: {}", true},
        ArgumentCase{"a value dropped", "{} of {}", "{}", false},
        ArgumentCase{"a value too many", "{}", "{} {}", false},
        ArgumentCase{"a value escaped away", "{}", "{{}}", false},
        ArgumentCase{"automatic and numbered mixed", "{} {}", "{} {1}", false},
        ArgumentCase{"a number past the values", "{} {}", "{0} {2}", false},
        ArgumentCase{"a name for a value", "{}", "{name}", false},
        ArgumentCase{"a brace left open", "{}", "{", false},
        ArgumentCase{"a brace that closes nothing", "{}", "{} }", false},
        ArgumentCase{"a format a text value cannot take", "{}", "{:d}", false}));

// The catalogues contain texts in both languages, and japaneseTexts picks those that need
// translating into the given one. The others are passed over, so they may be left untranslated.
void ExpectTranslated(const char* language, bool japaneseTexts)
{
    const std::vector<CatalogueEntry> entries = Catalogue(language);
    ASSERT_FALSE(entries.empty());
    for (const CatalogueEntry& e : entries) {
        if (HasJapanese(e.Id) != japaneseTexts)
            continue;
        SCOPED_TRACE(fmt::format("{}.po line {}: {}", language, e.Line, e.Id));
        EXPECT_FALSE(e.Fuzzy);
        // An ASSERT leaves the whole function, so the entries after the first one without any
        // msgstr are not looked at in that run.
        ASSERT_FALSE(e.Translations.empty());
        for (const std::string& translation : e.Translations) {
            EXPECT_FALSE(translation.empty());
            // The script must change with the translation: English may not contain a Japanese
            // character, and Japanese must contain at least one. A source text merely copied into
            // the msgstr fails here.
            EXPECT_NE(HasJapanese(translation), japaneseTexts) << translation;
        }
    }
}

TEST(Catalogues, GiveEveryJapaneseTextInEnglish)
{
    ExpectTranslated("en", true);
}

TEST(Catalogues, GiveEveryEnglishTextInJapanese)
{
    ExpectTranslated("ja", false);
}

TEST(Catalogues, HoldTheSameTexts)
{
    // The plural text is part of the key, so a message that has plural forms in one catalogue but
    // not in the other makes the sets differ.
    std::set<std::pair<std::string, std::string>> en, ja;
    for (const CatalogueEntry& e : Catalogue("en"))
        en.emplace(e.Id, e.IdPlural);
    for (const CatalogueEntry& e : Catalogue("ja"))
        ja.emplace(e.Id, e.IdPlural);
    EXPECT_EQ(en, ja);
}

TEST(Catalogues, TranslationsTakeTheirTextsValues)
{
    for (const char* language : {"en", "ja"}) {
        for (const CatalogueEntry& e : Catalogue(language)) {
            SCOPED_TRACE(fmt::format("{}.po line {}: {}", language, e.Line, e.Id));
            // Comparing the text with itself can fail only through the text: a fault in its
            // braces, or a format that fmt refuses.
            EXPECT_EQ(ArgumentMismatch(e.Id, e.Id), "");
            if (!e.IdPlural.empty())
                EXPECT_EQ(ArgumentMismatch(e.Id, e.IdPlural), "");
            // Empty translations are skipped, since whether one may be empty is decided by the
            // tests above. All others, each plural form included, must use exactly the values of
            // the msgid.
            for (const std::string& translation : e.Translations)
                if (!translation.empty())
                    EXPECT_EQ(ArgumentMismatch(e.Id, translation), "") << translation;
        }
    }
}

// The three variables as getenv would give them, with a null pointer for one that is not set.
struct LocaleCase {
    const char* desc;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    MessageLanguage expected;
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.desc; }

class LocaleLanguage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguage, IsTheFirstSetVariables)
{
    const LocaleCase& c = GetParam();
    EXPECT_EQ(MessageLanguageOf(c.lcAll, c.lcMessages, c.lang), c.expected);
}

constexpr auto En = MessageLanguage::English;
constexpr auto Ja = MessageLanguage::Japanese;

// LC_ALL wins over LC_MESSAGES, and that over LANG. The first one that is set and not empty
// decides alone: "C" in LC_ALL gives English without a look at the Japanese LANG behind it. Only a
// name that starts with ja is Japanese.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleLanguage,
    ::testing::Values(LocaleCase{"nothing set", nullptr, nullptr, nullptr, En},
                      LocaleCase{"LANG=C", nullptr, nullptr, "C", En},
                      LocaleCase{"LANG Japanese", nullptr, nullptr, "ja_JP.UTF-8", Ja},
                      LocaleCase{"LANG just ja", nullptr, nullptr, "ja", Ja},
                      LocaleCase{"LANG another language", nullptr, nullptr, "ko_KR.UTF-8", En},
                      LocaleCase{"LC_MESSAGES over LANG", nullptr, "ja_JP.UTF-8", "C", Ja},
                      LocaleCase{"LC_MESSAGES English over a Japanese LANG", nullptr, "en_US.UTF-8", "ja_JP.UTF-8", En},
                      LocaleCase{"LC_ALL over both", "ja_JP.UTF-8", "C", "C", Ja},
                      LocaleCase{"LC_ALL=C over a Japanese LANG", "C", nullptr, "ja_JP.UTF-8", En},
                      LocaleCase{"an empty LC_ALL counts as unset", "", nullptr, "ja_JP.eucJP", Ja},
                      LocaleCase{"empty everywhere", "", "", "", En},
                      LocaleCase{"ja only at the start", nullptr, nullptr, "en_JA", En}));

// The terminal's character set comes from the locale's name, LC_CTYPE in
// place of LC_MESSAGES; UTF-8 (however it is spelt) is no conversion.
TEST(LocaleCharsets, AreTheFirstSetVariablesCharacterSet)
{
    // An empty expected string means that no conversion is needed. Otherwise the set is the part
    // after the dot and before any @, in the spelling of the variable: ja_JP.EUC-JP@cjknarrow
    // gives EUC-JP, and eucJP stays eucJP. A UTF-8 name in LC_ALL still decides, so the other sets
    // behind it are ignored.
    const struct {
        const char* desc;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, ""},
        {"LANG=C", nullptr, nullptr, "C", ""},
        {"UTF-8", nullptr, nullptr, "ja_JP.UTF-8", ""},
        {"utf8 spelt short", nullptr, nullptr, "ja_JP.utf8", ""},
        {"EUC-JP", nullptr, nullptr, "ja_JP.EUC-JP", "EUC-JP"},
        {"eucJP as glibc spells it", nullptr, nullptr, "ja_JP.eucJP", "eucJP"},
        {"Shift_JIS as SJIS", nullptr, nullptr, "ja_JP.SJIS", "SJIS"},
        {"a modifier after the set", nullptr, nullptr, "ja_JP.EUC-JP@cjknarrow", "EUC-JP"},
        {"a language without a set", nullptr, nullptr, "ja_JP", ""},
        {"LC_CTYPE over LANG", nullptr, "ja_JP.SJIS", "ja_JP.UTF-8", "SJIS"},
        {"LC_ALL over both", "C.UTF-8", "ja_JP.SJIS", "ja_JP.EUC-JP", ""},
        {"an empty LC_ALL counts as unset", "", nullptr, "ja_JP.EUC-JP", "EUC-JP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleCharset(c.lcAll, c.lcCtype, c.lang), c.expected) << c.desc;
}

} // namespace
