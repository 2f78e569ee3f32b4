#pragma once
// What the viewers show while an archive is compared with its old version:
// the list's rows (every member of the new archive, then the members the
// update removed, each with its change), the rows a filter and the "changes
// only" switch leave, and for a changed sprite the same choice on both
// sides and the frame each side shows at a time, the animations in step
// (the pixels that changed are SpriteDiff's ChangedPixels). The desktop's window and the page lay these
// out; neither decides anything of its own.

#include "archive/MemberList.h"
#include "formats/Comparison.h"
#include "formats/SpriteDiff.h"
#include "formats/asypf.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

class TAsDat;

// The title of the list's column of changes; each row's text in it is
// ChangeColumnText of its change.
inline constexpr const char* ChangeColumnTitle = "変更";

// One row of a compared list: how its member fared, and where it is on each
// side (-1 on the side it is missing from).
struct TComparedRow {
    TChange Change = TChange::Unchanged;
    int32_t OldIndex = -1;
    int32_t NewIndex = -1;
    // Its entry in the comparison's Members; -1 for an unchanged member.
    int32_t Diff = -1;

    // Whether the row shows a member of the old archive only.
    [[nodiscard]] bool Removed() const { return Change == TChange::Removed; }
    friend bool operator==(const TComparedRow&, const TComparedRow&) = default;
};

// The rows of an archive compared with its old version. Row r below the new
// archive's member count is its member r, unchanged unless the comparison
// says otherwise; the rows after them are the removed members, in the old
// archive's order. Which rows show is chosen as the member list chooses
// them: a name pattern (TNamePattern), a column sorted by a header click,
// and, on top, "changes only". Both archives must outlive the list.
class TComparedList {
public:
    // The list's columns: the member list's, then the change.
    enum Column : int32_t {
        ColFileName = TMemberList::ColFileName,
        ColOffset = TMemberList::ColOffset,
        ColSize = TMemberList::ColSize,
        ColChange = TMemberList::ColumnCount,
        ColumnCount
    };
    // No sort: list order.
    static constexpr int32_t NoSortColumn = TMemberList::NoSortColumn;

    // Old and New compared as archives alone (ArchiveInput of each); the
    // comparison is made here, without digests (moves are found by
    // comparing bytes). Throws what CompareInputs throws.
    TComparedList(const TAsDat& Old, const TAsDat& New);
    // A comparison made already, of ArchiveInput(Old) with ArchiveInput(New).
    TComparedList(const TAsDat& Old, const TAsDat& New, TComparison Comparison);

    [[nodiscard]] const TComparison& Comparison() const { return FComparison; }
    [[nodiscard]] const TAsDat& Old() const { return *FOld; }
    [[nodiscard]] const TAsDat& New() const { return *FNew; }

    // Every row, shown or not.
    [[nodiscard]] int32_t RowCount() const;
    [[nodiscard]] TComparedRow Row(int32_t Row) const;
    // The row of a member of the new archive, or of a removed member of the
    // old one; -1 for none.
    [[nodiscard]] int32_t RowOfNew(int32_t Member) const;
    [[nodiscard]] int32_t RowOfRemoved(int32_t OldMember) const;

    // What a row shows, from the side its member lies in (the old one for a
    // removed member): its name, offset and size.
    [[nodiscard]] std::u16string_view NameOf(int32_t Row) const;
    [[nodiscard]] uint32_t OffsetOf(int32_t Row) const;
    [[nodiscard]] uint32_t SizeOf(int32_t Row) const;
    // The 変更 column's text: ChangeColumnText of the row's change.
    [[nodiscard]] const char* ChangeText(int32_t Row) const;

    // How a row opens when it is activated: a sprite that changed or was
    // removed as its two versions side by side (an empty sprite on the side
    // it is missing from); any other removed member as its member of the old
    // archive; every other row as its member of the new archive, as it
    // opens without a comparison. Nothing for a row outside the list.
    enum class TOpening { SideBySide, NewMember, OldMember, Nothing };
    [[nodiscard]] TOpening OpeningOf(int32_t Row) const;

    // The shown rows.
    void SetFilter(std::u16string_view Pattern);
    [[nodiscard]] const std::u16string& Filter() const { return FFilter; }
    // Only the rows whose member was added, changed, removed or moved.
    void SetChangesOnly(bool On);
    [[nodiscard]] bool ChangesOnly() const { return FChangesOnly; }
    // As TMemberList sorts: names by their UTF-16 units, offsets and sizes
    // as numbers, changes in the order added, changed, moved, removed,
    // unchanged; equal values keep list order. A column outside the columns
    // is list order.
    void Sort(int32_t Column, bool Ascending);
    [[nodiscard]] TMemberList::TSort SortOrder() const { return FSort; }

    [[nodiscard]] int32_t ShownCount() const;
    // The row shown at a place in the view, -1 when there is none.
    [[nodiscard]] int32_t RowAt(int32_t Shown) const;
    // Where a row is shown, -1 when it is filtered out.
    [[nodiscard]] int32_t ShownPlaceOf(int32_t Row) const;

    // The status line: the member list's ("1,234 個のファイル (12 個を表示)"),
    // then the count of each change there is ("追加 3  変更 2  削除 1").
    [[nodiscard]] std::string StatusText(const TMembersSize& Selected) const;
    // The rows given, counted and their sizes summed.
    [[nodiscard]] TMembersSize SizeOfRows(const std::vector<int32_t>& Rows) const;

private:
    void Index();
    void Rebuild();
    [[nodiscard]] bool Mapped() const { return !FFilter.empty() || FChangesOnly || FSort.Column != TMemberList::NoSortColumn; }

