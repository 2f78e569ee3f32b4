// The member list's rules: which names a filter pattern shows (held against
// PCRE2's caseless matching, which the viewer's filter was before it had its
// own), the orders a column sorts in, the header's three clicks, the
// status line, and a member's line as `list` writes it.

#include "archive/CaseFolding.h"
#include "archive/Encodings.h"
#include "archive/MemberList.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

// Must stand before the include: pcre2.h uses it to map the plain names such as pcre2_compile to
// the 16-bit functions, whose lengths count UTF-16 units.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

std::u16string Utf16(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, static_cast<char16_t>(c));
    // The low half can mask c itself, because subtracting 0x10000 leaves the low ten bits alone.
    // U+10428 gives 0xD801 and 0xDC28.
    return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

std::string Printable(std::u16string_view text)
{
    std::string out;
    for (const char16_t u : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, u < 0x80 && u >= 0x20 ? "%c" : "<%04X>", static_cast<unsigned>(u));
        out += hex;
    }
    return out;
}

// The filter as the viewer's PCRE2 expression had it: UTF, caseless,
// dot-all; * as .*, ? as ., every other character literal; anchored at
// both ends when there are wildcards. Characters are written as \x{...},
// so a supplementary character is one literal (and a lone surrogate makes
// the expression invalid, which matches nothing).
class TPcreFilter {
public:
    explicit TPcreFilter(std::u16string_view pattern)
    {
        // Looked up in the pattern as typed, before any part is translated, because the .* put
        // into the expression holds a star of its own.
        const bool wildcards = pattern.find_first_of(u"*?") != std::u16string_view::npos;
        std::u16string expression;
        for (size_t i = 0; i < pattern.size(); ++i) {
            char32_t c = pattern[i];
            // Joins a surrogate pair into one code point and steps i over its second half: D801
            // DC28 becomes 0x10000 + 0x400 + 0x28, U+10428. The length check comes first so that a
            // pattern ending in a high surrogate is not read past its end.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < pattern.size() && pattern[i + 1] >= 0xDC00 &&
                pattern[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (pattern[++i] - 0xDC00);
            if (c == U'*') {
                expression += u".*";
            } else if (c == U'?') {
                expression += u".";
            } else if (c == U'/' || c == U'\\') {
                // In the expression this is the class [/\\], a slash or a backslash; the other two
                // backslashes are for the C++ literal.
                expression += u"[/\\\\]"; // either separator
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // Under PCRE2_UTF an unpaired surrogate fails the compile, which leaves FCode null
                // and lets Matches answer false.
                expression += static_cast<char16_t>(c); // a lone surrogate, as typed
            } else {
                char hex[16];
                // Writing the character by number takes its meaning as syntax away: a dot becomes
                // \x{2E}. The longest form, \x{10FFFF}, is ten characters, so 16 bytes hold it.
                std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(c));
                expression.append(hex, hex + std::char_traits<char>::length(hex));
            }
        }
        // The group keeps the whole expression between the anchors, and \z takes only the very
        // end, where $ would also match before a final newline. Without wildcards there are no
        // anchors, so the text may stand anywhere in a name.
        if (wildcards)
            expression = u"\\A(?:" + expression + u")\\z";
        int error = 0;
        PCRE2_SIZE offset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                              PCRE2_UTF | PCRE2_CASELESS | PCRE2_DOTALL, &error, &offset, nullptr);
        if (FCode != nullptr)
            FData = pcre2_match_data_create_from_pattern(FCode, nullptr);
    }
    // Both free functions take null and do nothing, which covers an expression that did not
    // compile.
    ~TPcreFilter()
    {
        pcre2_match_data_free(FData);
        pcre2_code_free(FCode);
    }
    // The two pointers are owned here; a copy would free them a second time.
    TPcreFilter(const TPcreFilter&) = delete;
    TPcreFilter& operator=(const TPcreFilter&) = delete;

    // Any result of zero or more is a match. No match is negative, and so is the error for a name
    // that is ill-formed UTF-16, as the UTF check is left on. Each call writes to FData although
    // the method is const, so one filter serves one call at a time.
    [[nodiscard]] bool Matches(std::u16string_view name) const
    {
        return FCode != nullptr &&
               pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, FData, nullptr) >= 0;
    }

