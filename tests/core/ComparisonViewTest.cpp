// What the viewers show of a comparison: the compared list's rows, their
// change, the filters and sorts over them; the same choice in both versions
// of a sprite; animations in step; the mask of changed pixels.

#include "archive/Strings.h"
#include "archive/asdat.h"
#include "formats/Animation.h"
#include "formats/ComparisonView.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::LoadedSprite;
using kelvandor::testing::TempDir;

namespace {

// Two archives in a scratch folder, loaded, and their compared list.
class ComparedArchives {
public:
    ComparedArchives(const std::vector<DatMember>& Old, const std::vector<DatMember>& New)
    {
        WriteFile(FDir / "old.dat", DatFromMembers(Old));
        WriteFile(FDir / "new.dat", DatFromMembers(New));
        FOld.LoadFromFile(FDir / "old.dat");
        FNew.LoadFromFile(FDir / "new.dat");
        List = std::make_unique<TComparedList>(FOld, FNew);
    }

    // Each shown row as "change name", the change as the column shows it.
    [[nodiscard]] std::string Shown() const
    {
        std::string text;
        for (int32_t k = 0; k < List->ShownCount(); ++k) {
            const int32_t row = List->RowAt(k);
            text += std::string(List->ChangeText(row)) + " " + ToUtf8(std::u16string(List->NameOf(row))) + ";";
        }
        return text;
    }

private:
    TempDir FDir;
    TAsDat FOld, FNew;

public:
    std::unique_ptr<TComparedList> List;
};

std::vector<DatMember> Members(std::initializer_list<std::pair<const char*, const char*>> members)
{
    std::vector<DatMember> out;
    for (const auto& [name, data] : members)
        out.push_back({Ascii(name), Ascii(data)});
    return out;
}

// An old and a new archive with every kind of change: b changed, c removed,
// d moved to e, f added, a and g unchanged.
ComparedArchives EveryChange()
{
    return ComparedArchives(Members({{"a", "same"}, {"b", "old b"}, {"c", "gone"}, {"d", "moving"}, {"g", "kept"}}),
                            Members({{"g", "kept"}, {"a", "same"}, {"b", "new b!"}, {"e", "moving"}, {"f", "fresh"}}));
}

SpritePicture Solid(int32_t w, int32_t h, uint16_t colour)
{
    SpritePicture p(w, h);
    std::fill(p.Alpha.begin(), p.Alpha.end(), uint8_t{31});
    std::fill(p.Colour.begin(), p.Colour.end(), colour);
    return p;
}

// One definition of the given images (each placed with its top-left at
// StartX, StartY) and animations (frames: image, time).
TAsYpf Sprite(const std::vector<std::tuple<SpritePicture, int16_t, int16_t>>& Images,
              const std::vector<std::vector<std::pair<uint16_t, uint32_t>>>& Animations = {})
{
    ImageBlockBuilder block(false);
    YpfDefinition d;
    for (const auto& [picture, x, y] : Images)
        d.ImageDefs.push_back(block.RunLength(x, y, picture));
    for (const auto& frames : Animations) {
        YpfAnimation a;
        for (const auto& [image, time] : frames)
            a.Frames.push_back({.ImageDefIndex = image, .Time = time});
        d.Animations.push_back(a);
    }
    YpfFile f;
    f.Definitions = {d};
    f.ImageBlock = block.Take();
    return LoadedSprite(f);
}

TAsYpfAnimationDef Animation(std::initializer_list<uint32_t> Times)
{
    TAsYpfAnimationDef a;
    for (const uint32_t time : Times) {
        TAsYpfAnimationFrameDef frame;
        frame.Time = time;
        a.Frames.push_back(frame);
    }
    return a;
}

} // namespace

// --- The compared list -----------------------------------------------------------

TEST(ComparedList, NewMembersInArchiveOrderThenTheRemovedOnesFromTheOldArchive)
{
    const ComparedArchives c = EveryChange();
    const TComparedList& list = *c.List;
    EXPECT_EQ(c.Shown(), " g; a;変更 b;移動 e;追加 f;削除 c;");
    ASSERT_EQ(list.RowCount(), 6);
    // Where each row is on either side: an unchanged member's old place is
    // not looked up; a move knows both.
    EXPECT_EQ(list.Row(0), (TComparedRow{TChange::Unchanged, -1, 0, -1}));
    EXPECT_EQ(list.Row(2).OldIndex, 1);
    EXPECT_EQ(list.Row(2).NewIndex, 2);
    EXPECT_EQ(list.Row(3).Change, TChange::Moved);
    EXPECT_EQ(list.Row(3).OldIndex, 3);
    EXPECT_EQ(list.Row(3).NewIndex, 3);
    EXPECT_EQ(list.Row(4).OldIndex, -1);
    EXPECT_TRUE(list.Row(5).Removed());
    EXPECT_EQ(list.Row(5).OldIndex, 2);
    EXPECT_EQ(list.Row(5).NewIndex, -1);
    // A removed row shows the old archive's offset and size.
    EXPECT_EQ(list.SizeOf(5), 4u);
    EXPECT_EQ(list.OffsetOf(5), list.Old().OffsetOf(2));
    EXPECT_EQ(list.RowOfNew(4), 4);
    EXPECT_EQ(list.RowOfRemoved(2), 5);
    EXPECT_EQ(list.RowOfRemoved(1), -1);
    EXPECT_EQ(list.Row(6), TComparedRow{});
}

