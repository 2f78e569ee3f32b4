// Comparisons: members matched by folded name and by occurrence, moves only
// where they pair up one to one, what changed inside sprites (pixels counted
// where both pictures are there, hashes where a snapshot stands in) and the
// portal table, damaged members compared as bytes, snapshots written and
// read back, the JSON's stability, and the report's escaping.

#include "archive/Errors.h"
#include "formats/Comparison.h"
#include "formats/ComparisonInputs.h"
#include "formats/ComparisonJson.h"
#include "formats/ComparisonReport.h"
#include "formats/Sha256.h"

#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

SpritePicture Solid(int32_t w, int32_t h, uint16_t colour, uint8_t alpha = 31)
{
    SpritePicture p(w, h);
    std::fill(p.Alpha.begin(), p.Alpha.end(), alpha);
    std::fill(p.Colour.begin(), p.Colour.end(), colour);
    return p;
}

// A sprite in editable form. Tests copy one, change a single thing and let SpriteOf turn both
// copies into file bytes, so the difference under test is the only one between them.
struct SpriteSpec {
    std::vector<SpritePicture> Images;
    std::vector<std::vector<std::pair<uint16_t, uint32_t>>> Animations; // frames: image, time
    std::vector<int16_t> StartX;                                        // per image; -Width/2 when not given
    bool Palette = false;
    std::array<uint16_t, 256> Colours{};
    uint16_t Width = 0;
};

// Everything goes into one definition, so the differences found in images and animations are all
// under "def 0". Images keep the order of the vector, which is what the frames' image numbers
// refer to.
Bytes SpriteOf(const SpriteSpec& s)
{
    ImageBlockBuilder block(s.Palette);
    YpfDefinition d;
    for (size_t i = 0; i < s.Images.size(); ++i) {
        // Images are centred on x = 0 and stand on y = 0 unless StartX says otherwise: an 8x6
        // image covers (-4, -6) to (4, 0). StartX may be shorter than Images; the rest fall back
        // to the centred position.
        const auto x = i < s.StartX.size() ? s.StartX[i] : static_cast<int16_t>(-s.Images[i].Width / 2);
        d.ImageDefs.push_back(block.RunLength(x, static_cast<int16_t>(-s.Images[i].Height), s.Images[i]));
    }
    for (const auto& frames : s.Animations) {
        YpfAnimation a;
        for (const auto& [image, time] : frames)
            a.Frames.push_back({.ImageDefIndex = image, .Time = time});
        d.Animations.push_back(a);
    }
    YpfFile f;
    f.Width = s.Width;
    f.PaletteFlags = s.Palette ? 1 : 0;
    f.Palette = s.Colours;
    f.Definitions = {d};
    // Taken after the loop over the images, since each RunLength call adds to the block and
    // returns the definition that belongs to it.
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// The base sprite of most cases: three 8x6 images and two animations.
SpriteSpec BaseSprite()
{
    // Red, green and blue images, so that a shown image can be told by its colour. Animation 0
    // shows images 0 and 1 for 100 each, animation 1 shows image 2 for 50.
    SpriteSpec s;
    s.Images = {Solid(8, 6, Rgb565(31, 0, 0)), Solid(8, 6, Rgb565(0, 63, 0)), Solid(8, 6, Rgb565(0, 0, 31))};
    s.Animations = {{{0, 100}, {1, 100}}, {{2, 50}}};
    return s;
}

// Two archives in a scratch folder, loaded and compared.
class Compared {
public:
    // The archives go through real files and the loader rather than being compared in memory. With
    // Digest false the options carry no hash function, and the comparison has to manage without
    // one.
    Compared(const std::vector<DatMember>& Old, const std::vector<DatMember>& New, bool Digest = true)
    {
        WriteFile(FDir / "old.dat", DatFromMembers(Old));
        WriteFile(FDir / "new.dat", DatFromMembers(New));
        FOld.LoadFromFile(FDir / "old.dat");
        FNew.LoadFromFile(FDir / "new.dat");
        FOldInput = ArchiveInput(FOld);
        FNewInput = ArchiveInput(FNew);
        TCompareOptions options;
        if (Digest)
            options.Digest = MakeSha256;
        Result = CompareInputs(FOldInput, FNewInput, options);
    }

    // The expectation reports a wrong count without ending the test, as a fatal assertion cannot
    // be used in a function that returns a value. With no member at all, at(0) throws instead of
    // reading past the end.
    [[nodiscard]] const TMemberDiff& Only() const
    {
        EXPECT_EQ(Result.Members.size(), 1u);
        return Result.Members.at(0);
    }

    TComparison Result;

private:
    // Members are destroyed in reverse order, so the inputs go before the archives they were made
    // from, and the scratch folder goes last. Keep this order when adding fields.
    TempDir FDir;
    TAsDat FOld, FNew;
    TComparisonInput FOldInput, FNewInput;
};

std::string Changes(const TComparison& c)
{
    std::string text;
    for (const TMemberDiff& m : c.Members) {
        text += ChangeLetter(m.Change);
        text += " " + ToUtf8(ShownName(m, true));
        if (m.Change == TChange::Moved)
            text += " " + ToUtf8(m.Name);
        text += ";";
    }
    return text;
}

} // namespace

