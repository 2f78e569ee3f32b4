// Thumbnails of members: which picture a sprite is shown by and how it is
// shrunk and placed, the kinds of the other members, a damaged sprite's
// reason, the tip, and the store that keeps drawn thumbnails within their
// budget and drops work for cells scrolled away. (That the pictures are
// render's pixels is checked through the command line, in
// CliThumbnailTest.)

#include "archive/RangeStream.h"
#include "archive/asdat.h"
#include "formats/Thumbnail.h"
#include "formats/ThumbnailGrid.h"
#include "formats/ThumbnailStore.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::LoadedSprite;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

// One definition whose images are w x h run-length pictures at (x0, y0).
YpfFile SpriteOf(std::vector<std::array<int16_t, 4>> images, uint32_t seed = 1)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    YpfDefinition& d = f.Definitions.emplace_back();
    for (const auto& [x0, y0, w, h] : images) {
        if (w <= 0 || h <= 0)
            d.ImageDefs.push_back({.StartY = y0, .StartX = x0, .EndY = y0, .EndX = x0, .Flags = 12});
        else
            d.ImageDefs.push_back(block.RunLength(x0, y0, RandomRuns(w, h, false, seed++)));
    }
    d.Animations = {{.Frames = {{0, 100}}}, {}};
    f.ImageBlock = block.Take();
    return f;
}

// A palette sprite whose first image is raw, and one without a palette
// whose first image is run-length, each with more images after it.
std::vector<Bytes> SpritesOfBothLayouts()
{
    ImageBlockBuilder block(true);
    YpfFile f;
    f.PaletteFlags = 1;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    f.Definitions = {{.ImageDefs = {block.Raw(-4, -4, RandomRuns(9, 7, true, 3)),
                                    block.RunLength(-50, -60, RandomRuns(120, 130, true, 4)),
                                    block.RunLength(0, 0, RandomRuns(6, 6, true, 5), false)}}};
    f.ImageBlock = block.Take();
    return {YpfBytes(f), YpfBytes(SpriteOf({{0, 0, 0, 0}, {-20, -9, 40, 33}, {0, 0, 90, 70}, {5, 5, 12, 12}}, 7))};
}

// An archive of the members given, in a scratch folder, loaded.
struct Archive {
    TempDir Dir;
    TAsDat Dat;
    explicit Archive(const std::vector<DatMember>& members)
    {
        WriteFile(Dir / "a.dat", DatFromMembers(members));
        Dat.LoadFromFile(Dir / "a.dat");
    }
    TThumbnail Of(int32_t member, int32_t side = 96) const { return MemberThumbnail(ThumbnailMemberOf(Dat, member), side); }
};

} // namespace

TEST(Thumbnail, ShrinksByTheSmallestWholeFactorThatFits)
{
    struct Case {
        int64_t Width, Height;
        int32_t Side, Factor;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 48, 1},
                                           {96, 96, 96, 1},
                                           {97, 10, 96, 2},
                                           {10, 97, 96, 2},
                                           {192, 192, 96, 2},
                                           {193, 5, 96, 3},
                                           {65535, 1, 48, 1366},
                                           {300, 40, 256, 2}})
        EXPECT_EQ(ShrinkFactor(c.Width, c.Height, c.Side), c.Factor) << c.Width << "x" << c.Height << " at " << c.Side;
    EXPECT_EQ(ClampedThumbnailSide(0), ThumbnailMinSide);
    EXPECT_EQ(ClampedThumbnailSide(1 << 20), ThumbnailMaxSide);
    EXPECT_EQ(ClampedThumbnailSide(100), 100);
}