private:
    pcre2_code* FCode = nullptr;
    pcre2_match_data* FData = nullptr;
};

const std::vector<std::u16string> FilterNames = {
    u"", u"a", u"A", u"abc", u"xabcx", u"ABC.ypf", u"chr\\body.ypf", u"chr\\Body.YPF", u"chr/body.ypf",
    u"Portals.tbl", u"portals.TBL", u"\u212A.tbl", u"k.tbl", u"K.TBL",                   // the Kelvin sign
    u"\u03A3\u03C3\u03C2.ypf", u"\u03C3.ypf", u"\u03C2.ypf",                             // sigma's three forms
    u"\u00DF", u"\u1E9E", u"ss", u"\u017F", u"s", u"S",                                 // sharp s, long s
    u"\u0130", u"\u0131", u"i", u"I",                                                   // Turkic i: no simple folding
    u"\uC2BD\uB7F0.ypf", u"\uC2BD\uB7F0\uC7D3.ypf", u"\uAC00",                           // Hangul
    u"\U00010400", u"\U00010428", u"\U00010400x", u"x\U00010428y",                      // Deseret: folds outside the BMP
    u"a\xD800", u"\xDC00", u"\xD800\xD800", u"ab\xDBFF",                                // ill-formed: never shown
    u"a*b", u"a?b", u"a.b.c", u"aaa", u"aaab", u"ababab", u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz1",
    u"\u01C4", u"\u01C5", u"\u01C6",                                                    // DŽ Dž dž
    u"\u0345", u"\u03B9", u"\u0399", u"\u1FBE",                                         // iota's forms
};

// No pattern here may be empty, since the test expects Empty to be false for each.
const std::vector<std::u16string> FilterPatterns = {
    u"a", u"ABC", u"abc", u"b", u".ypf", u"*.YPF", u"*.ypf", u"?.tbl", u"??.tbl", u"k.t", u"\u212A",
    u"\u03C3", u"\u03A3.YPF", u"\u00DF", u"SS", u"s", u"\u017F", u"i", u"\u0130", u"\u0131",
    u"\uC2BD\uB7F0", u"*\uB7F0*", u"\uC2BD?.ypf", u"\U00010428", u"?", u"??", u"?x", u"x?y", u"\U00010400*",
    u"*", u"**", u"***a", u"a*", u"*a", u"a*b", u"*a*b*", u"a**b", u"*b*b", u"a?a", u"a??", u"?*?",
    u"chr\\b", u"chr\\*", u"chr/*", u"*\\body.ypf", u"portals.tbl", u"z*1", u"z*0", u".", u"c.",
    u"\u01C5", u"\u0399", u"\u1FBE", u"\xD800", u"a\xD800", u"*\xDC00", u"\U0001F600",
};

TEST(NamePattern, AgreesWithPcreCaselessOverATableOfPatternsAndNames)
{
    for (const std::u16string& pattern : FilterPatterns) {
        const TNamePattern ours(pattern);
        const TPcreFilter pcre(pattern);
        EXPECT_FALSE(ours.Empty());
        for (const std::u16string& name : FilterNames)
            EXPECT_EQ(ours.Matches(name), pcre.Matches(name))
                << "pattern " << Printable(pattern) << ", name " << Printable(name);
    }
}

