#include "ComparisonView.h"

#include "archive/asdat.h"
#include "formats/Animation.h"

#include <algorithm>
#include <array>

namespace kelvandor {

namespace {

// Where a change sorts in its column.
int ChangeRank(TChange Change)
{
    switch (Change) {
    case TChange::Added: return 0;
    case TChange::Changed: return 1;
    case TChange::Moved: return 2;
    case TChange::Removed: return 3;
    case TChange::Unchanged: break;
    }
    return 4;
}

} // namespace

TComparedList::TComparedList(const TAsDat& Old, const TAsDat& New)
    : TComparedList(Old, New, CompareInputs(ArchiveInput(Old), ArchiveInput(New)))
{
}

TComparedList::TComparedList(const TAsDat& Old, const TAsDat& New, TComparison Comparison)
    : FOld(&Old), FNew(&New), FComparison(std::move(Comparison))
{
    Index();
}

void TComparedList::Index()
{
    FDiffOfNew.assign(static_cast<size_t>(FNew->Count()), -1);
    FRemoved.clear();
    for (size_t k = 0; k < FComparison.Members.size(); ++k) {
        const TMemberDiff& m = FComparison.Members[k];
        if (m.Change == TChange::Removed) {
            if (m.OldIndex >= 0 && m.OldIndex < FOld->Count())
                FRemoved.push_back(static_cast<int32_t>(k));
        } else if (m.NewIndex >= 0 && m.NewIndex < FNew->Count()) {
            FDiffOfNew[static_cast<size_t>(m.NewIndex)] = static_cast<int32_t>(k);
        }
    }
    std::sort(FRemoved.begin(), FRemoved.end(), [this](int32_t a, int32_t b) {
        return FComparison.Members[static_cast<size_t>(a)].OldIndex < FComparison.Members[static_cast<size_t>(b)].OldIndex;
    });
    Rebuild();
}

int32_t TComparedList::RowCount() const
{
    return static_cast<int32_t>(FDiffOfNew.size() + FRemoved.size());
}

TComparedRow TComparedList::Row(int32_t Row) const
{
    TComparedRow row;
    if (Row < 0 || Row >= RowCount())
        return row;
    const auto newCount = static_cast<int32_t>(FDiffOfNew.size());
    row.Diff = Row < newCount ? FDiffOfNew[static_cast<size_t>(Row)] : FRemoved[static_cast<size_t>(Row - newCount)];
    if (row.Diff < 0) {
        // Unchanged: matched by name at its own place or elsewhere, the
        // comparison keeps no entry; the old side is not looked up.
        row.NewIndex = Row;
        return row;
    }
    const TMemberDiff& m = FComparison.Members[static_cast<size_t>(row.Diff)];
    row.Change = m.Change;
    row.OldIndex = m.OldIndex;
    row.NewIndex = m.NewIndex;
    return row;
}

int32_t TComparedList::RowOfNew(int32_t Member) const
{
    return Member >= 0 && static_cast<size_t>(Member) < FDiffOfNew.size() ? Member : -1;
}

int32_t TComparedList::RowOfRemoved(int32_t OldMember) const
{
    const auto at = std::lower_bound(FRemoved.begin(), FRemoved.end(), OldMember, [this](int32_t diff, int32_t member) {
        return FComparison.Members[static_cast<size_t>(diff)].OldIndex < member;
    });
    if (at == FRemoved.end() || FComparison.Members[static_cast<size_t>(*at)].OldIndex != OldMember)
        return -1;
    return static_cast<int32_t>(FDiffOfNew.size() + static_cast<size_t>(at - FRemoved.begin()));
}

std::u16string_view TComparedList::NameOf(int32_t Row) const
{
    const TComparedRow row = this->Row(Row);
    if (row.Removed())
        return FOld->NameView(row.OldIndex);
    return row.NewIndex >= 0 ? FNew->NameView(row.NewIndex) : std::u16string_view();
}

uint32_t TComparedList::OffsetOf(int32_t Row) const
{
    const TComparedRow row = this->Row(Row);
    if (row.Removed())
        return FOld->OffsetOf(row.OldIndex);
    return row.NewIndex >= 0 ? FNew->OffsetOf(row.NewIndex) : 0;
}

uint32_t TComparedList::SizeOf(int32_t Row) const
{
    const TComparedRow row = this->Row(Row);
    if (row.Removed())
        return FOld->SizeOf(row.OldIndex);
    return row.NewIndex >= 0 ? FNew->SizeOf(row.NewIndex) : 0;
}

const char* TComparedList::ChangeText(int32_t Row) const
{
    return ChangeColumnText(this->Row(Row).Change);
}

TComparedList::TOpening TComparedList::OpeningOf(int32_t Row) const
{
    if (Row < 0 || Row >= RowCount())
        return TOpening::Nothing;
    const TComparedRow r = this->Row(Row);
    const bool sprite = r.Diff >= 0 && FComparison.Members[static_cast<size_t>(r.Diff)].Kind == TMemberKind::Sprite;
    if (sprite && (r.Change == TChange::Changed || r.Change == TChange::Removed))
        return TOpening::SideBySide;
    return r.Removed() ? TOpening::OldMember : TOpening::NewMember;
}

void TComparedList::SetFilter(std::u16string_view Pattern)
{
    FFilter = std::u16string(Pattern);
    FPattern = TNamePattern(Pattern);
    Rebuild();
}

void TComparedList::SetChangesOnly(bool On)
{
    FChangesOnly = On;
    Rebuild();
}

void TComparedList::Sort(int32_t Column, bool Ascending)
{
    FSort = Column >= 0 && Column < ColumnCount ? TMemberList::TSort{Column, Ascending} : TMemberList::TSort{};
    Rebuild();
}

void TComparedList::Rebuild()
{
    FMap.clear();
    FPlaceOfRow.clear();
    if (!Mapped())
        return;
    const int32_t rows = RowCount();
    const auto newCount = static_cast<int32_t>(FDiffOfNew.size());
    for (int32_t r = 0; r < rows; ++r) {
        // Unchanged rows are the members of the new archive without an entry.
        if (FChangesOnly && r < newCount && FDiffOfNew[static_cast<size_t>(r)] < 0)
            continue;
        if (!FFilter.empty() && !FPattern.Matches(NameOf(r)))
            continue;
        FMap.push_back(r);
    }
    if (FSort.Column == TMemberList::NoSortColumn)
        return;
    const bool ascending = FSort.Ascending;
    const auto ordered = [ascending](const auto& a, const auto& b, int32_t ra, int32_t rb) {
        if (a != b)
            return ascending ? a < b : b < a;
        return ra < rb;
    };
    switch (FSort.Column) {
    case ColFileName:
        std::stable_sort(FMap.begin(), FMap.end(), [&](int32_t a, int32_t b) { return ordered(NameOf(a), NameOf(b), a, b); });
        break;
    case ColOffset:
        std::stable_sort(FMap.begin(), FMap.end(), [&](int32_t a, int32_t b) { return ordered(OffsetOf(a), OffsetOf(b), a, b); });
        break;
    case ColSize:
        std::stable_sort(FMap.begin(), FMap.end(), [&](int32_t a, int32_t b) { return ordered(SizeOf(a), SizeOf(b), a, b); });
        break;
    default:
        std::stable_sort(FMap.begin(), FMap.end(), [&](int32_t a, int32_t b) {
            return ordered(ChangeRank(Row(a).Change), ChangeRank(Row(b).Change), a, b);
        });
        break;
    }
}

int32_t TComparedList::ShownCount() const
{
    return Mapped() ? static_cast<int32_t>(FMap.size()) : RowCount();
}

int32_t TComparedList::RowAt(int32_t Shown) const
{
    if (Shown < 0 || Shown >= ShownCount())
        return -1;
    return Mapped() ? FMap[static_cast<size_t>(Shown)] : Shown;
}

int32_t TComparedList::ShownPlaceOf(int32_t Row) const
{
    if (Row < 0 || Row >= RowCount())
        return -1;
    if (!Mapped())
        return Row;
    if (FPlaceOfRow.empty()) {
        FPlaceOfRow.assign(static_cast<size_t>(RowCount()), -1);
        for (size_t k = 0; k < FMap.size(); ++k)
            FPlaceOfRow[static_cast<size_t>(FMap[k])] = static_cast<int32_t>(k);
    }
    return FPlaceOfRow[static_cast<size_t>(Row)];
}

TMembersSize TComparedList::SizeOfRows(const std::vector<int32_t>& Rows) const
{
    TMembersSize size;
    for (const int32_t r : Rows)
        if (r >= 0 && r < RowCount()) {
            ++size.Members;
            size.Bytes += SizeOf(r);
        }
    return size;
}

std::string TComparedList::StatusText(const TMembersSize& Selected) const
{
    const auto grouped = [](uint64_t value) {
        std::string text;
        AppendGroupedDecimal(value, text);
        return text;
    };
    std::string text = grouped(static_cast<uint64_t>(FNew->Count())) + " 個のファイル";
    if (Mapped() && (FChangesOnly || !FFilter.empty()))
        text += " (" + grouped(static_cast<uint64_t>(ShownCount())) + " 個を表示)";
    if (Selected.Members > 0)
        text += "  選択: " + grouped(static_cast<uint64_t>(Selected.Members)) + " 個, " + grouped(Selected.Bytes) + " バイト";
    const std::array<std::pair<TChange, int64_t>, 4> counts = {{{TChange::Added, FComparison.Added},
                                                                 {TChange::Changed, FComparison.Changed},
                                                                 {TChange::Removed, FComparison.Removed},
                                                                 {TChange::Moved, FComparison.Moved}}};
    for (const auto& [change, count] : counts)
        if (count > 0)
            text += std::string("  ") + ChangeColumnText(change) + " " + grouped(static_cast<uint64_t>(count));
    return text;
}

// --- A changed sprite on both sides ---------------------------------------------

TSpriteChoice SameChoice(const TAsYpf& Other, const TSpriteChoice& Choice)
{
    TSpriteChoice same;
    if (Choice.Definition < 0 || Choice.Definition >= Other.Count())
        return same;
    same.Definition = Choice.Definition;
    const TAsYpfDefinition& definition = Other.GetDefinition(Choice.Definition);
    if (Choice.ImageDef >= 0 && static_cast<size_t>(Choice.ImageDef) < definition.ImageDefs.size())
        same.ImageDef = Choice.ImageDef;
    const std::vector<int32_t> listed = ListedAnimations(definition);
    if (std::find(listed.begin(), listed.end(), Choice.Animation) != listed.end())
        same.Animation = Choice.Animation;
    return same;
}

int32_t ComparedDefinitionCount(const TAsYpf& Old, const TAsYpf& New)
{
    return std::max(Old.Count(), New.Count());
}

int32_t ComparedImageCount(const TAsYpf& Old, const TAsYpf& New, int32_t Definition)
{
    size_t count = 0;
    for (const TAsYpf* ypf : {&Old, &New})
        if (Definition >= 0 && Definition < ypf->Count())
            count = std::max(count, ypf->GetDefinition(Definition).ImageDefs.size());
    return static_cast<int32_t>(count);
}

std::vector<int32_t> ComparedAnimations(const TAsYpf& Old, const TAsYpf& New, int32_t Definition)
{
    std::vector<int32_t> numbers;
    for (const TAsYpf* ypf : {&Old, &New})
        if (Definition >= 0 && Definition < ypf->Count()) {
            const std::vector<int32_t> listed = ListedAnimations(ypf->GetDefinition(Definition));
            numbers.insert(numbers.end(), listed.begin(), listed.end());
        }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

TAnimationsInStep::TSide TAnimationsInStep::Played(const TAsYpfAnimationDef* Animation)
{
    TSide side;
    if (Animation == nullptr)
        return side;
    const size_t played = PlayedFrameCount(*Animation);
    for (size_t k = 0; k < played; ++k) {
        side.Starts.push_back(side.Length);
        side.Images.push_back(Animation->Frames[k].ImageDefIndex);
        side.Length += Animation->Frames[k].Time;
    }
    side.Stops = played > 0 && Animation->Frames[played - 1].Time == 0;
    return side;
}

TAnimationsInStep::TAnimationsInStep(const TAsYpfAnimationDef* Old, const TAsYpfAnimationDef* New)
    : FOld(Played(Old)), FNew(Played(New))
{
    FLength = std::max(FOld.Length, FNew.Length);
    FLoops = FLength > 0 && !FOld.Stops && !FNew.Stops;
    for (const TSide* side : {&FOld, &FNew})
        for (const uint64_t start : side->Starts)
            if (start < FLength || start == 0 || !FLoops)
                FMoments.push_back(start);
    if (FMoments.empty())
        FMoments.push_back(0);
    std::sort(FMoments.begin(), FMoments.end());
    FMoments.erase(std::unique(FMoments.begin(), FMoments.end()), FMoments.end());
}

int32_t TAnimationsInStep::FrameAt(const TSide& Side, uint64_t Time)
{
    if (Side.Starts.empty())
        return -1;
    // The last frame that started by then.
    const auto at = std::upper_bound(Side.Starts.begin(), Side.Starts.end(), Time) - Side.Starts.begin() - 1;
    return static_cast<int32_t>(std::max<ptrdiff_t>(at, 0));
}

uint64_t TAnimationsInStep::Within(uint64_t Time) const
{
    return FLoops ? Time % FLength : Time;
}

TAnimationsInStep::TFrames TAnimationsInStep::At(uint64_t Time) const
{
    const uint64_t t = Within(Time);
    return {FrameAt(FOld, t), FrameAt(FNew, t)};
}

TShownImages TAnimationsInStep::ImagesAt(uint64_t Time) const
{
    const TFrames frames = At(Time);
    return {frames.Old < 0 ? -1 : FOld.Images[static_cast<size_t>(frames.Old)],
            frames.New < 0 ? -1 : FNew.Images[static_cast<size_t>(frames.New)]};
}

uint64_t TAnimationsInStep::StaysFor(uint64_t Time) const
{
    const uint64_t t = Within(Time);
    const auto next = std::upper_bound(FMoments.begin(), FMoments.end(), t);
    if (next != FMoments.end())
        return *next - t;
    return FLoops ? FLength - t : 0;
}

uint64_t TAnimationsInStep::Stepped(uint64_t Time, int32_t Steps) const
{
    const auto count = static_cast<int64_t>(FMoments.size());
    const uint64_t t = Within(Time);
    const int64_t at = std::upper_bound(FMoments.begin(), FMoments.end(), t) - FMoments.begin() - 1;
    const int64_t to = ((at + Steps) % count + count) % count;
    return FMoments[static_cast<size_t>(to)];
}

std::string ComparedSpriteStatusText(std::string ViewerLine, const std::optional<TAnimationsInStep::TFrames>& Frames,
                                     std::optional<int64_t> ChangedPixels)
{
    std::string text = std::move(ViewerLine);
    if (Frames) {
        const auto frame = [&text](int32_t f) {
            if (f < 0)
                text += '-';
            else
                AppendGroupedDecimal(static_cast<uint64_t>(f), text);
        };
        text += "  コマ: 旧 ";
        frame(Frames->Old);
        text += " / 新 ";
        frame(Frames->New);
    }
    if (ChangedPixels) {
        text += "  変更: ";
        AppendGroupedDecimal(static_cast<uint64_t>(std::max<int64_t>(*ChangedPixels, 0)), text);
        text += " ピクセル";
    }
    return text;
}

} // namespace kelvandor