TEST(Thumbnail, ShowsTheFirstImageWithAnAreaCentredInItsSquare)
{
    // The first definition has no images, the second an image without area
    // before its first real one.
    YpfFile f = SpriteOf({{0, 0, 0, 0}, {-7, -30, 150, 41}, {0, 0, 5, 5}});
    f.Definitions.insert(f.Definitions.begin(), YpfDefinition{});
    const TAsYpf ypf = LoadedSprite(f);
    const std::optional<TSpritePicture> picture = ThumbnailPicture(ypf, 96);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Choice.Definition, 1);
    EXPECT_EQ(picture->Choice.Image, 1);
    EXPECT_EQ(picture->Scale, 2);
    EXPECT_EQ(picture->Picture.Width(), 75);
    EXPECT_EQ(picture->Picture.Height(), 21);
    EXPECT_EQ(picture->X, (96 - 75) / 2);
    EXPECT_EQ(picture->Y, (96 - 21) / 2);

    EXPECT_FALSE(ThumbnailPicture(LoadedSprite(SpriteOf({{0, 0, 0, 0}})), 96));
}

TEST(Thumbnail, EachKindOfMember)
{
    const YpfFile noImage = SpriteOf({{3, 3, 0, 0}});
    Archive a({{Ascii("a.ypf"), YpfBytes(SpriteOf({{-2, -3, 20, 10}, {0, 0, 4, 4}}))},
               {Ascii("Portals.tbl"), PortalTable({{1, 2, 3}})},
               {Ascii("maps\\Portals.tbl"), PortalTable({{1, 2, 3}})},
               {Ascii("readme.txt"), Ascii("hello")},
               {Ascii("EMPTY.YPF"), YpfBytes(noImage)}});
    const TThumbnail sprite = a.Of(0);
    EXPECT_EQ(sprite.Kind, TThumbnailKind::Picture);
    EXPECT_EQ(sprite.Definitions, 1);
    EXPECT_EQ(sprite.Images, 2);
    EXPECT_EQ(sprite.Animations, 1); // the one with frames, as the viewer lists them
    EXPECT_EQ(sprite.Sprite.Picture.Width(), 20);
    EXPECT_EQ(a.Of(1).Kind, TThumbnailKind::PortalTable);
    EXPECT_EQ(a.Of(2).Kind, TThumbnailKind::Other);
    EXPECT_EQ(a.Of(3).Kind, TThumbnailKind::Other);
    const TThumbnail empty = a.Of(4);
    EXPECT_EQ(empty.Kind, TThumbnailKind::NoPicture);
    EXPECT_EQ(empty.Images, 1);

    EXPECT_EQ(ThumbnailKindOf(u"x\\y.Ypf"), TThumbnailKind::Picture);
    EXPECT_EQ(ThumbnailKindOf(u"portals.TBL"), TThumbnailKind::PortalTable);
}

TEST(Thumbnail, ADamagedSpriteIsBrokenWithTheLoadersMessage)
{
    const Bytes good = YpfBytes(SpriteOf({{0, 0, 30, 30}}));
    Bytes wrongVersion = good;
    wrongVersion[0] = 18;
    const Bytes cut(good.begin(), good.begin() + 40);
    Archive a({{Ascii("version.ypf"), wrongVersion}, {Ascii("cut.ypf"), cut}, {Ascii("empty.ypf"), {}}});
    for (int32_t m = 0; m < a.Dat.Count(); ++m) {
        const Bytes& bytes = m == 0 ? wrongVersion : m == 1 ? cut : Bytes{};
        const std::optional<std::string> expected = ThrownMessage([&] { (void)LoadedSprite(bytes); });
        ASSERT_TRUE(expected) << m;
        const TThumbnail t = a.Of(m);
        EXPECT_EQ(t.Kind, TThumbnailKind::Broken) << m;
        EXPECT_EQ(t.Problem, *expected) << m;
        EXPECT_EQ(t.Sprite.Picture.Width(), 0);
    }
    EXPECT_EQ(a.Of(0).Problem, "未対応のファイルです");

    // A member whose bytes the file no longer holds, then the archive gone.
    const TThumbnailMember member = ThumbnailMemberOf(a.Dat, 1);
    std::filesystem::resize_file(a.Dir / "a.dat", member.Offset + 10);
    EXPECT_EQ(MemberThumbnail(member, 96).Problem, "ストリームからの読み取りエラー");
    std::filesystem::remove(a.Dir / "a.dat");
    EXPECT_EQ(MemberThumbnail(member, 96).Problem, "DATファイルが開けません");
}