// --- Members -----------------------------------------------------------------------

TEST(Comparison, MembersAddedRemovedChangedMovedAndUnchanged)
{
    // The new archive lists its members in another order, which counts as no change. grown.bin and
    // GROWN.BIN match by folded name and are shown in the new spelling. same.bin is only counted:
    // it has no entry among the members and no place in the summary.
    const Compared c({{Ascii("same.bin"), {1, 2, 3}},
                      {Ascii("edit.bin"), {1, 2, 3}},
                      {Ascii("grown.bin"), {1}},
                      {Ascii("gone.bin"), {9, 9}},
                      {Ascii("old\\place.bin"), {7, 7, 7, 7}}},
                     {{Ascii("new\\place.bin"), {7, 7, 7, 7}},
                      {Ascii("GROWN.BIN"), {1, 2}},
                      {Ascii("edit.bin"), {1, 2, 4}},
                      {Ascii("same.bin"), {1, 2, 3}},
                      {Ascii("fresh.bin"), {5}}});
    EXPECT_EQ(Changes(c.Result), "M edit.bin;A fresh.bin;D gone.bin;M GROWN.BIN;R old\\place.bin new\\place.bin;");
    EXPECT_EQ(c.Result.Added, 1);
    EXPECT_EQ(c.Result.Removed, 1);
    EXPECT_EQ(c.Result.Changed, 2);
    EXPECT_EQ(c.Result.Moved, 1);
    EXPECT_EQ(c.Result.Unchanged, 1);
    EXPECT_EQ(ComparisonSummary(c.Result), "1 added, 1 removed, 2 changed, 1 moved");
    const TMemberDiff& edit = c.Result.Members[0];
    EXPECT_EQ(edit.OldSha256, Sha256Hex(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(edit.NewSha256, Sha256Hex(std::vector<uint8_t>{1, 2, 4}));
    EXPECT_EQ(edit.OldSize, 3);
}

TEST(Comparison, EachChangeHasItsLetterKeyAndColumnWord)
{
    struct Case {
        TChange Change;
        char Letter;
        std::string Key, Column;
    };
    // Removed is D and Moved is R, so the letters do not follow the initials of the keys.
    for (const Case& c : {Case{TChange::Added, 'A', "added", "追加"}, Case{TChange::Removed, 'D', "removed", "削除"},
                          Case{TChange::Changed, 'M', "changed", "変更"}, Case{TChange::Moved, 'R', "moved", "移動"}}) {
        EXPECT_EQ(ChangeLetter(c.Change), c.Letter) << c.Key;
        EXPECT_EQ(ChangeKey(c.Change), c.Key);
        EXPECT_EQ(ChangeColumnText(c.Change), c.Column) << c.Key;
    }
    EXPECT_EQ(std::string(ChangeColumnText(TChange::Unchanged)), "");
}

TEST(Comparison, SameArchivesAreEqual)
{
    const std::vector<DatMember> members = {{Ascii("a.bin"), {1}}, {Ascii("b.ypf"), SpriteOf(BaseSprite())}};
    const Compared c(members, members);
    EXPECT_TRUE(c.Result.Equal());
    EXPECT_EQ(c.Result.Unchanged, 2);
}

TEST(Comparison, TwinNamesAreMatchedInOrderOfOccurrence)
{
    // All five names fold to the same one. The first pair has equal bytes, the second, {2} against
    // {3}, is a change, and the third new member has no partner left and counts as added.
    // Occurrences are numbered from 1.
    const Compared c({{Ascii("x.bin"), {1}}, {Ascii("X.bin"), {2}}}, {{Ascii("x.bin"), {1}}, {Ascii("x.BIN"), {3}}, {Ascii("x.bin"), {4}}});
    ASSERT_EQ(Changes(c.Result), "M x.BIN;A x.bin;");
    EXPECT_EQ(c.Result.Members[0].Occurrence, 2);
    EXPECT_EQ(c.Result.Members[1].Occurrence, 3);
    EXPECT_EQ(DescribeMember(c.Result.Members[0]).front(), "member 2 of this name, matched in order of occurrence");
}

TEST(Comparison, MovesOnlyWhereTheyPairUpOneToOne)
{
    // Two removed members of the same bytes and one added: no telling which
    // moved. A pair of another size still moves.
    for (const bool digest : {true, false}) {
        // a.bin and b.bin could both have become z.bin, so all three stay as removals and an
        // addition. c.bin and y.bin are the only two with their bytes and pair up. The outcome
        // must be the same with and without a hash function.
        const Compared c({{Ascii("a.bin"), {1, 1}}, {Ascii("b.bin"), {1, 1}}, {Ascii("c.bin"), {5, 5, 5}}},
                         {{Ascii("z.bin"), {1, 1}}, {Ascii("y.bin"), {5, 5, 5}}}, digest);
        EXPECT_EQ(Changes(c.Result), "D a.bin;D b.bin;R c.bin y.bin;A z.bin;") << "digest " << digest;
    }
    // The same size with other bytes is no move.
    const Compared other({{Ascii("a.bin"), {1, 2}}}, {{Ascii("b.bin"), {2, 1}}}, false);
    // {1, 2} and {2, 1} agree in size and even in the sum of their bytes, so only the contents
    // themselves can tell them apart here.
    EXPECT_EQ(Changes(other.Result), "D a.bin;A b.bin;");
}

TEST(Comparison, ADamagedMemberIsComparedAsBytesAndSaidSo)
{
    TempDir dir;
    // The new archive's last member claims bytes past the file's end.
    WriteFile(dir / "old.dat", DatFromMembers({{Ascii("a.bin"), {1, 2, 3, 4}}}));
    // The offsets 76 and 86 give a.bin ten bytes, but only four are written. Those four equal the
    // old member's, and still the member must come out as changed, with the reason on the new
    // side.
    WriteFile(dir / "new.dat", DatFromEntries({{76, Ascii("a.bin")}, {86, {}}}, {1, 2, 3, 4}));
    TAsDat old, now;
    old.LoadFromFile(dir / "old.dat");
    now.LoadFromFile(dir / "new.dat");
    const TComparison c = CompareInputs(ArchiveInput(old), ArchiveInput(now), {.Digest = MakeSha256});
    ASSERT_EQ(c.Members.size(), 1u);
    EXPECT_EQ(c.Members[0].Change, TChange::Changed);
    EXPECT_EQ(c.Members[0].NewProblem, "its bytes end past the end of the archive");
    EXPECT_EQ(DescribeMember(c.Members[0]).front(), "new: its bytes end past the end of the archive; compared as bytes");
}

// --- Sprites -----------------------------------------------------------------------

namespace {

// Compares two sprites as the only members of two archives, so the diff passes through the member
// matching as well. When no sprite diff was made, the failure shows both problems and an empty
// diff is returned, so callers never read an empty optional.
TSpriteDiff SpriteChange(const SpriteSpec& Old, const SpriteSpec& New)
{
    const Compared c({{Ascii("s.ypf"), SpriteOf(Old)}}, {{Ascii("s.ypf"), SpriteOf(New)}});
    const TMemberDiff& m = c.Only();
    EXPECT_TRUE(m.Sprite.has_value()) << m.OldProblem << m.NewProblem;
    return m.Sprite.value_or(TSpriteDiff{});
}

} // namespace

TEST(Comparison, SpriteImagesChangedPixelsAreCountedInTheImagesCoordinates)
{
    SpriteSpec now = BaseSprite();
    // Three pixels of image 1 and the whole of image 2 repainted.
    for (const auto [x, y] : {std::pair{2, 1}, std::pair{3, 1}, std::pair{7, 4}})
        now.Images[1].Colour[now.Images[1].At(x, y)] = Rgb565(31, 63, 31);
    now.Images[2] = Solid(8, 6, Rgb565(9, 9, 9));
    const TSpriteDiff diff = SpriteChange(BaseSprite(), now);
    ASSERT_EQ(diff.Definitions.size(), 1u);
    const auto& images = diff.Definitions[0].Images;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].Index, 1);
    EXPECT_EQ(images[0].ChangedPixels, 3);
    EXPECT_EQ(images[0].Rect, (TPixelRect{2, 1, 6, 4}));
    EXPECT_FALSE(images[0].Bounds);
    // All 8 * 6 = 48 pixels of image 2 differ, and the description adds up both images: 3 + 48 =
    // 51.
    EXPECT_EQ(images[1].ChangedPixels, 48);
    EXPECT_EQ(DescribeSpriteDiff(diff), std::vector<std::string>{"def 0: images 1, 2 changed (51 pixels)"});
}