TEST(ComparedList, HowEachRowOpens)
{
    // Sprites are known by their names here: one that cannot be read is
    // still a sprite whose two versions show side by side, as a damaged
    // side shows its message there.
    const ComparedArchives c(Members({{"changed.ypf", "old"}, {"gone.ypf", "x"}, {"gone.txt", "y"}, {"changed.txt", "1"},
                                      {"same.ypf", "s"}}),
                             Members({{"changed.ypf", "new"}, {"changed.txt", "2"}, {"added.ypf", "a"}, {"same.ypf", "s"}}));
    const TComparedList& list = *c.List;
    using O = TComparedList::TOpening;
    const std::vector<std::pair<const char16_t*, O>> cases = {
        {u"changed.ypf", O::SideBySide}, {u"gone.ypf", O::SideBySide}, {u"gone.txt", O::OldMember},
        {u"changed.txt", O::NewMember},  {u"added.ypf", O::NewMember}, {u"same.ypf", O::NewMember},
    };
    for (const auto& [name, opening] : cases) {
        int32_t row = 0;
        while (row < list.RowCount() && list.NameOf(row) != name)
            ++row;
        ASSERT_LT(row, list.RowCount()) << ToUtf8(std::u16string(name));
        EXPECT_EQ(list.OpeningOf(row), opening) << ToUtf8(std::u16string(name));
    }
    EXPECT_EQ(list.OpeningOf(-1), O::Nothing);
    EXPECT_EQ(list.OpeningOf(list.RowCount()), O::Nothing);
}

TEST(ComparedList, ChangesOnlyAndTheNamePatternTogether)
{
    ComparedArchives c = EveryChange();
    TComparedList& list = *c.List;
    list.SetChangesOnly(true);
    EXPECT_EQ(c.Shown(), "変更 b;移動 e;追加 f;削除 c;");
    EXPECT_EQ(list.ShownPlaceOf(0), -1);
    EXPECT_EQ(list.ShownPlaceOf(5), 3);
    list.SetFilter(u"[bc]");
    EXPECT_EQ(c.Shown(), "");
    list.SetFilter(u"C");
    EXPECT_EQ(c.Shown(), "削除 c;");
    list.SetChangesOnly(false);
    list.SetFilter(u"?");
    EXPECT_EQ(list.ShownCount(), 6);
    list.SetFilter(u"");
    EXPECT_EQ(list.ShownPlaceOf(5), 5);
}

TEST(ComparedList, SortsByEachColumnAndBackToListOrder)
{
    ComparedArchives c = EveryChange();
    TComparedList& list = *c.List;
    list.Sort(TComparedList::ColFileName, true);
    EXPECT_EQ(c.Shown(), " a;変更 b;削除 c;移動 e;追加 f; g;");
    list.Sort(TComparedList::ColChange, true);
    EXPECT_EQ(c.Shown(), "追加 f;変更 b;移動 e;削除 c; g; a;");
    list.Sort(TComparedList::ColChange, false);
    EXPECT_EQ(c.Shown(), " g; a;削除 c;移動 e;変更 b;追加 f;");
    list.Sort(TComparedList::ColSize, true);
    EXPECT_EQ(c.Shown(), " g; a;削除 c;追加 f;変更 b;移動 e;");
    list.Sort(TComparedList::NoSortColumn, true);
    EXPECT_EQ(c.Shown(), " g; a;変更 b;移動 e;追加 f;削除 c;");
}

TEST(ComparedList, StatusLineCountsEachChangeAndTheShownRows)
{
    ComparedArchives c = EveryChange();
    TComparedList& list = *c.List;
    EXPECT_EQ(list.StatusText({}), "5 個のファイル  追加 1  変更 1  削除 1  移動 1");
    list.SetChangesOnly(true);
    EXPECT_EQ(list.StatusText(list.SizeOfRows({2, 5})), "5 個のファイル (4 個を表示)  選択: 2 個, 10 バイト  追加 1  変更 1  削除 1  移動 1");
    const ComparedArchives same(Members({{"a", "x"}}), Members({{"a", "x"}}));
    EXPECT_EQ(same.List->StatusText({}), "1 個のファイル");
    EXPECT_EQ(same.Shown(), " a;");
}

