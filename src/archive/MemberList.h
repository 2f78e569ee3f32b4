#pragma once
// The member list as the viewers show it: which members a filter pattern
// shows, in which order a column sorts them, the status line's text, and a
// member's line as `list` writes it. The desktop's list model, the page and
// the command line stand on it, so a pattern shows the same members in the
// same order in either, and a row reads the same in all three.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

class TAsDat;

// A filter pattern for member names: * is any run of characters and ? any
// one character (a surrogate pair is one), backslash and slash included;
// letters match in either case, by Unicode simple case folding, and a
// slash matches a backslash, and the other way round, as command lines
// name members. A pattern
// without wildcards matches anywhere in the name, one with them the whole
// name. Names that are not well-formed UTF-16 match nothing, and so does
// every name for a pattern that is not.
class TNamePattern {
public:
    TNamePattern() = default;
    explicit TNamePattern(std::u16string_view pattern);

    // True for the empty pattern, which the list takes as no filter.
    [[nodiscard]] bool Empty() const { return FEmpty; }
    [[nodiscard]] bool Matches(std::u16string_view name) const;

private:
    [[nodiscard]] bool MatchesFolded(const char32_t* text, size_t size) const;

    static constexpr char32_t AnyRun = 0xFFFFFFFF;
    static constexpr char32_t AnyOne = 0xFFFFFFFE;

    std::vector<char32_t> FFolded; // code points folded, wildcards as AnyRun and AnyOne
    bool FWhole = false;           // the pattern has wildcards: it spans the name
    bool FValid = true;
    bool FEmpty = true;
};

// A number as the list writes offsets and sizes: unsigned decimal, with no
// digit grouping.
void AppendDecimal(uint64_t value, std::string& out);
// A count as the status line shows it, its digits in groups of three
// (1,000,000), as a Japanese locale writes numbers.
void AppendGroupedDecimal(uint64_t value, std::string& out);

// A member's line as `kelvandor-cli list` writes it and the page's list
// shows it: the name as a line shows it (NameQuoting.h: `$'…'` for one that
// holds a control character), its offset and its size, tab-separated, and
// a line break.
void AppendMemberLine(const TAsDat& dat, int32_t member, std::string& out);

// Members chosen: how many, and their sizes summed.
struct TMembersSize {
    int64_t Members = 0;
    uint64_t Bytes = 0;
};

// The shown rows over an archive's members. In archive order with no filter
// it holds nothing per member; a filter or a sort keeps one member index per
// shown row.
class TMemberList {
public:
    enum Column : int32_t { ColFileName, ColOffset, ColSize, ColumnCount };
    // No sort: archive order.
    static constexpr int32_t NoSortColumn = -1;

    // What a click on a column's header gives: ascending first, then
    // descending, and a third click returns to archive order.
    struct TSort {
        int32_t Column = NoSortColumn;
        bool Ascending = true;
        [[nodiscard]] TSort AfterClickOn(int32_t column) const;
    };

    explicit TMemberList(const TAsDat& dat) : FDat(&dat) {}

    // The archive's member count; the filter and sort apply anew. Members
    // the archive does not have (while it is being replaced) are never shown.
    void SetMemberCount(int32_t members);
    // Forgets the archive before it is freed: no rows from then on.
    void Detach();

    void SetFilter(std::u16string_view pattern);
    [[nodiscard]] const std::u16string& Filter() const { return FFilter; }
    // A column outside the columns is archive order.
    void Sort(int32_t column, bool ascending);
    [[nodiscard]] TSort SortOrder() const { return FSort; }

    [[nodiscard]] int32_t MemberCount() const { return FMembers; }
    [[nodiscard]] int32_t ShownCount() const;
    // The member shown in a row, -1 when there is none.
    [[nodiscard]] int32_t MemberAt(int32_t row) const;
    // The row that shows a member, -1 when it is filtered out.
    [[nodiscard]] int32_t RowOf(int32_t member) const;

    // The members given (each once; none outside the archive), and the
    // members of rows first to end-1.
    [[nodiscard]] TMembersSize SizeOfMembers(std::span<const int32_t> members) const;
    [[nodiscard]] TMembersSize SizeOfRows(int32_t first, int32_t end) const;

    // For a name that did not decode cleanly in the archive's code page,
    // the line that shows its stored bytes; empty for a clean name. It reads
    // the bytes from the archive file, so it throws as RawNameOf does.
    [[nodiscard]] std::string UncleanNameTip(int32_t member) const;

    // The status line: the member count, the shown count while a filter is
    // set, and the selection's count and bytes when there is one, each with
    // its digits grouped.
    [[nodiscard]] std::string StatusText(const TMembersSize& selected) const;

private:
    struct TKeyedMember;

    void Rebuild();
    void SortMap();
    void SortByName(TKeyedMember* first, TKeyedMember* last, size_t depth) const;
    [[nodiscard]] bool Mapped() const { return !FFilter.empty() || FSort.Column != NoSortColumn; }
    [[nodiscard]] int32_t Available() const;

    const TAsDat* FDat;
    int32_t FMembers = 0;      // members the archive has
    std::vector<int32_t> FMap; // shown row -> member, while filtered or sorted
    std::u16string FFilter;
    TNamePattern FPattern;
    TSort FSort;
};

} // namespace kelvandor