TEST(Comparison, SpriteDetailTable)
{
    struct Case {
        const char* Desc;
        std::function<void(SpriteSpec&)> Edit;
        std::vector<std::string> Lines;
    };
    // Each edit must give its own line and no other. Removing image 2 leaves animation 1 with a
    // frame that still names it, and that frame is not reported, being unchanged. In the bounds
    // case image 0 keeps its -4, image 1 moves from -4 to -2, so its right edge goes from 4 to 6,
    // and image 2 falls back to the centred position.
    const std::vector<Case> cases = {
        {"a frame's time", [](SpriteSpec& s) { s.Animations[0][1].second = 250; }, {"def 0: animation 0: frame times"}},
        {"the image a frame shows", [](SpriteSpec& s) { s.Animations[1][0].first = 0; }, {"def 0: animation 1: frame images"}},
        {"frames added", [](SpriteSpec& s) { s.Animations[1].push_back({1, 70}); }, {"def 0: animation 1: frames added"}},
        {"an animation added", [](SpriteSpec& s) { s.Animations.push_back({{0, 10}}); }, {"def 0: animation 2 added"}},
        {"an image removed", [](SpriteSpec& s) { s.Images.pop_back(); }, {"def 0: image 2 removed"}},
        {"a moved image is its bounds alone",
         [](SpriteSpec& s) { s.StartX = {-4, -2}; },
         {"def 0: image 1: bounds (-4, -6)-(4, 0) to (-2, -6)-(6, 0)"}},
        {"a header field", [](SpriteSpec& s) { s.Width = 40; }, {"header: Width"}},
    };
    for (const Case& c : cases) {
        SpriteSpec now = BaseSprite();
        c.Edit(now);
        EXPECT_EQ(DescribeSpriteDiff(SpriteChange(BaseSprite(), now)), c.Lines) << c.Desc;
    }
}