// --- A changed sprite on both sides ---------------------------------------------

TEST(SameChoice, KeepsWhatTheOtherVersionHolds)
{
    // Two images; animation 0 has frames, animation 1 none (not listed).
    const TAsYpf other = Sprite({{Solid(2, 2, 1), 0, 0}, {Solid(2, 2, 2), 0, 0}}, {{{0, 10}}, {}});
    struct Case {
        const char* Desc;
        TSpriteChoice Choice, Expected;
    } cases[] = {
        {"all there", {0, 1, 0}, {0, 1, 0}},
        {"an image it lacks", {0, 2, 0}, {0, -1, 0}},
        {"an animation without frames", {0, 0, 1}, {0, 0, -1}},
        {"an animation it lacks", {0, 0, 5}, {0, 0, -1}},
        {"a definition it lacks", {1, 0, 0}, {-1, -1, -1}},
        {"nothing chosen", {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameChoice(other, c.Choice), c.Expected) << c.Desc;
}

TEST(SameChoice, ListsReachEitherSide)
{
    const TAsYpf one = Sprite({{Solid(2, 2, 1), 0, 0}}, {{}, {{0, 10}}});
    const TAsYpf three = Sprite({{Solid(2, 2, 1), 0, 0}, {Solid(2, 2, 2), 0, 0}, {Solid(2, 2, 3), 0, 0}}, {{{0, 10}}});
    EXPECT_EQ(ComparedDefinitionCount(one, three), 1);
    EXPECT_EQ(ComparedImageCount(one, three, 0), 3);
    EXPECT_EQ(ComparedImageCount(three, one, 0), 3);
    EXPECT_EQ(ComparedImageCount(one, three, 1), 0);
    EXPECT_EQ(ComparedAnimations(one, three, 0), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ComparedAnimations(one, one, 0), (std::vector<int32_t>{1}));
    EXPECT_TRUE(ComparedAnimations(one, three, 3).empty());
}

TEST(AnimationsInStep, BothSidesOnOneClock)
{
    // Old: 100, 100. New: 100, 50, 150 (its second frame's time changed, a
    // frame added). Together they restart after 300.
    const TAsYpfAnimationDef old = Animation({100, 100}), now = Animation({100, 50, 150});
    const TAnimationsInStep step(&old, &now);
    EXPECT_EQ(step.Length(), 300u);
    EXPECT_TRUE(step.Loops());
    EXPECT_EQ(step.Moments(), (std::vector<uint64_t>{0, 100, 150}));
    struct Case {
        uint64_t Time;
        TAnimationsInStep::TFrames Frames;
        uint64_t Stays;
    } cases[] = {
        {0, {0, 0}, 100}, {99, {0, 0}, 1}, {100, {1, 1}, 50}, {150, {1, 2}, 150},
        // The old side holds its last frame until the new one ends.
        {299, {1, 2}, 1}, {300, {0, 0}, 100}, {750, {1, 2}, 150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step.At(c.Time), c.Frames) << c.Time;
        EXPECT_EQ(step.StaysFor(c.Time), c.Stays) << c.Time;
    }
    EXPECT_EQ(step.Stepped(120, 1), 150u);
    EXPECT_EQ(step.Stepped(120, -1), 0u);
    EXPECT_EQ(step.Stepped(150, 1), 0u);
    EXPECT_EQ(step.Stepped(0, -1), 150u);

    // The images the frames show.
    TAsYpfAnimationDef shows = Animation({10, 10});
    shows.Frames[0].ImageDefIndex = 4;
    shows.Frames[1].ImageDefIndex = 2;
    const TAnimationsInStep images(&shows, nullptr);
    EXPECT_EQ(images.ImagesAt(5), (TShownImages{4, -1}));
    EXPECT_EQ(images.ImagesAt(15), (TShownImages{2, -1}));
}

TEST(AnimationsInStep, StopsLoopsAndMissingSides)
{
    // A side that stops on a frame of no time stops both after one play.
    const TAsYpfAnimationDef stops = Animation({100, 0, 40}), loops = Animation({30, 30});
    const TAnimationsInStep a(&stops, &loops);
    EXPECT_FALSE(a.Loops());
    EXPECT_EQ(a.Length(), 100u);
    EXPECT_EQ(a.At(60), (TAnimationsInStep::TFrames{0, 1}));
    EXPECT_EQ(a.At(100), (TAnimationsInStep::TFrames{1, 1}));
    EXPECT_EQ(a.At(5000), (TAnimationsInStep::TFrames{1, 1}));
    EXPECT_EQ(a.StaysFor(5000), 0u);
    EXPECT_EQ(a.Moments(), (std::vector<uint64_t>{0, 30, 100}));

    // A side without the animation shows nothing; the other plays alone.
    const TAnimationsInStep b(nullptr, &loops);
    EXPECT_TRUE(b.Loops());
    EXPECT_EQ(b.At(45), (TAnimationsInStep::TFrames{-1, 1}));

    // Neither has a time: both stand on their first frame.
    const TAsYpfAnimationDef still = Animation({0});
    const TAnimationsInStep c(&still, nullptr);
    EXPECT_EQ(c.At(1000), (TAnimationsInStep::TFrames{0, -1}));
    EXPECT_EQ(c.StaysFor(0), 0u);
    EXPECT_EQ(c.Stepped(0, 3), 0u);
}

// --- Changed pixels --------------------------------------------------------------

TEST(ChangedPixels, MaskOverBothImagesFromTheBasePoint)
{
    SpritePicture changed = Solid(4, 3, 7);
    changed.Colour[1 * 4 + 2] = 9; // (2, 1)
    changed.Alpha[2 * 4 + 3] = 0;  // (3, 2)
    const TAsYpf old = Sprite({{Solid(4, 3, 7), -2, -3}, {Solid(2, 2, 1), 0, 0}});
    const TAsYpf now = Sprite({{changed, -2, -3}, {Solid(3, 2, 1), 1, 0}});

    const TChangedPixels same = ChangedPixels(old, old, 0, 0);
    EXPECT_EQ(same.Count, 0);
    EXPECT_EQ(same.Width, 4);

    const TChangedPixels c = ChangedPixels(old, now, 0, 0);
    EXPECT_EQ(c.Count, 2);
    EXPECT_EQ((std::array{c.Left, c.Top, c.Width, c.Height}), (std::array{-2, -3, 4, 3}));
    EXPECT_TRUE(c.Changed(0, -2));
    EXPECT_TRUE(c.Changed(1, -1));
    EXPECT_FALSE(c.Changed(-2, -3));
    EXPECT_FALSE(c.Changed(100, 100));
    // The same count the comparison gives.
    const TSpriteDiff diff = CompareSprites(old, now);
    ASSERT_EQ(diff.Definitions.size(), 1u);
    ASSERT_FALSE(diff.Definitions[0].Images.empty());
    EXPECT_EQ(diff.Definitions[0].Images[0].ChangedPixels, c.Count);

    // Another size, moved: placed by the base point, the union of both.
    const TChangedPixels moved = ChangedPixels(old, now, 0, 1);
    EXPECT_EQ((std::array{moved.Left, moved.Top, moved.Width, moved.Height}), (std::array{0, 0, 4, 2}));
    EXPECT_EQ(moved.Count, 6); // column 0 gone, columns 2 and 3 new
    EXPECT_FALSE(moved.Changed(1, 0));

    // An image one side lacks: all of the other's pixels.
    const TChangedPixels added = ChangedPixels(old, now, 1, 0);
    EXPECT_EQ(added.Count, 0);
    const TAsYpf fewer = Sprite({{Solid(4, 3, 7), -2, -3}});
    EXPECT_EQ(ChangedPixels(fewer, now, 0, 1).Count, 6);

    // Two frames showing different images: each by its base point.
    const TChangedPixels frames = ChangedPixels(old, 1, now, 1, 0);
    EXPECT_EQ(frames.Count, moved.Count);
    EXPECT_EQ(ChangedPixels(old, 0, now, 5, 0).Count, 12);
}

TEST(ComparedSpriteStatus, TheViewersLineThenFramesThenChangedPixels)
{
    using TFrames = TAnimationsInStep::TFrames;
    struct Case {
        std::optional<TFrames> Frames;
        std::optional<int64_t> Changed;
        const char* Expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "2x  (1, 2)"},
        {TFrames{3, -1}, std::nullopt, "2x  (1, 2)  コマ: 旧 3 / 新 -"},
        {std::nullopt, 1234, "2x  (1, 2)  変更: 1,234 ピクセル"},
        {TFrames{-1, 0}, 0, "2x  (1, 2)  コマ: 旧 - / 新 0  変更: 0 ピクセル"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComparedSpriteStatusText("2x  (1, 2)", c.Frames, c.Changed), c.Expected);
}