TEST(NamePattern, WildcardsAndCaseAsTheFilterBarPromises)
{
    struct Case {
        const char* Desc;
        std::u16string Pattern;
        std::u16string Name;
        bool Matches;
    };
    // These answers are fixed by hand and do not go through PCRE2, so they also hold what the
    // comparison above could not show: a point where both matchers agree and are wrong.
    const Case cases[] = {
        {"plain text anywhere", u"ody", u"chr\\body.ypf", true},
        {"plain text in either case", u"BODY", u"chr\\body.ypf", true},
        {"a star spans the name", u"*.ypf", u"chr\\body.ypf", true},
        {"wildcards anchor both ends", u"body*", u"chr\\body.ypf", false},
        {"a question mark is one character", u"?.tbl", u"k.tbl", true},
        {"not two", u"?.tbl", u"kk.tbl", false},
        {"nor none", u"?k.tbl", u"k.tbl", false},
        {"a surrogate pair is one character", u"?x", u"\U00010400x", true},
        {"a star takes slashes", u"a*z", u"a/b\\z", true},
        {"a slash matches a backslash", u"chr/body", u"chr\\body.ypf", true},
        {"and a backslash a slash", u"*\\body.ypf", u"chr/body.ypf", true},
        {"under a wildcard too", u"chr/?ody.ypf", u"CHR\\Body.YPF", true},
        {"a separator is no other character", u"chr/body", u"chr.body.ypf", false},
        {"Hangul as typed", u"\uC2BD\uB7F0", u"\uC2BD\uB7F0.ypf", true},
        {"Deseret folds", u"\U00010428", u"\U00010400", true},
        {"an ill-formed name matches nothing", u"*", u"a\xD800", false},
        {"an ill-formed pattern matches nothing", u"\xD800", u"\xD800", false},
        {"a wildcard is no letter", u"a*", u"*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNamePattern(c.Pattern).Matches(c.Name), c.Matches) << c.Desc;
    EXPECT_TRUE(TNamePattern(u"").Empty());
    EXPECT_TRUE(TNamePattern().Empty());
}

// Every BMP character against the characters ICU relates to it by case
// (its upper, lower and title case, its folding, and everything that folds
// alike): the one-character pattern matches each exactly when PCRE2's does.
TEST(NamePattern, EveryBmpCharacterMatchesItsCasePartnersAsPcreDoes)
{
    // The folding turned round: under k stand K, k and the Kelvin sign U+212A. It runs over all
    // planes and leaves out surrogates, which are no characters.
    std::map<char32_t, std::vector<char32_t>> foldedTo;
    for (char32_t c = 0; c < 0x110000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            foldedTo[static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT))].push_back(c);
    int mismatches = 0;
    size_t compared = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == U'*' || c == U'?')
            continue;
        // A set, as the mappings often give the same character again. For s it ends up holding S,
        // s and the long s U+017F. Some partners must not match: U+0130 lowercases to i but does
        // not fold to it, and both matchers have to say so alike.
        std::set<char32_t> partners = {c};
        for (const UChar32 p : {u_toupper(static_cast<UChar32>(c)), u_tolower(static_cast<UChar32>(c)),
                                u_totitle(static_cast<UChar32>(c)),
                                u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)})
            partners.insert(static_cast<char32_t>(p));
        const auto alike = foldedTo.find(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        if (alike != foldedTo.end())
            partners.insert(alike->second.begin(), alike->second.end());
        const std::u16string pattern = Utf16(c);
        const TNamePattern ours(pattern);
        const TPcreFilter pcre(pattern);
        for (const char32_t p : partners) {
            if (p == U'*' || p == U'?')
                continue;
            const std::u16string name = Utf16(p);
            ++compared;
            // The counter goes up only on a disagreement, through the short circuit, and goes on
            // counting past the 20 that are printed.
            if (ours.Matches(name) != pcre.Matches(name) && ++mismatches <= 20)
                ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << " against U+"
                              << static_cast<uint32_t>(p) << ": ours " << ours.Matches(name) << ", PCRE2 "
                              << pcre.Matches(name);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Each of the 63,486 patterns is compared with its own character. A total above 63,488
    // therefore means that real case partners were compared too.
    EXPECT_GT(compared, 0x10000u - 0x800u);
}

TEST(NamePattern, TheFoldingTableIsIcus)
{
    // An assert, so one wrong entry stops the loop rather than failing up to 0x110000 times.
    // Surrogates are included here, unlike above.
    for (char32_t c = 0; c < 0x110000; ++c)
        ASSERT_EQ(FoldCase(c), static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)))
            << std::hex << static_cast<uint32_t>(c);
    EXPECT_EQ(FoldCase(0x110000), char32_t{0x110000});
}