TEST(Comparison, PaletteEntriesChangeApartFromTheImagesDrawnFromThem)
{
    SpriteSpec old;
    old.Palette = true;
    old.Images = {Solid(4, 4, 3)};
    // The largest entry is 255 * 97 = 24735, so nothing wraps in 16 bits and every entry is
    // distinct.
    for (size_t k = 0; k < 256; ++k)
        old.Colours[k] = static_cast<uint16_t>(k * 97);
    SpriteSpec now = old;
    now.Colours[3] = 0xFFFF;
    now.Colours[200] = 0x1234;
    const TSpriteDiff diff = SpriteChange(old, now);
    // The pixels hold the palette index 3 in both sprites. Repainting entry 3 changes how the
    // image looks but not what it stores, so only the palette is reported.
    EXPECT_TRUE(diff.Definitions.empty());
    ASSERT_EQ(diff.Palette.size(), 2u);
    EXPECT_EQ(diff.Palette[0].Index, 3);
    EXPECT_EQ(diff.Palette[0].New, 0xFFFF);
    EXPECT_EQ(DescribeSpriteDiff(diff), std::vector<std::string>{"palette: entries 3, 200 changed"});
}

TEST(Comparison, ASpriteOneSideCannotReadIsComparedAsBytes)
{
    Bytes broken = SpriteOf(BaseSprite());
    // Only the new side is spoiled, so the old side must show no problem of its own. Without two
    // readable sprites there is no sprite diff, and the member carries the reader's message.
    broken[0] = 18; // a version no reader takes
    const Compared c({{Ascii("s.ypf"), SpriteOf(BaseSprite())}}, {{Ascii("s.ypf"), broken}});
    const TMemberDiff& m = c.Only();
    EXPECT_FALSE(m.Sprite.has_value());
    EXPECT_TRUE(m.OldProblem.empty());
    EXPECT_EQ(m.NewProblem, "cannot be read as a sprite: 未対応のファイルです");
}

