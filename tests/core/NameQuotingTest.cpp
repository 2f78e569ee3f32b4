// Member names as lines of text: quoted as the shell quotes them when they
// hold controls, read back to the same name every time.

#include "archive/NameQuoting.h"
#include "archive/Strings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kelvandor;

namespace {

// One row drives three checks in the test below. For a name that needs no quoting, `message` is
// `shown` between double quotes; for a name in the $'…' form the two are the same text, since that
// form already marks where the name starts and ends.
struct QuoteCase {
    const char* desc;
    std::u16string name;
    std::string shown;   // as a line shows it
    std::string message; // as a message shows it
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct; a failing case is then reported by its description.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.desc; }

class NameQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(NameQuoting, ShowsControlsEscapedAndEveryOtherNameAsItIs)
{
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QuotedName(c.name), c.shown);
    EXPECT_EQ(NameInMessage(c.name), c.message);
    // The reader gets the expected text, not what `QuotedName` just returned, so a mistake shared
    // by writer and reader cannot cancel out here.
    EXPECT_EQ(UnquotedName(c.shown), c.name);
}

// Controls without a letter escape become three octal digits for each UTF-8 byte. U+009B is the
// bytes C2 9B, so \302\233, and the fixed three digits keep the "2" that follows it in \2332J from
// joining the number. Once a name is quoted, its own backslashes and single quotes are escaped
// too. "$'x'" holds no control but is quoted all the same: left plain, it would read back as "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameQuoting,
    ::testing::Values(
        QuoteCase{"plain", u"body.ypf", "body.ypf", "\"body.ypf\""},
        QuoteCase{"a backslash between folders stays one", u"chr\\body.ypf", "chr\\body.ypf", "\"chr\\body.ypf\""},
        QuoteCase{"Hangul as it is", u"캐릭터.ypf", "캐릭터.ypf", "\"캐릭터.ypf\""},
        QuoteCase{"a quote alone needs nothing", u"it's", "it's", "\"it's\""},
        QuoteCase{"a dollar sign alone needs nothing", u"$x", "$x", "\"$x\""},
        QuoteCase{"the screen-clearing escape", u"a\x1B[2Jb.bin", "$'a\\033[2Jb.bin'", "$'a\\033[2Jb.bin'"},
        QuoteCase{"a line break", u"line\nbreak", "$'line\\nbreak'", "$'line\\nbreak'"},
        QuoteCase{"a tab, which would split the row", u"a\tb", "$'a\\tb'", "$'a\\tb'"},
        QuoteCase{"a carriage return", u"fake\r", "$'fake\\r'", "$'fake\\r'"},
        QuoteCase{"the bell, backspace, vertical tab and form feed", u"\a\b\v\f", "$'\\a\\b\\v\\f'",
                  "$'\\a\\b\\v\\f'"},
        QuoteCase{"DEL", u"x\x7F", "$'x\\177'", "$'x\\177'"},
        QuoteCase{"a C1 control, both its UTF-8 bytes", u"\u009B2J", "$'\\302\\2332J'", "$'\\302\\2332J'"},
        QuoteCase{"the last C1 control", u"\u009F", "$'\\302\\237'", "$'\\302\\237'"},
        QuoteCase{"U+00A0 is no control", u"\u00A0", "\xC2\xA0", "\"\xC2\xA0\""},
        QuoteCase{"backslash and quote inside the quoted form", u"a\\'\x01", "$'a\\\\\\'\\001'", "$'a\\\\\\'\\001'"},
        QuoteCase{"a name that begins like the quoted form", u"$'x'", "$'$\\'x\\''", "$'$\\'x\\''"},
        QuoteCase{"non-ASCII kept inside the quoted form", u"불\n꽃", "$'불\\n꽃'", "$'불\\n꽃'"}));

// The name a window shows: text to read, each control as a visible symbol
// (the Shift-JIS name "ｵｿﾀ\x1A.ypf" must not become a shell's $'…').
struct VisibleCase {
    const char* desc;
    std::u16string name;
    // There is no way back from this text: the control 0x1A and a U+241A already in the name both
    // show as U+241A, so it must not be used to find a member again.
    std::string shown;
};
void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.desc; }

class NameShownInAWindow : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(NameShownInAWindow, ShowsEachControlAsItsSymbol)
{
    EXPECT_EQ(VisibleName(GetParam().name), GetParam().shown);
}