TEST(Thumbnail, HostileSpritesEndInAPictureOrAReason)
{
    // Every prefix of a sprite with a raw, a run-length and a shadow image,
    // and the fuzzer's seeds: none throws, none hangs, every picture fits.
    const Bytes whole = SpritesOfBothLayouts()[0];
    std::vector<DatMember> members;
    for (size_t n = 0; n <= whole.size(); n += std::max<size_t>(1, whole.size() / 97))
        members.push_back({Ascii("cut" + std::to_string(n) + ".ypf"), Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n))});
    for (const auto& seed : std::filesystem::directory_iterator(KELVANDOR_FUZZ_CORPUS "/ypf"))
        members.push_back({Ascii(seed.path().filename().string() + ".ypf"), ReadFile(seed.path())});
    members.push_back({Ascii("whole.ypf"), whole});
    Archive a(members);
    int pictures = 0, broken = 0;
    for (int32_t m = 0; m < a.Dat.Count(); ++m)
        for (const int32_t side : {ThumbnailMinSide, ThumbnailMaxSide}) {
            const TThumbnail t = a.Of(m, side);
            if (t.Kind == TThumbnailKind::Broken) {
                EXPECT_NE(t.Problem, "") << m;
                ++broken;
            } else if (t.Kind == TThumbnailKind::Picture) {
                EXPECT_LE(t.Sprite.Picture.Width(), side);
                EXPECT_LE(t.Sprite.Picture.Height(), side);
                EXPECT_GE(t.Sprite.X, 0);
                ++pictures;
            }
        }
    EXPECT_GT(pictures, 0);
    EXPECT_GT(broken, 0);
    EXPECT_EQ(a.Of(a.Dat.Count() - 1).Kind, TThumbnailKind::Picture);
}

namespace {

// What a thumbnail shows when the sprite's bytes are loaded whole: the
// picture, or the loader's or the drawing's message.
TThumbnail WholeFileThumbnail(const Bytes& bytes, int32_t side)
{
    TThumbnail out;
    try {
        const TAsYpf ypf = LoadedSprite(bytes);
        std::optional<TSpritePicture> picture = ThumbnailPicture(ypf, side);
        out.Kind = picture ? TThumbnailKind::Picture : TThumbnailKind::NoPicture;
        if (picture)
            out.Sprite = std::move(*picture);
    } catch (const std::exception& e) {
        out.Kind = TThumbnailKind::Broken;
        out.Problem = e.what();
    }
    return out;
}

} // namespace