TEST(Comparison, DifferencePictureMarksTheChangedPixels)
{
    SpriteSpec now = BaseSprite();
    // One red pixel turns black. The mark is magenta, and since the image's own red also has 255
    // in the first byte and 0 in the second, the third byte is what tells a mark from the picture.
    now.Images[0].Colour[now.Images[0].At(5, 2)] = Rgb565(0, 0, 0);
    TAsYpf a, b;
    TMemoryStream sa(SpriteOf(BaseSprite())), sb(SpriteOf(now));
    a.LoadFromStream(sa);
    b.LoadFromStream(sb);
    const TRgbaPicture p = DifferencePicture(a, b, 0, 0);
    ASSERT_EQ(p.Width, 8);
    ASSERT_EQ(p.Height, 6);
    int marked = 0;
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            // Four bytes a pixel, row by row without padding: (5, 2) lies at (2 * 8 + 5) * 4 = 84.
            const uint8_t* px = p.Pixels.data() + (y * p.Width + x) * 4;
            const bool mark = px[0] == 0xFF && px[1] == 0 && px[2] == 0xFF;
            marked += mark;
            EXPECT_EQ(mark, x == 5 && y == 2) << x << "," << y;
            EXPECT_EQ(px[3], 255);
        }
    EXPECT_EQ(marked, 1);
}

// --- Portal tables -------------------------------------------------------------------

TEST(Comparison, PortalRowsFieldByField)
{
    // Rows are numbered from 0 and only differing ones are listed, so the first entry of the
    // result is row 1, not row 0. The member names differ in case and still match.
    const Compared c({{Ascii("Portals.tbl"), PortalTable({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})}},
                     {{Ascii("portals.TBL"), PortalTable({{1, 2, 3}, {4, 50, 60}})}});
    const TMemberDiff& m = c.Only();
    ASSERT_TRUE(m.Portals.has_value());
    EXPECT_EQ(DescribeMember(m), (std::vector<std::string>{"row 1: X 5 to 50, Y 6 to 60", "row 2 removed: 7,8,9"}));
    EXPECT_EQ((*m.Portals)[0].Fields, (std::vector<std::string>{"X", "Y"}));
}