// A C0 control c shows as U+2400 + c, so tab (9) gives U+2409 and 0x1F gives U+241F; DEL gives
// U+2421. The NUL case builds its string by count, because a string made from a literal would end
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameShownInAWindow,
    ::testing::Values(
        VisibleCase{"plain", u"body.ypf", "body.ypf"},
        VisibleCase{"a backslash between folders stays", u"chr\\body.ypf", "chr\\body.ypf"},
        VisibleCase{"a quote and a dollar sign are text", u"$'x'", "$'x'"},
        VisibleCase{"Shift-JIS's substitute, between katakana", u"ｵｿﾀ\x1A.ypf", "ｵｿﾀ\u241A.ypf"},
        VisibleCase{"NUL first", std::u16string(1, u'\0') + u"a", "\u2400a"},
        VisibleCase{"tab and line break, which would split a row", u"a\tb\nc", "a\u2409b\u240Ac"},
        VisibleCase{"the last C0 control", u"\x1F", "\u241F"},
        VisibleCase{"DEL", u"x\x7F", "x\u2421"},
        VisibleCase{"C1 controls have no symbol", u"\u0080\u009F", "\uFFFD\uFFFD"},
        VisibleCase{"U+00A0 is no control", u"\u00A0", "\u00A0"},
        VisibleCase{"a symbol already in the name stays", u"\u241A", "\u241A"}));

// Every character that needs quoting, alone, between others, doubled, and
// beside quotes, backslashes and non-ASCII: the line reads back as the name.
TEST(NameQuotingRoundTrip, HoldsForEveryControlAndEveryNeighbour)
{
    std::vector<char16_t> characters;
    // Runs one past the last C1 control, 0x9F, so that U+00A0 is tried as the first character
    // above the controls.
    for (char16_t c = 0; c <= 0xA0; ++c)
        characters.push_back(c);
    for (const char16_t c : {u'\'', u'\\', u'"', u'$', u'가', u'\uFFFD', u'\u001A', u'\u3000'})
        characters.push_back(c);
    // Counts the names that took the quoting branch, so the test cannot pass with that branch
    // skipped. The 65 expected below are 32 C0 controls, DEL and 32 C1 controls.
    size_t quoted = 0;
    for (const char16_t c : characters) {
        const std::u16string one(1, c);
        // "$'" in front makes a plain character look like the quoted form, and "\x" behind one
        // looks like a hex escape, which the reader must not decode as one.
        for (const std::u16string& name : {one, u"a" + one + u"b", one + one, u"$'" + one, u"\\" + one + u"'",
                                           u"가" + one + u"\\x.ypf", one + u"'"}) {
            const std::string shown = QuotedName(name);
            EXPECT_EQ(UnquotedName(shown), name) << shown;
            if (NameNeedsQuoting(name)) {
                ++quoted;
                // Nothing a terminal acts on is left in the line.
                for (const unsigned char b : shown)
                    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << shown;
                // U+0080 is the bytes C2 80, and both pass the byte test above, so it needs a
                // search of its own.
                EXPECT_EQ(shown.find("\xC2\x80"), std::string::npos) << shown;
            } else {
                // `NameNeedsQuoting` and `QuotedName` must agree: a name said to need no quoting
                // comes out as its bare UTF-8.
                EXPECT_EQ(shown, ToUtf8(name));
            }
        }
    }
    // C0 controls, DEL and C1 controls, alone: 65 characters at the least.
    EXPECT_GE(quoted, 65u);
}

struct ReadCase {
    const char* desc;
    std::string text;
    // nullopt means the text is refused. That differs from an empty name, which "$''" gives.
    std::optional<std::u16string> name;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.desc; }

class NameUnquoting : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NameUnquoting, ReadsTheShellsEscapesAndRefusesWhatIsNotOneQuotedForm)
{
    EXPECT_EQ(UnquotedName(GetParam().text), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameUnquoting,
    ::testing::Values(
        ReadCase{"plain text is the name", "a b\\c", u"a b\\c"},
        ReadCase{"\\e as bash writes ESC", "$'\\e[0m'", u"\x1B[0m"},
        ReadCase{"\\E too", "$'\\E'", u"\x1B"},
        ReadCase{"hex escapes", "$'\\x41\\x1b'", u"A\x1B"},
        ReadCase{"short octal escapes", "$'\\0331'", u"\x1B" u"1"},
        ReadCase{"a Unicode escape", "$'\\u00e9\\U0000AC00'", u"\u00E9\uAC00"},
        ReadCase{"an escaped double quote and question mark", "$'\\\"\\?'", u"\"?"},
        ReadCase{"the empty quoted form", "$''", u""},
        ReadCase{"no closing quote", "$'abc", std::nullopt},
        ReadCase{"a backslash at the end", "$'abc\\", std::nullopt},
        ReadCase{"text after the closing quote", "$'a'b", std::nullopt},
        ReadCase{"an unknown escape", "$'\\q'", std::nullopt},
        ReadCase{"\\x without digits", "$'\\xZZ'", std::nullopt},
        ReadCase{"a byte that is not UTF-8", "$'\\377'", std::nullopt},
        ReadCase{"a surrogate", "$'\\ud800'", std::nullopt}));

} // namespace
