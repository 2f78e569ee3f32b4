#include "MemberList.h"

#include "CaseFolding.h"
#include "NameQuoting.h"
#include "Strings.h"
#include "asdat.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kelvandor {

namespace {

bool IsHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// A character as the filter compares it: its case folded, and a slash
// taken as the backslash archives separate folders with, as command lines
// name members.
char32_t Folded(char32_t c)
{
    return c == U'/' ? U'\\' : FoldCase(c);
}

// Appends text's code points, folded, to out; false when text holds a
// surrogate that is not half of a pair.
template <class Out>
bool AppendFolded(std::u16string_view text, Out& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out.push_back(Folded(0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            return false;
        } else {
            out.push_back(Folded(u));
        }
    }
    return true;
}

// Six units of a name from depth on, as two numbers whose order is the
// names' order there: each unit is stored plus one in 17 bits, so a name
// that has ended sorts before any unit, as a shorter name sorts first.
struct TNameKey {
    uint64_t Hi = 0;
    uint64_t Lo = 0;
    friend bool operator==(const TNameKey&, const TNameKey&) = default;
    friend bool operator<(const TNameKey& a, const TNameKey& b) { return a.Hi != b.Hi ? a.Hi < b.Hi : a.Lo < b.Lo; }
};
constexpr size_t UnitsPerKey = 6;

TNameKey NameKey(std::u16string_view name, size_t depth)
{
    const auto unit = [&](size_t i) { return i < name.size() ? uint64_t{name[i]} + 1 : 0; };
    return {unit(depth) << 34 | unit(depth + 1) << 17 | unit(depth + 2),
            unit(depth + 3) << 34 | unit(depth + 4) << 17 | unit(depth + 5)};
}

} // namespace

TNamePattern::TNamePattern(std::u16string_view pattern) : FEmpty(pattern.empty())
{
    FWhole = pattern.find_first_of(u"*?") != std::u16string_view::npos;
    std::vector<char32_t> folded;
    FValid = AppendFolded(pattern, folded);
    // The wildcards fold to themselves: nothing else folds to * or ?.
    for (char32_t c : folded) {
        if (c == U'*') {
            // A run of stars is one star.
            if (FFolded.empty() || FFolded.back() != AnyRun)
                FFolded.push_back(AnyRun);
        } else {
            FFolded.push_back(c == U'?' ? AnyOne : c);
        }
    }
}

bool TNamePattern::Matches(std::u16string_view name) const
{
    if (!FValid)
        return false;
    // Names hold at most 32 bytes, so at most 32 units: they fold on the
    // stack, with nothing to free (which keeps the loop over a million names
    // free of the WebAssembly build's exception trampolines).
    constexpr size_t Room = 64;
    if (name.size() > Room) {
        std::vector<char32_t> folded;
        return AppendFolded(name, folded) && MatchesFolded(folded.data(), folded.size());
    }
    std::array<char32_t, Room> folded;
    size_t size = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t u = name[i];
        if (u < 0xD800 || u > 0xDFFF) {
            folded[size++] = Folded(u);
        } else if (IsHigh(u) && i + 1 < name.size() && IsLow(name[i + 1])) {
            folded[size++] = Folded(0x10000 + ((char32_t{u} - 0xD800) << 10) + (name[i + 1] - 0xDC00));
            ++i;
        } else {
            return false;
        }
    }
    return MatchesFolded(folded.data(), size);
}