// --- Snapshots -----------------------------------------------------------------------

namespace {

// The writer hands out its text in pieces, and they must be joined in the order they come. The
// result is in the form ReadSnapshot takes.
std::vector<uint8_t> SnapshotOf(const TComparisonInput& input)
{
    std::string text;
    WriteSnapshot(input, [&text](const std::string& piece) { text += piece; });
    return {text.begin(), text.end()};
}

} // namespace

TEST(Snapshot, TellsWhichMembersImagesAndAnimationsChangedWithoutTheOldFiles)
{
    TempDir dir;
    SpriteSpec now = BaseSprite();
    now.Images[1].Colour[0] = 0;
    now.Animations[0][0].second = 1;
    const std::vector<DatMember> old = {{Ascii("s.ypf"), SpriteOf(BaseSprite())}, {Ascii("a.bin"), {1}}, {Ascii("b.bin"), {2}}};
    WriteFile(dir / "old.dat", DatFromMembers(old));
    WriteFile(dir / "new.dat", DatFromMembers({{Ascii("s.ypf"), SpriteOf(now)}, {Ascii("a.bin"), {1}}, {Ascii("c.bin"), {3}}}));
    TAsDat oldDat, newDat;
    oldDat.LoadFromFile(dir / "old.dat");
    newDat.LoadFromFile(dir / "new.dat");
    const std::vector<uint8_t> text = SnapshotOf(ArchiveInput(oldDat));
    // The same files give the same bytes.
    EXPECT_EQ(SnapshotOf(ArchiveInput(oldDat)), text);
    // No old.json is ever written: the text comes from memory, and the path only names the
    // snapshot.
    const TComparisonInput snapshot = ReadSnapshot(text, dir / "old.json");
    const TComparison fromSnapshot = CompareInputs(snapshot, ArchiveInput(newDat), {.Digest = MakeSha256});
    // Comparing the two real archives serves as the reference: the snapshot must lead to the same
    // list of member changes and the same old hash.
    const TComparison direct = CompareInputs(ArchiveInput(oldDat), ArchiveInput(newDat), {.Digest = MakeSha256});
    EXPECT_EQ(Changes(fromSnapshot), "D b.bin;A c.bin;M s.ypf;");
    EXPECT_EQ(Changes(fromSnapshot), Changes(direct));
    const TMemberDiff& sprite = fromSnapshot.Members[2];
    ASSERT_TRUE(sprite.Sprite.has_value());
    // A snapshot has hashes in place of pictures and frames, so it can say that the frames of
    // animation 0 changed but not how. Two real sprites would give "frame times" for the same
    // edit.
    EXPECT_EQ(DescribeSpriteDiff(*sprite.Sprite),
              std::vector<std::string>{"def 0: image 1 changed; animation 0: frames changed"});
    EXPECT_FALSE(sprite.Sprite->Definitions[0].Images[0].ChangedPixels.has_value());
    EXPECT_EQ(sprite.OldSha256, direct.Members[2].OldSha256);
    // Pixel counts need both pictures: null in the JSON.
    const auto json = nlohmann::json::parse(ComparisonJson(fromSnapshot, false));
    EXPECT_TRUE(json["members"][2]["sprite"]["definitions"][0]["images"][0]["pixels"].is_null());
}