    const TAsDat* FOld;
    const TAsDat* FNew;
    TComparison FComparison;
    std::vector<int32_t> FDiffOfNew;  // per new member: its entry in Members, -1 when unchanged
    std::vector<int32_t> FRemoved;    // the removed members' entries, in old archive order
    std::vector<int32_t> FMap;        // shown place -> row, while mapped
    mutable std::vector<int32_t> FPlaceOfRow; // row -> shown place, built on first ask while mapped
    std::u16string FFilter;
    TNamePattern FPattern;
    bool FChangesOnly = false;
    TMemberList::TSort FSort;
};

// What a sprite viewer has chosen: a definition, an image definition in it,
// an animation (by number) in it; -1 for none.
struct TSpriteChoice {
    int32_t Definition = -1;
    int32_t ImageDef = -1;
    int32_t Animation = -1;
    friend bool operator==(const TSpriteChoice&, const TSpriteChoice&) = default;
};

// The same choice in the other version of the sprite, as far as it holds
// it: a definition, image or animation it lacks is -1, and so is all that
// lies below a definition it lacks. An animation counts only where a viewer
// lists it (ListedAnimations).
[[nodiscard]] TSpriteChoice SameChoice(const TAsYpf& Other, const TSpriteChoice& Choice);

// What the lists of a sprite compared show, so one choice reaches either
// side: as many definitions as the larger side has; in a definition, as
// many images as the larger side has there, and the animations either side
// lists (ListedAnimations), in order.
[[nodiscard]] int32_t ComparedDefinitionCount(const TAsYpf& Old, const TAsYpf& New);
[[nodiscard]] int32_t ComparedImageCount(const TAsYpf& Old, const TAsYpf& New, int32_t Definition);
[[nodiscard]] std::vector<int32_t> ComparedAnimations(const TAsYpf& Old, const TAsYpf& New, int32_t Definition);

// The image each side shows for a choice and the frames shown: the chosen
// image, or the image of each side's frame of the chosen animation; -1
// where a side shows nothing.
struct TShownImages {
    int32_t Old = -1;
    int32_t New = -1;
    friend bool operator==(const TShownImages&, const TShownImages&) = default;
};

// Two versions of an animation played side by side in step, on one clock:
// both start together and restart together once the longer of the two has
// played; the shorter holds its last frame until then. Where either side
// stops on a frame of no time (PlayedFrameCount), the two play once and
// then hold their last frames. A side without the animation shows nothing
// (-1).
class TAnimationsInStep {
public:
    // Either may be nullptr.
    TAnimationsInStep(const TAsYpfAnimationDef* Old, const TAsYpfAnimationDef* New);

    // The time both take to play, in milliseconds: the longer side's.
    [[nodiscard]] uint64_t Length() const { return FLength; }
    // Whether they start again after Length; otherwise they stand still
    // from then on.
    [[nodiscard]] bool Loops() const { return FLoops; }

    struct TFrames {
        int32_t Old = -1;
        int32_t New = -1;
        friend bool operator==(const TFrames&, const TFrames&) = default;
    };
    // The frame each side shows at Time, in milliseconds from the start.
    [[nodiscard]] TFrames At(uint64_t Time) const;
    // The moments either side changes its frame, from 0, each once, in
    // order: where playing goes on from and stepping stops.
    [[nodiscard]] const std::vector<uint64_t>& Moments() const { return FMoments; }
    // How long the frames shown at Time stay, until either side changes;
    // 0 when they stand still from then on.
    [[nodiscard]] uint64_t StaysFor(uint64_t Time) const;
    // The moment Steps moments after (negative: before) the one Time lies
    // in, round the loop.
    [[nodiscard]] uint64_t Stepped(uint64_t Time, int32_t Steps) const;

    // The image each side shows at Time, for definition Definition of Old
    // and New whose animations these are.
    [[nodiscard]] TShownImages ImagesAt(uint64_t Time) const;

private:
    struct TSide {
        std::vector<uint64_t> Starts; // each played frame's start
        std::vector<int32_t> Images;  // the image each played frame shows
        uint64_t Length = 0;
        bool Stops = false; // its last played frame has no time
    };
    static TSide Played(const TAsYpfAnimationDef* Animation);
    [[nodiscard]] static int32_t FrameAt(const TSide& Side, uint64_t Time);
    // Time as a moment of the first play: round the loop while looping.
    [[nodiscard]] uint64_t Within(uint64_t Time) const;

    TSide FOld, FNew;
    uint64_t FLength = 0;
    bool FLoops = false;
    std::vector<uint64_t> FMoments;
};

// The status line of a sprite's two versions side by side: the sprite
// viewer's line (SpriteStatusText), then, while the two animations play in
// step, the frame each side shows ("コマ: 旧 3 / 新 -", - for none), then,
// while changed pixels are marked, their count ("変更: 295 ピクセル").
[[nodiscard]] std::string ComparedSpriteStatusText(std::string ViewerLine,
                                                   const std::optional<TAnimationsInStep::TFrames>& Frames,
                                                   std::optional<int64_t> ChangedPixels);

} // namespace kelvandor