bool TNamePattern::MatchesFolded(const char32_t* text, size_t size) const
{
    const char32_t* pattern = FFolded.data();
    const size_t length = FFolded.size();
    if (!FWhole) {
        if (length == 0)
            return true;
        if (length > size)
            return false;
        for (size_t start = 0; start + length <= size; ++start)
            if (text[start] == pattern[0] && std::equal(pattern + 1, pattern + length, text + start + 1))
                return true;
        return false;
    }
    // Star by star: on a mismatch, the last star takes one character more.
    size_t p = 0;
    size_t t = 0;
    size_t star = length; // none yet
    size_t starText = 0;
    while (t < size) {
        if (p < length && pattern[p] == AnyRun) {
            star = p++;
            starText = t;
        } else if (p < length && (pattern[p] == AnyOne || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != length) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < length && pattern[p] == AnyRun)
        ++p;
    return p == length;
}

TMemberList::TSort TMemberList::TSort::AfterClickOn(int32_t column) const
{
    if (column != Column)
        return {column, true};
    if (Ascending)
        return {column, false};
    return {NoSortColumn, true};
}

void TMemberList::SetMemberCount(int32_t members)
{
    FMembers = members;
    Rebuild();
}

void TMemberList::Detach()
{
    FDat = nullptr;
    FMembers = 0;
    std::vector<int32_t>().swap(FMap);
}

void TMemberList::SetFilter(std::u16string_view pattern)
{
    FFilter = pattern;
    FPattern = TNamePattern(pattern);
    Rebuild();
}

void TMemberList::Sort(int32_t column, bool ascending)
{
    FSort.Column = column >= 0 && column < ColumnCount ? column : NoSortColumn;
    FSort.Ascending = ascending;
    Rebuild();
}

int32_t TMemberList::Available() const
{
    return FDat != nullptr ? std::min(FMembers, FDat->Count()) : 0;
}

void TMemberList::Rebuild()
{
    std::vector<int32_t>().swap(FMap);
    const int32_t members = Available();
    if (!Mapped() || members == 0)
        return;
    if (FFilter.empty()) {
        FMap.resize(static_cast<size_t>(members));
        for (int32_t i = 0; i < members; ++i)
            FMap[static_cast<size_t>(i)] = i;
    } else {
        for (int32_t i = 0; i < members; ++i)
            if (FPattern.Matches(FDat->NameView(i)))
                FMap.push_back(i);
    }
    if (FSort.Column != NoSortColumn)
        SortMap();
}

struct TMemberList::TKeyedMember {
    TNameKey Key;
    int32_t Member;
};

// Sorts members by their names' units from depth on: by six units at once,
// then each run of members that agree on them by the next six. Keys sit
// beside the members, so the sort itself never reaches into the names.
// Members with equal names keep archive order in either direction.
void TMemberList::SortByName(TKeyedMember* first, TKeyedMember* last, size_t depth) const
{
    const bool ascending = FSort.Ascending;
    for (TKeyedMember* m = first; m != last; ++m)
        m->Key = NameKey(FDat->NameView(m->Member), depth);
    std::sort(first, last, [ascending](const TKeyedMember& a, const TKeyedMember& b) {
        if (!(a.Key == b.Key))
            return ascending ? a.Key < b.Key : b.Key < a.Key;
        return a.Member < b.Member;
    });
    for (TKeyedMember* run = first; run != last;) {
        TKeyedMember* end = run + 1;
        while (end != last && end->Key == run->Key)
            ++end;
        // Names that ended inside the key are equal all through.
        if (end - run > 1 && (run->Key.Lo & 0x1FFFF) != 0)
            SortByName(run, end, depth + UnitsPerKey);
        run = end;
    }
}

void TMemberList::SortMap()
{
    if (FSort.Column == ColFileName) {
        std::vector<TKeyedMember> keyed(FMap.size());
        for (size_t i = 0; i < FMap.size(); ++i)
            keyed[i].Member = FMap[i];
        SortByName(keyed.data(), keyed.data() + keyed.size(), 0);
        for (size_t i = 0; i < keyed.size(); ++i)
            FMap[i] = keyed[i].Member;
        return;
    }
    // Equal values keep archive order in either direction.
    std::vector<std::pair<uint32_t, int32_t>> keyed;
    keyed.reserve(FMap.size());
    for (const int32_t member : FMap)
        keyed.emplace_back(FSort.Column == ColOffset ? FDat->OffsetOf(member) : FDat->SizeOf(member), member);
    const bool ascending = FSort.Ascending;
    std::sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        if (a.first != b.first)
            return ascending ? a.first < b.first : b.first < a.first;
        return a.second < b.second;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        FMap[i] = keyed[i].second;
}

int32_t TMemberList::ShownCount() const
{
    return Mapped() ? static_cast<int32_t>(FMap.size()) : Available();
}

int32_t TMemberList::MemberAt(int32_t row) const
{
    if (row < 0 || row >= ShownCount())
        return -1;
    return Mapped() ? FMap[static_cast<size_t>(row)] : row;
}

int32_t TMemberList::RowOf(int32_t member) const
{
    if (!Mapped())
        return member >= 0 && member < ShownCount() ? member : -1;
    const auto it = std::find(FMap.begin(), FMap.end(), member);
    return it == FMap.end() ? -1 : static_cast<int32_t>(it - FMap.begin());
}

TMembersSize TMemberList::SizeOfMembers(std::span<const int32_t> members) const
{
    TMembersSize size;
    for (const int32_t member : members)
        if (member >= 0 && member < Available()) {
            ++size.Members;
            size.Bytes += FDat->SizeOf(member);
        }
    return size;
}

TMembersSize TMemberList::SizeOfRows(int32_t first, int32_t end) const
{
    TMembersSize size;
    first = std::max(first, 0);
    end = std::min(end, ShownCount());
    for (int32_t row = first; row < end; ++row) {
        ++size.Members;
        size.Bytes += FDat->SizeOf(MemberAt(row));
    }
    return size;
}

void AppendDecimal(uint64_t value, std::string& out)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void AppendGroupedDecimal(uint64_t value, std::string& out)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const auto digits = static_cast<size_t>(end - text);
    for (size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0)
            out += ',';
        out += text[i];
    }
}

void AppendMemberLine(const TAsDat& dat, int32_t member, std::string& out)
{
    const std::u16string_view name = dat.NameView(member);
    // Most names need no quoting: they go straight into the line.
    if (NameNeedsQuoting(name))
        out += QuotedName(name);
    else
        AppendUtf8(name, out);
    out += '\t';
    AppendDecimal(dat.OffsetOf(member), out);
    out += '\t';
    AppendDecimal(dat.SizeOf(member), out);
    out += '\n';
}

std::string TMemberList::UncleanNameTip(int32_t member) const
{
    if (FDat == nullptr || member < 0 || member >= FDat->Count() || FDat->NameIsClean(member))
        return {};
    std::string text = "文字コードで表せないバイトを含む名前です:";
    constexpr char Hex[] = "0123456789ABCDEF";
    for (const uint8_t b : FDat->RawNameOf(member)) {
        text += ' ';
        text += Hex[b >> 4];
        text += Hex[b & 0xF];
    }
    return text;
}

std::string TMemberList::StatusText(const TMembersSize& selected) const
{
    const auto grouped = [](uint64_t value) {
        std::string text;
        AppendGroupedDecimal(value, text);
        return text;
    };
    std::string text = grouped(static_cast<uint64_t>(FMembers)) + " 個のファイル";
    if (!FFilter.empty())
        text += " (" + grouped(static_cast<uint64_t>(ShownCount())) + " 個を表示)";
    if (selected.Members > 0)
        text += "  選択: " + grouped(static_cast<uint64_t>(selected.Members)) + " 個, " + grouped(selected.Bytes) + " バイト";
    return text;
}

} // namespace kelvandor