TEST(Snapshot, RefusesWhatIsNoSnapshotOfThisVersion)
{
    struct Case {
        const char* Desc;
        std::string Text;
        std::string Message;
    };
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    // Each text breaks one rule: 40 nested arrays against the limit of 32, 5000 characters against
    // 4096, version 2 against 1. The bad hash sits in an otherwise complete snapshot, so the
    // reader gets as far as checking it. The last case has no fixed message, because the words
    // after the prefix are left open.
    const std::vector<Case> cases = {
        {"other JSON", R"({"Definitions": []})", "s.json is not a snapshot"},
        {"a later version", R"({"format": "kelvandor-snapshot", "version": 2})",
         "s.json is a snapshot of format version 2; this program reads version 1: a later program wrote it"},
        {"too deep", deep, "s.json: nested more than 32 levels deep"},
        {"a field too long", R"({"format": ")" + std::string(5000, 'x') + R"("})", "s.json: a string longer than 4096 bytes"},
        {"a bad hash",
         R"({"format": "kelvandor-snapshot", "version": 1, "kind": "archive", "archives": [{"path": "", "members": [{"name": "a", "size": 1, "sha256": "xyz"}]}]})",
         "s.json is not a snapshot: \"sha256\" is not 64 lowercase hexadecimal digits"},
        {"not JSON", "{", ""},
    };
    for (const Case& c : cases) {
        const auto message = ThrownMessage([&] { (void)ReadSnapshot({c.Text.begin(), c.Text.end()}, "s.json"); });
        ASSERT_TRUE(message.has_value()) << c.Desc;
        if (!c.Message.empty())
            EXPECT_EQ(*message, c.Message) << c.Desc;
        else
            EXPECT_TRUE(message->starts_with("s.json: not JSON")) << c.Desc << ": " << *message;
    }
}

// --- JSON and the report -------------------------------------------------------------