TEST(Thumbnail, ReadsOnlyTheRecordsAndTheImageShownYetDrawsAsTheWholeFile)
{
    // Every record byte and the first bytes of the image block of both
    // layouts turned over one at a time (offsets, sizes, counts and row
    // tables gone wrong), and every prefix: each thumbnail, read in part,
    // is exactly what the whole file gives, picture or message.
    std::vector<DatMember> members;
    std::vector<Bytes> expectedFrom;
    for (const Bytes& whole : SpritesOfBothLayouts()) {
        const TAsYpf loaded = LoadedSprite(whole);
        const auto records = static_cast<size_t>(static_cast<int64_t>(whole.size()) - loaded.ImageBlockSize());
        for (size_t at = 0; at < std::min(whole.size(), records + 96); ++at) {
            Bytes turned = whole;
            turned[at] ^= 0xFF;
            expectedFrom.push_back(turned);
        }
        for (size_t n = 0; n < whole.size(); n += std::max<size_t>(1, whole.size() / 61))
            expectedFrom.emplace_back(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        expectedFrom.push_back(whole);
    }
    for (size_t m = 0; m < expectedFrom.size(); ++m)
        members.push_back({Ascii("s" + std::to_string(m) + ".ypf"), expectedFrom[m]});
    Archive a(members);
    int pictures = 0, broken = 0;
    for (int32_t m = 0; m < a.Dat.Count(); ++m)
        for (const int32_t side : {ThumbnailMinSide, ThumbnailMaxSide}) {
            const TThumbnail got = a.Of(m, side);
            const TThumbnail expected = WholeFileThumbnail(expectedFrom[static_cast<size_t>(m)], side);
            ASSERT_EQ(got.Kind, expected.Kind) << m;
            EXPECT_EQ(got.Problem, expected.Problem) << m;
            EXPECT_EQ(got.Sprite.Picture.Pixels(), expected.Sprite.Picture.Pixels()) << m << " at " << side;
            EXPECT_EQ(got.Sprite.Picture.Width(), expected.Sprite.Picture.Width()) << m;
            EXPECT_EQ(std::tie(got.Sprite.X, got.Sprite.Y, got.Sprite.Scale),
                      std::tie(expected.Sprite.X, expected.Sprite.Y, expected.Sprite.Scale)) << m;
            pictures += got.Kind == TThumbnailKind::Picture;
            broken += got.Kind == TThumbnailKind::Broken;
        }
    // Both ends are met: damaged records that still draw, and some that fail.
    EXPECT_GT(pictures, 100);
    EXPECT_GT(broken, 100);
}

TEST(Thumbnail, ReadsAFewPiecesOfALargeSprite)
{
    // The image shown is 40 x 33 of a sprite whose later images hold over
    // 200 KB: the read takes its pieces, not the file.
    const Bytes whole = YpfBytes(SpriteOf({{-20, -9, 40, 33}, {0, 0, 300, 200}, {0, 0, 250, 200}}, 3));
    ASSERT_GT(whole.size(), 200u << 10);
    struct TCounted : TMemoryStream {
        using TMemoryStream::TMemoryStream;
        int64_t Read(void* buffer, int64_t count) override
        {
            const int64_t n = TMemoryStream::Read(buffer, count);
            Taken += n;
            return n;
        }
        int64_t Taken = 0;
    } source(whole);
    TRangeStream bytes(source, 0, static_cast<int64_t>(whole.size()), ThumbnailPieceBytes);
    TAsYpf partial;
    partial.LoadRecordsFromStream(bytes);
    partial.ReadImageBytes(bytes, 0, 0);
    EXPECT_LE(source.Taken, 2 * ThumbnailPieceBytes);
    const TAsYpf loaded = LoadedSprite(whole);
    EXPECT_EQ(partial.ImageBlockSize(), loaded.ImageBlockSize());
    Rgb565Bitmap fromPieces(64, 64), fromWhole(64, 64);
    partial.Draw(fromPieces, 20, 9, 0, 0);
    loaded.Draw(fromWhole, 20, 9, 0, 0);
    EXPECT_EQ(fromPieces.Pixels(), fromWhole.Pixels());
}

TEST(Thumbnail, TheTipGivesNameSizeAndCounts)
{
    TThumbnail sprite;
    sprite.Kind = TThumbnailKind::Picture;
    sprite.Definitions = 2;
    sprite.Images = 7;
    sprite.Animations = 3;
    TThumbnail broken;
    broken.Kind = TThumbnailKind::Broken;
    broken.Problem = "未対応のファイルです";
    TThumbnail table;
    table.Kind = TThumbnailKind::PortalTable;
    EXPECT_EQ(ThumbnailTip("슬라임.ypf", 1234, &sprite), "슬라임.ypf\n1234 バイト\n定義 2、画像 7、アニメーション 3");
    EXPECT_EQ(ThumbnailTip("bad.ypf", 4294967295u, &broken), "bad.ypf\n4294967295 バイト\n未対応のファイルです");
    EXPECT_EQ(ThumbnailTip("Portals.tbl", 8, &table), "Portals.tbl\n8 バイト");
    EXPECT_EQ(ThumbnailTip("a.ypf", 0, nullptr), "a.ypf\n0 バイト");
}

// --- the grid -------------------------------------------------------------

TEST(ThumbnailGrid, KeysMoveByCellByRowAndByPage)
{
    // 23 cells, 5 across (a last row of 3), 2 rows to a page.
    struct Case {
        const char* Desc;
        TGridKey Key;
        int32_t From, To;
    };
    const Case cases[] = {
        {"right", TGridKey::Right, 0, 1},
        {"right at the end stays", TGridKey::Right, 22, 22},
        {"left wraps to the row above", TGridKey::Left, 5, 4},
        {"left at the start stays", TGridKey::Left, 0, 0},
        {"down a row", TGridKey::Down, 3, 8},
        {"down into the short last row's gap: its last cell", TGridKey::Down, 19, 22},
        {"down in the last row stays", TGridKey::Down, 21, 21},
        {"up a row", TGridKey::Up, 8, 3},
        {"up in the first row stays", TGridKey::Up, 3, 3},
        {"page down", TGridKey::PageDown, 1, 11},
        {"page down past the end: the same column in the last row", TGridKey::PageDown, 16, 21},
        {"page down past the end, the last row too short: the last cell", TGridKey::PageDown, 14, 22},
        {"page up", TGridKey::PageUp, 17, 7},
        {"page up past the start: the same column in the first row", TGridKey::PageUp, 8, 3},
        {"home", TGridKey::Home, 13, 0},
        {"end", TGridKey::End, 3, 22},
        {"no current cell: the first", TGridKey::Down, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridMove(c.Key, c.From, 23, 5, 2), c.To) << c.Desc;
    EXPECT_EQ(GridMove(TGridKey::Home, -1, 0, 5, 2), -1);
    EXPECT_EQ(GridMove(TGridKey::Down, 0, 3, 1, 0), 1); // one column, a page of at least a row
}

TEST(ThumbnailGrid, ACellHoldsThePictureAndALineOfName)
{
    const TThumbnailCell small = ThumbnailCell(48, 15), large = ThumbnailCell(256, 15);
    EXPECT_EQ(small.Width, ThumbnailMinPictureRoom + 2 * ThumbnailPadding);
    EXPECT_EQ(small.PictureX, (small.Width - 48) / 2);
    EXPECT_EQ(large.Width, 256 + 2 * ThumbnailPadding);
    EXPECT_EQ(large.PictureX, ThumbnailPadding);
    EXPECT_EQ(large.Height, 256 + 15 + ThumbnailPadding * 5 / 2);
    EXPECT_EQ(ThumbnailCell(9999, 15).Width, large.Width);
}

// --- the store ------------------------------------------------------------

namespace {

std::shared_ptr<const TThumbnail> PictureOf(int32_t width, int32_t height)
{
    auto t = std::make_shared<TThumbnail>();
    t->Kind = TThumbnailKind::Picture;
    t->Sprite.Picture = Rgb565Bitmap(width, height);
    return t;
}

std::vector<int32_t> TakeAll(TThumbnailStore& store)
{
    std::vector<int32_t> taken;
    for (TThumbnailJob job = store.Take(); job.Member >= 0; job = store.Take())
        taken.push_back(job.Member);
    return taken;
}

} // namespace

TEST(ThumbnailStore, HandsOutWhatIsWantedInOrderOnce)
{
    TThumbnailStore store;
    const std::vector<int32_t> wanted{5, 3, 9, 3};
    store.Want(wanted);
    // What comes next, for reading ahead, leaves the order as it was.
    EXPECT_EQ(store.Upcoming(2), (std::vector<int32_t>{5, 3}));
    const TThumbnailJob first = store.Take();
    EXPECT_EQ(first.Member, 5);
    EXPECT_EQ(store.Upcoming(10), (std::vector<int32_t>{3, 9}));
    // Wanted again while it is drawn: not handed out twice.
    store.Want(wanted);
    EXPECT_EQ(TakeAll(store), (std::vector<int32_t>{3, 9}));
    store.Put(first, PictureOf(4, 4));
    EXPECT_NE(store.Find(5), nullptr);
    EXPECT_EQ(store.Out(), 2u);
    // Kept ones are not drawn again.
    store.Want(std::vector<int32_t>{5, 1});
    EXPECT_EQ(TakeAll(store), (std::vector<int32_t>{1}));
}

TEST(ThumbnailStore, WorkForCellsScrolledAwayIsDropped)
{
    TThumbnailStore store;
    store.Want(std::vector<int32_t>{0, 1, 2, 3, 4, 5});
    EXPECT_EQ(store.Take().Member, 0);
    // The view scrolled on before 1 to 5 were drawn.
    store.Want(std::vector<int32_t>{40, 41});
    EXPECT_EQ(TakeAll(store), (std::vector<int32_t>{40, 41}));
}

TEST(ThumbnailStore, AJobFromBeforeAClearIsNotKept)
{
    TThumbnailStore store;
    store.Want(std::vector<int32_t>{7});
    const TThumbnailJob stale = store.Take();
    store.Clear(); // another size
    store.Want(std::vector<int32_t>{7});
    const TThumbnailJob fresh = store.Take();
    EXPECT_EQ(fresh.Member, 7);
    store.Put(stale, PictureOf(48, 48));
    EXPECT_EQ(store.Find(7), nullptr);
    EXPECT_EQ(store.Out(), 1u);
    store.Put(fresh, PictureOf(96, 96));
    ASSERT_NE(store.Find(7), nullptr);
    EXPECT_EQ(store.Find(7)->Sprite.Picture.Width(), 96);
}

TEST(ThumbnailStore, KeepsTheMostRecentlyShownWithinItsBudget)
{
    const size_t each = PictureOf(10, 10)->Bytes();
    TThumbnailStore store(each * 3);
    std::vector<int32_t> members{0, 1, 2, 3};
    store.Want(members);
    std::vector<TThumbnailJob> jobs;
    for (int k = 0; k < 4; ++k)
        jobs.push_back(store.Take());
    store.Put(jobs[0], PictureOf(10, 10));
    store.Put(jobs[1], PictureOf(10, 10));
    store.Put(jobs[2], PictureOf(10, 10));
    // 0 shown again: 1 is now the least recently shown, and goes.
    EXPECT_NE(store.Find(0), nullptr);
    store.Put(jobs[3], PictureOf(10, 10));
    EXPECT_EQ(store.Kept(), 3u);
    EXPECT_LE(store.Bytes(), store.Budget());
    EXPECT_EQ(store.Peek(1), nullptr);
    for (const int32_t kept : {0, 2, 3})
        EXPECT_NE(store.Peek(kept), nullptr) << kept;

    // One larger than the budget stays alone, the newest.
    store.Want(std::vector<int32_t>{8});
    store.Put(store.Take(), PictureOf(100, 100));
    EXPECT_EQ(store.Kept(), 1u);
    EXPECT_NE(store.Peek(8), nullptr);
}

TEST(ThumbnailStore, TheDefaultBudgetHoldsAFewHundredLargestThumbnails)
{
    TThumbnailStore store;
    EXPECT_EQ(store.Budget(), size_t{64} << 20);
    std::vector<int32_t> members(2000);
    for (int32_t k = 0; k < 2000; ++k)
        members[static_cast<size_t>(k)] = k;
    store.Want(members);
    for (TThumbnailJob job = store.Take(); job.Member >= 0; job = store.Take())
        store.Put(job, PictureOf(ThumbnailMaxSide, ThumbnailMaxSide));
    EXPECT_LE(store.Bytes(), store.Budget());
    EXPECT_GT(store.Kept(), 400u);
    EXPECT_LT(store.Kept(), 2000u);
    EXPECT_NE(store.Peek(1999), nullptr);
    EXPECT_EQ(store.Peek(0), nullptr);
}