class MemberList : public ::testing::Test {
protected:
    // Names and sizes, stored as UTF-8.
    void Load(const std::vector<std::pair<std::u16string, size_t>>& members)
    {
        std::vector<DatMember> stored;
        for (const auto& [name, size] : members)
            stored.push_back({Encode(name, "UTF-8"), Bytes(size, 0x5A)});
        WriteFile(Dir / "a.dat", DatFromMembers(stored));
        // Chosen before the load, so that the stored UTF-8 names are decoded as such.
        Dat.SetEncoding(GetNameEncoding(TNameEncoding::Utf8));
        Dat.LoadFromFile(Dir / "a.dat");
    }
    [[nodiscard]] static std::vector<int32_t> Shown(const TMemberList& list)
    {
        std::vector<int32_t> members;
        for (int32_t row = 0; row < list.ShownCount(); ++row)
            members.push_back(list.MemberAt(row));
        return members;
    }
    // Declared before Dat and so destroyed after it: the folder outlasts the archive loaded from
    // it.
    TempDir Dir;
    TAsDat Dat;
};

TEST_F(MemberList, FiltersSortsAndMapsRowsBothWays)
{
    // Names sharing long prefixes, ending inside a sort key, repeating.
    Load({{u"b.ypf", 30}, {u"abcdefghijklm", 10}, {u"A.TBL", 20}, {u"abcdefghijkl", 10}, {u"\uAC00.ypf", 5},
          {u"abcdefghijklm", 40}, {u"c.ypf", 0}});
    TMemberList list(Dat);
    list.SetMemberCount(Dat.Count());
    EXPECT_EQ(Shown(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(list.MemberAt(7), -1);
    EXPECT_EQ(list.MemberAt(-1), -1);

    struct Case {
        const char* Desc;
        std::u16string Filter;
        int32_t Column;
        bool Ascending;
        std::vector<int32_t> Shown;
    };
    // Sizes from member 0 on are 30, 10, 20, 10, 5, 40 and 0. Ordering down is no reversal of
    // ordering up: members 1 and 5 share a name and 1 and 3 a size, and the lower number comes
    // first either way. The 12-letter name, a prefix of the 13-letter one, sorts before it when
    // ascending.
    const Case cases[] = {
        {"by name", u"", TMemberList::ColFileName, true, {2, 3, 1, 5, 0, 6, 4}},
        {"by name, descending; equal names keep archive order", u"", TMemberList::ColFileName, false,
         {4, 6, 0, 1, 5, 3, 2}},
        {"by offset", u"", TMemberList::ColOffset, true, {0, 1, 2, 3, 4, 5, 6}},
        {"by offset, descending", u"", TMemberList::ColOffset, false, {6, 5, 4, 3, 2, 1, 0}},
        {"by size; equal sizes keep archive order", u"", TMemberList::ColSize, true, {6, 4, 1, 3, 2, 0, 5}},
        {"by size, descending", u"", TMemberList::ColSize, false, {5, 0, 2, 1, 3, 4, 6}},
        {"filtered, archive order", u"*.ypf", TMemberList::NoSortColumn, true, {0, 4, 6}},
        {"filtered and sorted", u"*.YPF", TMemberList::ColSize, false, {0, 4, 6}},
        {"filtered by text", u"jkl", TMemberList::ColFileName, true, {3, 1, 5}},
        {"nothing matches", u"zzz", TMemberList::ColFileName, true, {}},
        {"a column that is none is archive order", u"", 7, true, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // One list goes through all cases, so each must fully replace the filter and order the
        // last one set.
        list.SetFilter(c.Filter);
        list.Sort(c.Column, c.Ascending);
        EXPECT_EQ(Shown(list), c.Shown) << c.Desc;
        for (int32_t row = 0; row < list.ShownCount(); ++row)
            EXPECT_EQ(list.RowOf(list.MemberAt(row)), row) << c.Desc;
    }
    list.SetFilter(u"*.ypf");
    list.Sort(TMemberList::NoSortColumn, true);
    // Member 1 exists but is filtered out, and 99 does not exist; neither has a row.
    EXPECT_EQ(list.RowOf(1), -1);
    EXPECT_EQ(list.RowOf(99), -1);
    EXPECT_EQ(list.Filter(), u"*.ypf");

    // Fewer members than the archive holds (while it is being replaced):
    // the rest are never shown.
    list.SetFilter(u"");
    // The archive still holds seven members; the list must go by the count it was told.
    list.SetMemberCount(3);
    EXPECT_EQ(Shown(list), (std::vector<int32_t>{0, 1, 2}));
    list.Detach();
    EXPECT_EQ(list.ShownCount(), 0);
    EXPECT_EQ(list.MemberAt(0), -1);
}

TEST(MemberListSort, AHeaderClickSortsAscendingThenDescendingThenNot)
{
    using TSort = TMemberList::TSort;
    const TSort none;
    const TSort byName = none.AfterClickOn(TMemberList::ColFileName);
    EXPECT_EQ(byName.Column, TMemberList::ColFileName);
    EXPECT_TRUE(byName.Ascending);
    const TSort byNameDown = byName.AfterClickOn(TMemberList::ColFileName);
    EXPECT_EQ(byNameDown.Column, TMemberList::ColFileName);
    EXPECT_FALSE(byNameDown.Ascending);
    // The third click returns to archive order. AfterClickOn returns a new value and leaves the
    // sort it was called on as it was, which is why byNameDown can be clicked again below.
    EXPECT_EQ(byNameDown.AfterClickOn(TMemberList::ColFileName).Column, TMemberList::NoSortColumn);
    // Another column starts ascending, whatever the order before.
    const TSort bySize = byNameDown.AfterClickOn(TMemberList::ColSize);
    EXPECT_EQ(bySize.Column, TMemberList::ColSize);
    EXPECT_TRUE(bySize.Ascending);
}

TEST_F(MemberList, TheStatusLineCountsMembersShownAndSelected)
{
    Load({{u"a.ypf", 100}, {u"b.tbl", 20}, {u"c.ypf", 3}, {u"d.ypf", 4000000}});
    TMemberList list(Dat);
    list.SetMemberCount(Dat.Count());
    EXPECT_EQ(list.StatusText({}), "4 個のファイル");
    const std::vector<int32_t> some = {0, 3};
    EXPECT_EQ(list.StatusText(list.SizeOfMembers(some)), "4 個のファイル  選択: 2 個, 4,000,100 バイト");
    list.SetFilter(u"*.ypf");
    list.Sort(TMemberList::ColSize, true);
    // Three of four names end in .ypf, so the shown count is added; it stays out while nothing is
    // filtered away.
    EXPECT_EQ(list.StatusText({}), "4 個のファイル (3 個を表示)");
    // Rows 1 and 2 of c, a, d.
    const TMembersSize rows = list.SizeOfRows(1, 3);
    // The range is half open. By size the rows are c with 3 bytes, a with 100 and d with
    // 4,000,000, so rows 1 and 2 come to 4,000,100.
    EXPECT_EQ(rows.Members, 2);
    EXPECT_EQ(rows.Bytes, 4000100u);
    // The range is cut to the rows there are, 0 up to 3: 3 + 100 + 4,000,000.
    EXPECT_EQ(list.StatusText(list.SizeOfRows(-5, 99)), "4 個のファイル (3 個を表示)  選択: 3 個, 4,000,103 バイト");
    // Members outside the archive count for nothing.
    const std::vector<int32_t> outside = {-1, 4};
    EXPECT_EQ(list.SizeOfMembers(outside).Members, 0);
}

TEST(GroupedDecimal, DigitsInGroupsOfThreeFromTheRight)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {999999, "999,999"},
        {1000000, "1,000,000"}, {4294967295u, "4,294,967,295"}, {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, expected] : cases) {
        // A start that is not empty shows that the digits are appended and that the grouping does
        // not count what was there.
        std::string text = "x";
        AppendGroupedDecimal(value, text);
        EXPECT_EQ(text, std::string("x") + expected) << value;
    }
}

// One line per member, as `list` prints it and the page's list shows it:
// the name as it is, or quoted where it could act on a terminal or fake a
// row; offsets and sizes as unsigned decimals, also above 2^31 and where a
// size wraps past 2^32.
TEST_F(MemberList, AMembersLineIsItsNameOffsetAndSizeAsListWritesThem)
{
    // Each size is the next entry's offset less its own in 32 bits: 4000000000 - 40 is 3999999960.
    // The last entry has no name and only closes the one before: 5 - 4000000121 wraps to
    // 294967180.
    WriteFile(Dir / "lines.dat", DatFromEntries({{40, Ascii("plain.ypf")},
                                                 {4000000000u, Encode(u"\uCE90\uB9AD\uD130.ypf")},
                                                 {4000000100u, Ascii("dir\\sub.tbl")},
                                                 {4000000107u, {'a', '\t', 'b'}},
                                                 {4000000110u, {'x', 0x1B, '[', '2', 'J'}},
                                                 {4000000120u, Ascii("$'odd")},
                                                 {4000000121u, Ascii("end")},
                                                 {5, {}}}));
    Dat.SetEncoding(GetNameEncoding(TNameEncoding::EucKr));
    Dat.LoadFromFile(Dir / "lines.dat");
    // A tab and an escape character bring on the quotes, a plain backslash does not. A name that
    // itself begins with $' is quoted as well, or it could be taken for one already quoted.
    const char* const expected[] = {
        "plain.ypf\t40\t3999999960\n",
        "\xEC\xBA\x90\xEB\xA6\xAD\xED\x84\xB0.ypf\t4000000000\t100\n",
        "dir\\sub.tbl\t4000000100\t7\n",
        "$'a\\tb'\t4000000107\t3\n",
        "$'x\\033[2J'\t4000000110\t10\n",
        "$'$\\'odd'\t4000000120\t1\n",
        "end\t4000000121\t294967180\n",
    };
    // Eight entries make seven members. The loop indexes expected by member, so a wrong count has
    // to stop the test here.
    ASSERT_EQ(Dat.Count(), static_cast<int32_t>(std::size(expected)));
    // Each line goes after what the buffer holds, as list gathers them.
    std::string all, joined;
    for (int32_t member = 0; member < Dat.Count(); ++member) {
        std::string line;
        AppendMemberLine(Dat, member, line);
        EXPECT_EQ(line, expected[member]) << "member " << member;
        AppendMemberLine(Dat, member, all);
        joined += expected[member];
    }
    EXPECT_EQ(all, joined);
}

TEST_F(MemberList, AnUncleanNameShowsItsStoredBytes)
{
    // CP949's extra Hangul, which EUC-KR has no character for.
    WriteFile(Dir / "b.dat", DatFromMembers({{{0x81, 0x41, 0x2E, 0x79}, {1}}, {Ascii("a.ypf"), {2}}}));
    Dat.SetEncoding(GetNameEncoding(TNameEncoding::EucKr));
    Dat.LoadFromFile(Dir / "b.dat");
    TMemberList list(Dat);
    list.SetMemberCount(Dat.Count());
    // The tip gives all four stored bytes, the readable 2E 79 included, and not just the two that
    // could not be decoded.
    EXPECT_EQ(list.UncleanNameTip(0), "文字コードで表せないバイトを含む名前です: 81 41 2E 79");
    EXPECT_EQ(list.UncleanNameTip(1), "");
    EXPECT_EQ(list.UncleanNameTip(2), "");
    // In the code page that has it, the name is clean.
    Dat.Redecode(GetNameEncoding(TNameEncoding::Cp949));
    // The same list is asked again without being told of the change: the tip has to follow the
    // archive as it is now decoded.
    EXPECT_EQ(list.UncleanNameTip(0), "");
}

} // namespace