TEST(ComparisonJson, TheSameBytesEveryRunAndNamesEscaped)
{
    const std::vector<DatMember> old = {{Ascii("a\x1b[2J.bin"), {1}}, {Ascii("s.ypf"), SpriteOf(BaseSprite())}};
    SpriteSpec now = BaseSprite();
    now.Images[0].Colour[0] = 0;
    const std::vector<DatMember> updated = {{Ascii("s.ypf"), SpriteOf(now)}, {Ascii("new\"<b>.bin"), {2}}};
    // Each call writes and loads its archives afresh. The temporary Compared lives until the end
    // of the full expression, so its Result can be passed by reference.
    const std::string first = ComparisonJson(Compared(old, updated).Result, false);
    EXPECT_EQ(ComparisonJson(Compared(old, updated).Result, false), first);
    EXPECT_NE(first.find(R"("name": "a\u001b[2J.bin")"), std::string::npos) << first;
    const auto json = nlohmann::json::parse(first);
    EXPECT_EQ(json["format"], "kelvandor-diff");
    EXPECT_EQ(json["summary"]["changed"], 1);
    const auto& sprite = json["members"][2];
    EXPECT_EQ(sprite["name"], "s.ypf");
    EXPECT_EQ(sprite["old"]["size"], SpriteOf(BaseSprite()).size());
    EXPECT_EQ(sprite["sprite"]["definitions"][0]["images"][0]["pixels"], 1);
    // Only pixel 0 changed, so the rectangle starts at (0, 0) and is one pixel wide and high.
    EXPECT_EQ(sprite["sprite"]["definitions"][0]["images"][0]["rect"], nlohmann::json::array({0, 0, 1, 1}));
    EXPECT_EQ(json["members"][1]["name"], "new\"<b>.bin");
}

TEST(ComparisonReport, NamesAreTextAndOnlyWhatChangedGetsAPicture)
{
    TempDir dir;
    SpriteSpec now = BaseSprite();
    // Image 2 is shown by animation 1, whose frames stay as they were, while animation 0 gets a
    // new frame time. The files expected below include a picture of animation 0 but none of
    // animation 1: a repainted image alone does not make its animation count as changed.
    now.Images[2].Colour[3] = 0;
    now.Animations[0][0].second = 300;
    const std::vector<DatMember> old = {{Ascii("<img src=x onerror=alert(1)>.ypf"), SpriteOf(BaseSprite())},
                                        {Ascii("same.ypf"), SpriteOf(BaseSprite())}};
    const std::vector<DatMember> updated = {{Ascii("<img src=x onerror=alert(1)>.ypf"), SpriteOf(now)},
                                            {Ascii("same.ypf"), SpriteOf(BaseSprite())}};
    WriteFile(dir / "old.dat", DatFromMembers(old));
    WriteFile(dir / "new.dat", DatFromMembers(updated));
    TAsDat a, b;
    a.LoadFromFile(dir / "old.dat");
    b.LoadFromFile(dir / "new.dat");
    const TComparisonInput oldInput = ArchiveInput(a), newInput = ArchiveInput(b);
    const TComparison c = CompareInputs(oldInput, newInput, {.Digest = MakeSha256});
    WriteComparisonReport(c, oldInput, newInput, dir / "report");
    std::ifstream in(dir / "report" / "index.html");
    std::stringstream html;
    html << in.rdbuf();
    const std::string page = html.str();
    // This check needs the next one beside it: a page that left the name out altogether would pass
    // here, but not there.
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;.ypf"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("://"), std::string::npos) << "nothing from elsewhere";
    // One changed image (old, new, difference) and one changed animation
    // (old and new side by side): nothing for the unchanged member.
    EXPECT_EQ(kelvandor::testing::FilesUnder(dir / "report"),
              (std::vector<std::string>{"index.html", "m0-d0-a0.webp", "m0-d0-i2-diff.png", "m0-d0-i2-new.png", "m0-d0-i2-old.png"}));
}

TEST(ComparisonReport, AnimationsPlayInStepTheShorterHoldingItsLastFrame)
{
    SpriteSpec now = BaseSprite();
    now.Animations[0] = {{0, 100}, {1, 150}, {2, 30}};
    TAsYpf a, b;
    TMemoryStream sa(SpriteOf(BaseSprite())), sb(SpriteOf(now));
    a.LoadFromStream(sa);
    b.LoadFromStream(sb);
    const TSideBySide both = SideBySide(a, b, 0, 0);
    // Two pictures of 8 with 8 between them, so the new side starts at x = 16. The callback reads
    // its first pixel at byte 16 * 4.
    EXPECT_EQ(both.Width, 8 + 8 + 8);
    EXPECT_EQ(both.Height, 6);
    // Old: 0-100 image 0, 100-200 image 1 (then held); new: 0-100, 100-250,
    // 250-280. Image 0 is red, 1 green, 2 blue.
    std::vector<uint32_t> times;
    std::string shown;
    const auto colour = [](const uint8_t* px) { return px[0] == 255 ? 'r' : px[1] == 255 ? 'g' : px[2] == 255 ? 'b' : '?'; };
    both.Frames([&](const std::vector<uint8_t>& pixels, uint32_t time) {
        times.push_back(time);
        shown += colour(pixels.data());
        shown += colour(pixels.data() + 16 * 4);
        shown += ' ';
    });
    // The old animation would end at 200, but its last frame is held, so nothing changes there and
    // no step is cut: the second step runs from 100 to 250. For the last 30 the old side still
    // shows green beside the new side's blue, which gives "gb".
    EXPECT_EQ(times, (std::vector<uint32_t>{100, 150, 30}));
    EXPECT_EQ(shown, "rr gg gb ");
}

TEST(ComparisonReport, AFolderHoldingFilesIsRefusedUnlessAllowed)
{
    TempDir dir;
    // A missing folder and an empty one both pass. These checks have to come before mine.txt is
    // written, since one file in the folder is enough for a refusal.
    EXPECT_NO_THROW(CheckOutputFolder(dir / "missing", false));
    EXPECT_NO_THROW(CheckOutputFolder(dir.Path(), false));
    WriteFile(dir / "mine.txt", {1});
    EXPECT_THROW(CheckOutputFolder(dir.Path(), false), EFolderNotEmpty);
    EXPECT_NO_THROW(CheckOutputFolder(dir.Path(), true));
}
