// Imports: an untouched export gives the original's bytes for sprites of
// every kind, damaged ones included; edited pictures draw as they say and
// are laid out as the test writer lays the same pixels out; sidecar edits
// change their own bytes; the refusals; and where the loader says the
// records lie.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/Export.h"
#include "formats/Import.h"
#include "formats/asypf.h"

#include "LoadedSprite.h"
#include "PngChunks.h"
#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using namespace kelvandor::writers;
using kelvandor::testing::ReadPngRgba;
using Json = nlohmann::json;

namespace {

using Files = std::map<std::string, Bytes>;


// What export writes for a sprite, held in memory; a file it cannot make
// is left out, as from a folder.
Files ExportOf(const Bytes& sprite, const TExportOptions& options = {})
{
    // The map takes each file as export hands it over. The second callback, told of what could not
    // be made, does nothing, so such a picture is simply absent from the map.
    Files files;
    (void)ExportSprite(
        LoadedSprite(sprite), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string&, const std::string&) {}, nullptr, options);
    return files;
}

// The reader keeps a reference to the map, so the map must outlive it. Import uses it up within
// one call, which is why passing a local map there works.
TExportFiles Reader(const Files& files)
{
    return [&files](const std::string& name) {
        const auto found = files.find(name);
        // A missing file has its own exception type, which import turns into a problem in its
        // list. The name in this text therefore appears twice in the final message, once from
        // import and once from here.
        if (found == files.end())
            throw EExportFileMissing(name + ": no such file");
        return found->second;
    };
}

// Runs one import with the files held in memory. With nearest set, colours the palette lacks are
// moved to a near entry instead of being refused.
TImportResult Import(const Bytes& sprite, const Files& files, bool nearest = false)
{
    return ImportSprite(sprite, Reader(files), {.Nearest = nearest});
}

// The refusal's text, or a note that the import went through.
std::string Refusal(const Bytes& sprite, const Files& files, bool nearest = false)
{
    return kelvandor::testing::ThrownMessage<EImportRefused>([&] { (void)Import(sprite, files, nearest); })
        .value_or("(imported)");
}

// The kinds of the refusal's problems; none when the import went through.
std::vector<TImportProblemKind> ProblemKinds(const Bytes& sprite, const Files& files)
{
    // The kinds keep the order of the problems and their repeats, so a comparison with a
    // one-element vector also proves that there was exactly one problem.
    std::vector<TImportProblemKind> kinds;
    try {
        (void)Import(sprite, files);
    } catch (const EImportRefused& e) {
        for (const TImportProblem& problem : e.Problems())
            kinds.push_back(problem.Kind);
    }
    return kinds;
}

// Parses a fresh copy, so a change to the result reaches an import only after SetSidecar has
// written it back.
Json Sidecar(const Files& files)
{
    return Json::parse(files.at(SidecarFileName));
}

void SetSidecar(Files& files, const Json& json)
{
    // The parser keeps an object's keys sorted by name, so this text need not match export's byte
    // for byte even when no value changed. Tests that need the exact text edit the bytes in the
    // map instead.
    const std::string text = json.dump(2);
    files[SidecarFileName] = Bytes(text.begin(), text.end());
}

// Palette entry i: spread over all three channels, no two alike.
constexpr uint16_t Pal(int i)
{
    // Multiplying by 257 repeats the byte in both halves: entry 3 is 0x0303, with red 0, green 24
    // and blue 3. Entry 255 gives 0xFFFF, the largest value that fits.
    return static_cast<uint16_t>(i * 257);
}

std::array<uint16_t, 256> SpreadPalette()
{
    std::array<uint16_t, 256> p{};
    for (int i = 0; i < 256; ++i)
        p[static_cast<size_t>(i)] = Pal(i);
    return p;
}

SpritePicture Runs(int32_t w, int32_t h, bool palette, uint32_t seed)
{
    return RandomRuns(w, h, palette, seed);
}

SpritePicture Opaque(SpritePicture p)
{
    // 31 is the top of the 5-bit alpha and widens to 255. The picture is taken by value, so the
    // caller's copy keeps its alpha unless the result is assigned back.
    std::fill(p.Alpha.begin(), p.Alpha.end(), uint8_t{31});
    return p;
}

// A sprite picture as export shows it: colours widened (through the
// palette when there is one), transparent black where the alpha is 0.
TRgbaPicture Shown(const SpritePicture& p, const std::array<uint16_t, 256>* palette, bool black = false)
{
    TRgbaPicture out;
    out.Width = p.Width;
    out.Height = p.Height;
    // The buffer starts as zeros, so a pixel skipped below is already the transparent black that
    // export shows, whatever colour the sprite picture holds there.
    out.Pixels.assign(static_cast<size_t>(p.Width) * p.Height * 4, 0);
    for (size_t at = 0; at < p.Alpha.size(); ++at) {
        if (p.Alpha[at] == 0)
            continue;
        // For a shadow the stored colour is ignored, since a shadow keeps alpha only. With a
        // palette the stored value is an index; without one it is the 16-bit colour itself.
        const uint16_t c = black ? 0 : palette ? (*palette)[p.Colour[at]] : p.Colour[at];
        uint8_t* px = out.Pixels.data() + 4 * at;
        // The 16 bits split into 5 red, 6 green and 5 blue. Pal(3), 0x0303, becomes 0, 97 and 24
        // in 8 bits.
        px[0] = Widen5(c >> 11);
        px[1] = Widen6((c >> 5) & 0x3F);
        px[2] = Widen5(c & 0x1F);
        px[3] = Widen5(p.Alpha[at]);
    }
    return out;
}

// The sprite of most tests. Definition 0: a run-length image with soft
// alpha, a raw one, a shadow without pixel data, one without area and a
// raw one without pixel data; two animations. Definition 1: a run-length
// image whose record carries the Unknown1 fields and a Size/Offset pair,
// with third-section entries and base points; zeros between the
// definitions and the image block.
struct TestSprite {
    // Chooses between direct colour and palette indices for the whole sprite. The block builder
    // must be given the same choice, because it decides how the colours of a picture are stored.
    bool Palette = false;
    YpfFile File;
    // The source pictures by definition and image. Only images that were built from a picture are
    // listed, so definition 0 has three here but five image records.
    std::vector<std::vector<SpritePicture>> Pictures;
    // The builder stays with the sprite after construction, so a test can lay out one more picture
    // behind the existing bytes and get the offsets an import that appends must produce.
    ImageBlockBuilder Block{false};

    explicit TestSprite(bool palette) : Palette(palette), Block(palette)
    {
        // The second picture is made opaque because a raw image has no place to store alpha. The
        // different sizes and seeds keep the images distinguishable when a test checks that the
        // others did not change.
        Pictures = {{Runs(12, 9, palette, 1), Opaque(Runs(5, 7, palette, 2)), Runs(8, 4, palette, 3)}, {Runs(10, 3, palette, 4)}};
        // Definition 1's pixels enter the block before those of definition 0, so the order in the
        // block differs from the order of the records and offsets cannot be guessed from record
        // order.
        YpfImageDef extra = Block.RunLength(1, 2, Pictures[1][0]);
        // The run-length flag 4 is joined by 1 and 16, which gives 21, the value the sidecar
        // refusal below expects export to have written.
        extra.Flags |= 1 | 16;
        extra.Unknown1_1 = -5;
        extra.Unknown1_2 = 300;
        extra.Unknown1_3 = -2;
        extra.OffsetToUnknown1_4 = 1234;
        extra.SizeOfUnknown1_4 = 99;
        extra.Size = 3;
        extra.Offset = 77;
        // The images start at (-6, -8), (-2, -7), (-4, -2), (3, 0) and (-1, -1), x first. Image 3
        // starts and ends at x 3 and so has height but no width; image 4 is 4 x 3 with the raw
        // flag 8 and no data. Several tests address these images by index.
        YpfDefinition d0{.ImageDefs = {Block.RunLength(-6, -8, Pictures[0][0]), Block.Raw(-2, -7, Pictures[0][1]),
                                       Block.RunLength(-4, -2, Pictures[0][2], false),
                                       {.StartY = 0, .StartX = 3, .EndY = 5, .EndX = 3, .Flags = 12},
                                       {.StartY = -1, .StartX = -1, .EndY = 2, .EndX = 3, .Flags = 8}},
                         .Animations = {{.Size = 2, .Offset = 9, .Unknown1 = {1, 2, 3}, .Frames = {{0, 100}, {1, 200, 4, 5}}}, {}}};
        // The remaining sections get values that differ from their defaults, so an import that
        // lost or rewrote them would not give back the same bytes.
        YpfDefinition d1{.Size = 1, .Offset = 2,
                         .ImageDefs = {extra},
                         .Section3 = {{.Items = {{.Unknown1 = 2, .ScaleX = 3, .ImageDefIndex = 0, .Unknown5 = -9}}}},
                         .BasePoints = {{.Index = 0xFFFF, .X = 7, .Y = 8, .Size = 1, .Offset = 3}}};
        File.Field_000C = 0xDEADBEEF;
        // The upper half is set in both kinds of sprite and only the lowest bit differs. The
        // import must carry the upper bits over, and the loader must not take them for a palette.
        File.PaletteFlags = palette ? 0xFFFF0001u : 0xFFFF0000u;
        File.Palette = SpreadPalette();
        File.Definitions = {d0, d1};
        // The sprite is written and loaded once just to learn where its image block would begin,
        // then the block is moved 6 bytes further. The definitions must be complete before this,
        // because their length decides that position.
        File.OffsetToImageData = LoadedSprite(YpfBytes(File)).Header().OffsetToImageData + 6;
        File.ImageBlock = Block.Data();
    }

    // Each call writes the current File, so a test can change a field and call this again for the
    // bytes it expects.
    [[nodiscard]] Bytes Bytes_() const { return YpfBytes(File); }
    // The pointer leads into this object and is valid only while the sprite lives. Null tells
    // Shown to take the stored values as colours.
    [[nodiscard]] const std::array<uint16_t, 256>* PaletteOrNull() const { return Palette ? &File.Palette : nullptr; }
};

// --- Nothing changed --------------------------------------------------------

struct SameCase {
    const char* desc;
    // A function rather than finished bytes, so the sprite is built when its test runs and not
    // while the suite is being registered.
    std::function<Bytes()> make;
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.desc; }

class ImportUnchanged : public ::testing::TestWithParam<SameCase> {};

TEST_P(ImportUnchanged, GivesTheOriginalsBytes)
{
    const Bytes original = GetParam().make();
    const Files files = ExportOf(original);
    const TImportResult result = Import(original, files);
    // A picture encoded anew would be appended and make the file longer, so equal bytes show that
    // unchanged images are recognised, including those whose stored data is damaged.
    EXPECT_EQ(result.Bytes, original);
    EXPECT_EQ(result.Notes, std::vector<std::string>{});
}

TEST_P(ImportUnchanged, FromASheetGivesTheOriginalsBytes)
{
    const Bytes original = GetParam().make();
    const Files files = ExportOf(original, {.Sheet = true});
    // Without this check a sheet that was never written could go unnoticed, and the test would
    // prove no more than the one before it.
    ASSERT_TRUE(files.contains("sheet.png") && files.contains("sheet.json"));
    const TImportResult result = Import(original, files);
    EXPECT_EQ(result.Bytes, original);
    EXPECT_EQ(result.Notes, std::vector<std::string>{});
    EXPECT_EQ(result.Warnings, std::vector<std::string>{});
}

// A sprite of one image over a block of the given bytes.
Bytes OneImage(const YpfImageDef& def, Bytes block, bool palette = false)
{
    // The record's offsets count from the start of the block, so a case can place its data by hand
    // without knowing how long the definitions are.
    YpfFile f;
    f.PaletteFlags = palette ? 1 : 0;
    f.Palette = SpreadPalette();
    f.Definitions = {{.ImageDefs = {def}, .Animations = {{.Frames = {{0, 50}}}}}};
    f.ImageBlock = std::move(block);
    return YpfBytes(f);
}

// The later cases break one thing each: cut data, a run too long, a cut table, negative sizes or
// offsets, overlapping parts. Import must neither repair nor refuse them while nothing was edited.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportUnchanged,
    ::testing::Values(
        SameCase{"direct colour: run-length, raw, shadow, no area, raw without data", [] { return TestSprite(false).Bytes_(); }},
        SameCase{"palette: the same images", [] { return TestSprite(true).Bytes_(); }},
        SameCase{"no definitions", [] { return YpfBytes(YpfFile{}); }},
        SameCase{"colour values cut off by the end of the block",
                 [] {
                     ImageBlockBuilder b(false);
                     YpfImageDef d = b.RunLength(0, 0, Opaque(Runs(6, 4, false, 5)));
                     // The 24 opaque pixels end the block with 48 bytes of colour. Cutting 7
                     // removes three whole values and half of a fourth, so the data also ends at
                     // an odd byte.
                     Bytes block = b.Take();
                     block.resize(block.size() - 7);
                     return OneImage(d, block);
                 }},
        SameCase{"a run that reaches past the width",
                 [] {
                     ImageBlockBuilder b(false);
                     const Bytes runs = RunHeader(31, 9);
                     // The row is 4 wide but its only run is 9 long. The total of 6 is one 4-byte
                     // row offset plus one 2-byte run header, and the 18 colour bytes serve all 9
                     // pixels of the run.
                     YpfImageDef d{.EndY = 1, .EndX = 4, .Flags = 4, .RleTotal = 6, .OffsetToOffsetsPart = b.Append({0, 0, 0, 0})};
                     b.Append(runs);
                     d.OffsetToImageData = b.Append(Bytes(18, 0x5A));
                     d.SizeOfImageData = 18;
                     return OneImage(d, b.Take());
                 }},
        SameCase{"a row table cut by the end of the block",
                 [] {
                     // Forty rows need a table of 160 bytes, but from offset 2 the block has only
                     // 28, enough for 7 entries. The total of 200 also claims more than there is.
                     YpfImageDef d{.EndY = 40, .EndX = 3, .Flags = 4, .RleTotal = 200, .OffsetToOffsetsPart = 2};
                     return OneImage(d, Bytes(30, 0x11));
                 }},
        SameCase{"a negative row count, which export cannot draw",
                 [] { return OneImage({.StartY = 5, .EndY = 2, .EndX = 3, .Flags = 4}, Bytes(8, 0)); }},
        SameCase{"a raw palette image with offsets before the block",
                 [] { return OneImage({.EndY = 3, .EndX = 3, .Flags = 12, .OffsetToImageData = -4, .SizeOfImageData = 9}, Bytes(9, 7), true); }},
        SameCase{"the image block begins inside the definitions",
                 [] {
                     YpfFile f;
                     // Two raw pixels of 2 bytes take 4 bytes, just the length of the frame's
                     // Time, which the image therefore shares.
                     f.Definitions = {{.ImageDefs = {{.EndY = 1, .EndX = 2, .Flags = 12, .OffsetToImageData = 0, .SizeOfImageData = 4}},
                                       .Animations = {{.Frames = {{0, 0x01020304}}}}}};
                     f.OffsetToImageData = 72; // the frame's Time
                     return YpfBytes(f);
                 }}));

// --- Where the records lie ---------------------------------------------------

TEST(ImportLayout, TheLoaderNotesWhereEachImageAndFrameBegins)
{
    const TestSprite sprite(true);
    // The positions the writer puts them at, record by record.
    YpfPlaces places;
    // The writer notes the positions while it writes, so the loader is compared with an
    // independent account and not with its own arithmetic.
    const Bytes bytes = YpfBytes(sprite.File, &places);
    const TAsYpf ypf = LoadedSprite(bytes);
    EXPECT_EQ(ypf.Layout().ImageDefs, places.ImageDefs);
    ASSERT_EQ(ypf.Layout().Frames.size(), 2u);
    EXPECT_EQ(ypf.Layout().Frames, places.Frames);
    // Definition 1 has no animations but still has its own, empty, entry. Without it the index
    // into Frames would no longer be the definition's index.
    EXPECT_EQ(ypf.Layout().Frames[1], std::vector<std::vector<int64_t>>{});
}

TEST(ImportLayout, AFailedLoadLeavesNoPlaces)
{
    const Bytes bytes = TestSprite(false).Bytes_();
    TAsYpf ypf = LoadedSprite(bytes);
    // Makes sure there are places to lose; otherwise the checks for emptiness at the end would
    // prove nothing.
    ASSERT_EQ(ypf.Layout().ImageDefs.size(), 2u);
    TMemoryStream cut(Bytes(bytes.begin(), bytes.begin() + 60));
    // The same object is loaded again from 60 bytes, which end before the records do. Places left
    // from the first load would describe a file that is no longer held.
    EXPECT_THROW(ypf.LoadFromStream(cut), EReadError);
    EXPECT_TRUE(ypf.Layout().ImageDefs.empty());
    EXPECT_TRUE(ypf.Layout().Frames.empty());
}

// --- Rounding -----------------------------------------------------------------

// A direct-colour sprite of one run-length image of the given size.
struct OneRunLength {
    ImageBlockBuilder Block{false};
    YpfFile File;
    explicit OneRunLength(int32_t w, int32_t h)
    {
        // The image starts at (-3, -4), so drawing it with the base point at (3, 4) puts its first
        // pixel at (0, 0).
        File.Definitions = {{.ImageDefs = {Block.RunLength(-3, -4, Runs(w, h, false, 9))}}};
        File.ImageBlock = Block.Data();
    }
};

// Every 5- and 6-bit channel value and every 5-bit alpha: an edited picture
// made of them comes back from export -> import -> export exactly.
TEST(ImportRounding, EveryChannelValueAndAlphaSurvivesExportImportExport)
{
    const OneRunLength sprite(64, 32);
    const Bytes original = YpfBytes(sprite.File);
    Files files = ExportOf(original);
    SpritePicture edited(64, 32);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // Alpha moves on by one with each column and row, so every row holds all 32 values
            // twice and no channel value is found only under alpha 0, where its colour would be
            // lost.
            edited.Alpha[edited.At(x, y)] = static_cast<uint8_t>((x + y) % 32);
            // Green takes all 64 values from x, red runs twice through its 32 and blue follows the
            // 32 rows.
            edited.Colour[edited.At(x, y)] = Rgb565(static_cast<uint8_t>(x % 32), static_cast<uint8_t>(x), static_cast<uint8_t>(y));
        }
    // Pixels of alpha 0 are made transparent black here, as export writes them. With their colours
    // kept, the comparison at the end would fail though nothing visible was lost.
    const TRgbaPicture shown = Shown(edited, nullptr);
    files["def0_img0.png"] = EncodePng(shown);
    const Bytes imported = Import(original, files).Bytes;
    const auto again = ReadPngRgba(ExportOf(imported).at("def0_img0.png"));
    // A PNG that cannot be read is reported here, before its pixels are compared.
    ASSERT_TRUE(again.Ok);
    EXPECT_EQ(again.Pixels, shown.Pixels);
}

// 8-bit values anywhere in the picture: what is drawn is the picture
// rounded to nearest, blended over the board at the rounded alpha.
TEST(ImportRounding, EightBitPicturesDrawRoundedToNearest)
{
    const OneRunLength sprite(256, 4);
    const Bytes original = YpfBytes(sprite.File);
    Files files = ExportOf(original);
    TRgbaPicture edited;
    edited.Width = 256;
    edited.Height = 4;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            // The column is the 8-bit value under test, which is why the picture is 256 wide.
            const auto v = static_cast<uint8_t>(x);
            // Row 0: every value on every channel, opaque; rows 1-3: every
            // alpha under assorted colours.
            const std::array<uint8_t, 4> px = y == 0   ? std::array<uint8_t, 4>{v, static_cast<uint8_t>(255 - v), v, 255}
                                               : y == 1 ? std::array<uint8_t, 4>{255, 255, 255, v}
                                               : y == 2 ? std::array<uint8_t, 4>{0, 128, 200, v}
                                                        : std::array<uint8_t, 4>{v, v, v, v};
            edited.Pixels.insert(edited.Pixels.end(), px.begin(), px.end());
        }
    files["def0_img0.png"] = EncodePng(edited);
    const TAsYpf ypf = LoadedSprite(Import(original, files).Bytes);
    // The base point is the negated start of the image, and the surface has the picture's size, so
    // pixel (x, y) of the surface is pixel (x, y) of the picture.
    const Rgb565Bitmap drawn = ComposePicture(ypf, 256, 4, {3, 4}, 0, 0);
    Rgb565Bitmap board(256, 4);
    DrawCheckerboard(board);
    // Both sides are scaled by 255 times max, so the search stays in whole numbers. For 128 on
    // 0..31 the target is 3968; 16 gives 4080, off by 112, and 15 gives 3825, off by 143, so 16
    // wins. A tie cannot occur, since an odd multiple of 255 would have to equal an even number.
    const auto nearest = [](uint32_t v, uint32_t max) {
        // The value of 0..max whose exact 8-bit equivalent lies nearest v.
        uint32_t best = 0;
        for (uint32_t c = 1; c <= max; ++c)
            if (std::abs(static_cast<int>(c * 255) - static_cast<int>(v * max)) <
                std::abs(static_cast<int>(best * 255) - static_cast<int>(v * max)))
                best = c;
        return best;
    };
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const uint8_t* px = edited.Pixels.data() + (static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4;
            // Alpha is rounded before blending. An 8-bit alpha of 4 becomes 0 and leaves the board
            // as it is, while 5 becomes 1 and already blends.
            const uint32_t a5 = nearest(px[3], 31);
            const auto colour = static_cast<uint16_t>((nearest(px[0], 31) << 11) | (nearest(px[1], 63) << 5) | nearest(px[2], 31));
            const uint16_t expected = a5 == 0 ? board.Pixel(x, y) : BlendRgb565Alpha(colour, board.Pixel(x, y), static_cast<uint16_t>(a5));
            ASSERT_EQ(drawn.Pixel(x, y), expected) << "at (" << x << ", " << y << ")";
        }
}

// --- Edited pictures ---------------------------------------------------------

// The picture an edit puts in: a fresh set of runs, opaque for a raw
// image, through the palette when there is one.
struct EditCase {
    // One edit of one image in definition 0. The image index also picks the kind: 0 is run-length,
    // 1 raw and 2 the shadow, and the fixture and both tests branch on it.
    const char* desc;
    bool palette;
    int32_t image;  // of definition 0
    int32_t width;  // the edited picture's size
    int32_t height;
    int64_t baseX;  // as the sidecar is edited to say
    int64_t baseY;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.desc; }

class ImportEdit : public ::testing::TestWithParam<EditCase> {
protected:
    void SetUp() override
    {
        const EditCase& c = GetParam();
        // The bytes are saved before a test alters Sprite.File, which the layout test does to
        // build the file it expects.
        Original = Sprite.Bytes_();
        Edit = Runs(c.width, c.height, c.palette, 42);
        // A raw image refuses any pixel that does not round to opaque.
        if (c.image == 1)
            Edit = Opaque(Edit);
        // An opaque row wider than 2047 is one unbroken run, which has to be split: 2100 pixels
        // need at least two headers, such as 2047 and 53. Random runs might never be long enough
        // to test this.
        if (c.width > 2047)
            Edit = Opaque(Edit);
        Export = ExportOf(Original);
        // For the shadow the picture must be black under its alpha, as any other colour there is
        // refused. Edit still holds colours, which the tests ignore for image 2.
        Export[ImageFileName(0, c.image)] = EncodePng(Shown(Edit, Sprite.PaletteOrNull(), c.image == 2));
        Json json = Sidecar(Export);
        // The base point is written even where it equals the old one. The same value must count as
        // no edit, or the cases that keep their place would not match byte for byte.
        json["Definitions"][0]["ImageDefs"][c.image]["BaseX"] = c.baseX;
        json["Definitions"][0]["ImageDefs"][c.image]["BaseY"] = c.baseY;
        SetSidecar(Export, json);
    }

    // The parameter is already available while the fixture is constructed, so the sprite can be
    // built with the right kind of colour from the start.
    TestSprite Sprite{GetParam().palette};
    Bytes Original;
    SpritePicture Edit;
    ::Files Export;
};

// Drawn over the board with the base point where the sidecar puts it, the
// image is the edited picture: the board where it is transparent, its
// colour where opaque, the blend in between; the shadow black.
TEST_P(ImportEdit, DrawsAsTheEditedPictureSays)
{
    const EditCase& c = GetParam();
    const TAsYpf ypf = LoadedSprite(Import(Original, Export).Bytes);
    const TAsYpfImageDef& d = ypf.Definitions(0).ImageDefs[static_cast<size_t>(c.image)];
    // The stored start is the negated base point: base (2, 20) with a 30 x 17 picture gives x from
    // -2 to 28 and y from -20 to -3.
    EXPECT_EQ(d.StartX, -c.baseX);
    EXPECT_EQ(d.StartY, -c.baseY);
    EXPECT_EQ(d.EndX - d.StartX, c.width);
    EXPECT_EQ(d.EndY - d.StartY, c.height);
    // With a surface of just the picture's size and the image's own base point, the picture fills
    // the surface from corner to corner and each pixel can be checked in place.
    const Rgb565Bitmap drawn = ComposePicture(ypf, c.width, c.height, {static_cast<int32_t>(c.baseX), static_cast<int32_t>(c.baseY)}, 0, c.image);
    Rgb565Bitmap board(c.width, c.height);
    DrawCheckerboard(board);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            const size_t at = Edit.At(x, y);
            // Without this choice the shadow would be compared with colours that were never
            // written to its picture.
            const uint16_t colour = c.image == 2 ? 0 : c.palette ? Pal(Edit.Colour[at]) : Edit.Colour[at];
            const uint8_t a5 = Edit.Alpha[at];
            const uint16_t expected = a5 == 0 ? board.Pixel(x, y) : BlendRgb565Alpha(colour, board.Pixel(x, y), a5);
            ASSERT_EQ(drawn.Pixel(x, y), expected) << "at (" << x << ", " << y << ")";
        }
    // The other images draw as before.
    const TAsYpf before = LoadedSprite(Original);
    // Images 3 and 4 are left out, as they have no area or no data and so draw nothing to compare.
    for (int32_t i = 0; i < 3; ++i) {
        if (i != c.image) {
            EXPECT_EQ(ImagePicture(ypf, 0, i).Pixels, ImagePicture(before, 0, i).Pixels) << "image " << i;
        }
    }
    EXPECT_EQ(ImagePicture(ypf, 1, 0).Pixels, ImagePicture(before, 1, 0).Pixels);
}

// The new file is the original with the record's fields pointed at pixel
// bytes appended at the end, laid out as the test writer lays them out
// for the same pixels; nothing else differs.
TEST_P(ImportEdit, AppendsThePixelsAsTheWriterLaysThemOut)
{
    const EditCase& c = GetParam();
    const auto image = static_cast<size_t>(c.image);
    // A reference into the sprite's own record: filling it in turns the original description into
    // the one expected after the import.
    YpfImageDef& def = Sprite.File.Definitions[0].ImageDefs[image];
    const auto startX = static_cast<int16_t>(-c.baseX), startY = static_cast<int16_t>(-c.baseY);
    // The builder still holds the original pixels, so this picture lands behind them, and its
    // offsets are those of data appended to the block. The last argument is false for the shadow,
    // which then gets no colour data.
    const YpfImageDef appended = c.image == 1 ? Sprite.Block.Raw(startX, startY, Edit)
                                              : Sprite.Block.RunLength(startX, startY, Edit, c.image == 0);
    // Only bounds, sizes and offsets are taken over. Flags and the other fields stay as they were,
    // and the byte comparison thus proves that import leaves them alone.
    def.StartX = appended.StartX;
    def.StartY = appended.StartY;
    def.EndX = appended.EndX;
    def.EndY = appended.EndY;
    def.RleTotal = appended.RleTotal;
    def.OffsetToOffsetsPart = appended.OffsetToOffsetsPart;
    def.OffsetToImageData = appended.OffsetToImageData;
    def.SizeOfImageData = appended.SizeOfImageData;
    // The block must be copied again after the append, since File holds its own copy from the
    // constructor.
    Sprite.File.ImageBlock = Sprite.Block.Data();
    EXPECT_EQ(Import(Original, Export).Bytes, Sprite.Bytes_());
}

// The bases (6, 8), (2, 7) and (4, 2) are the negated starts of images 0, 1 and 2, so cases with
// these values change pixels only. The others also move the image, change its size, or both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportEdit,
    ::testing::Values(EditCase{"direct run-length, same size and place", false, 0, 12, 9, 6, 8},
                      EditCase{"palette run-length, same size and place", true, 0, 12, 9, 6, 8},
                      EditCase{"direct run-length, larger and moved", false, 0, 30, 17, 2, 20},
                      EditCase{"palette run-length, smaller", true, 0, 3, 2, -1, -1},
                      EditCase{"direct raw", false, 1, 5, 7, 2, 7},
                      EditCase{"palette raw, wider", true, 1, 9, 4, 0, 0},
                      EditCase{"shadow, same size", false, 2, 8, 4, 4, 2},
                      EditCase{"shadow in a palette sprite, taller", true, 2, 8, 11, 4, 11},
                      EditCase{"runs longer than 2047 pixels are split", false, 0, 2100, 2, 0, 1}));

// A palette with two equal entries: where a colour did not change its
// pixel keeps the index it had, and a new colour takes the first entry.
TEST(ImportPalette, UnchangedColoursKeepTheirIndexAmongDuplicates)
{
    ImageBlockBuilder block(true);
    SpritePicture p(6, 2);
    for (size_t at = 0; at < p.Alpha.size(); ++at) {
        p.Alpha[at] = 31;
        // The picture is 6 wide, so the index follows the column: even columns hold 9 and odd
        // columns 4. The many untouched pixels of entry 9 must keep 9, although entry 5 has the
        // same colour and comes first.
        p.Colour[at] = at % 2 == 0 ? 9 : 4;
    }
    YpfFile f;
    f.PaletteFlags = 1;
    f.Palette = SpreadPalette();
    f.Palette[5] = f.Palette[9]; // 5 comes first
    f.Definitions = {{.ImageDefs = {block.RunLength(0, 0, p)}}};
    f.ImageBlock = block.Data();
    const Bytes original = YpfBytes(f);
    Files files = ExportOf(original);

    SpritePicture edited = p;
    // This pixel held 4, so its colour really changes and the search from the first entry finds 5.
    // Nothing in the PNG tells that 9 was meant.
    edited.Colour[edited.At(1, 1)] = 9; // drawn as entry 9's colour, which 5 shares
    edited.Colour[edited.At(3, 0)] = 200;
    files["def0_img0.png"] = EncodePng(Shown(edited, &f.Palette));
    // What the file should hold differs from the edited picture at this one pixel: 5 instead of 9.
    SpritePicture stored = edited;
    stored.Colour[stored.At(1, 1)] = 5;
    // Encodes the expected pixels behind the old ones and moves only the data fields of the
    // record. The bounds stay, because neither size nor base point was edited.
    f.Definitions[0].ImageDefs[0] = [&] {
        YpfImageDef d = f.Definitions[0].ImageDefs[0];
        const YpfImageDef e = block.RunLength(0, 0, stored);
        d.RleTotal = e.RleTotal;
        d.OffsetToOffsetsPart = e.OffsetToOffsetsPart;
        d.OffsetToImageData = e.OffsetToImageData;
        d.SizeOfImageData = e.SizeOfImageData;
        return d;
    }();
    f.ImageBlock = block.Data();
    EXPECT_EQ(Import(original, files).Bytes, YpfBytes(f));
}

TEST(ImportPalette, NearestMapsMissingColoursAndSaysHowManyMoved)
{
    const TestSprite sprite(true);
    const Bytes original = sprite.Bytes_();
    Files files = ExportOf(original);
    TRgbaPicture picture = ImagePicture(LoadedSprite(original), 0, 0);
    // (2, 1) and (3, 1): entry 3 with green one step up, which no entry
    // holds; (4, 1): entry 7 with red a little off, which rounds onto it.
    const auto set = [&](int32_t x, uint16_t c, int redOff, int greenUp) {
        // The image is 12 wide, so 12 + x is the pixel x of row 1.
        uint8_t* px = picture.Pixels.data() + (12 + static_cast<size_t>(x)) * 4;
        // The red offset is added in 8 bits and can vanish in rounding, while green is raised in
        // 6-bit steps and cannot. Entry 7 has red 0, and an 8-bit 2 rounds back to 0 of 31.
        px[0] = static_cast<uint8_t>(Widen5(c >> 11) + redOff);
        px[1] = Widen6(((c >> 5) & 0x3F) + greenUp);
        px[2] = Widen5(c & 0x1F);
        px[3] = 255;
    };
    set(2, Pal(3), 0, 1);
    set(3, Pal(3), 0, 1);
    set(4, Pal(7), 2, 0);
    files["def0_img0.png"] = EncodePng(picture);
    EXPECT_EQ(Refusal(original, files),
              "def0_img0.png: 2 pixels have colours not in the palette (#006518 at (2, 1), #006518 at (3, 1))");
    // Only two pixels count as moved. The third matches entry 7 exactly once it is rounded, so it
    // is neither refused without the option nor counted with it.
    const TImportResult result = Import(original, files, true);
    EXPECT_NE(std::find(result.Notes.begin(), result.Notes.end(), "def0_img0.png: 2 pixels moved to the nearest palette colour"),
              result.Notes.end());
    const TRgbaPicture drawn = ImagePicture(LoadedSprite(result.Bytes), 0, 0);
    // The two moved pixels go back to entry 3, from which they were a single green step away.
    for (int32_t x : {2, 3, 4}) {
        const uint8_t* px = drawn.Pixels.data() + (12 + static_cast<size_t>(x)) * 4;
        const uint16_t c = x == 4 ? Pal(7) : Pal(3);
        EXPECT_EQ(px[0], Widen5(c >> 11)) << x;
        EXPECT_EQ(px[1], Widen6((c >> 5) & 0x3F)) << x;
        EXPECT_EQ(px[2], Widen5(c & 0x1F)) << x;
    }
}

TEST(ImportEdgeCases, AnAllTransparentPictureLeavesRowsWithoutRuns)
{
    TestSprite sprite(false);
    const Bytes original = sprite.Bytes_();
    Files files = ExportOf(original);
    // A fresh picture has alpha 0 throughout, so there is no run to store in any row.
    files["def0_img0.png"] = EncodePng(Shown(SpritePicture(12, 9), nullptr));
    const Bytes imported = Import(original, files).Bytes;
    const TAsYpf ypf = LoadedSprite(imported);
    const TAsYpfImageDef& d = ypf.Definitions(0).ImageDefs[0];
    EXPECT_EQ(d.SizeOfRLEPart, 0);
    EXPECT_EQ(d.SizeOfImageData, 0);
    // With no colour values the data begins where the block ends. Its offset must still be a valid
    // position and not keep pointing at the old colours.
    EXPECT_EQ(d.OffsetToImageData, ypf.ImageBlockSize());
    // The row table is still written, one 4-byte offset for each of the 9 rows. Those 36 bytes are
    // the last of the block, as there are neither runs nor colours after them.
    EXPECT_EQ(d.OffsetToOffsetsPart, ypf.ImageBlockSize() - 4 * 9);
    const TRgbaPicture drawn = ImagePicture(ypf, 0, 0);
    EXPECT_EQ(drawn.Pixels, Bytes(12 * 9 * 4, 0));
}

// An image whose colour values the block cuts off: edited, it is encoded
// whole from the picture; its old bytes stay where they were.
TEST(ImportEdgeCases, ADamagedImageEditedIsEncodedWholeFromThePicture)
{
    ImageBlockBuilder b(false);
    const YpfImageDef d = b.RunLength(0, 0, Opaque(Runs(6, 4, false, 5)));
    Bytes block = b.Take();
    block.resize(block.size() - 7);
    const Bytes original = OneImage(d, block);
    Files files = ExportOf(original);
    const SpritePicture edited = Runs(6, 4, false, 77);
    files["def0_img0.png"] = EncodePng(Shown(edited, nullptr));
    const Bytes imported = Import(original, files).Bytes;
    // Guards the comparison below, which reads as many bytes from the imported file as the
    // original has after its start.
    ASSERT_GT(imported.size(), original.size());
    const auto start = static_cast<std::ptrdiff_t>(LoadedSprite(original).Header().OffsetToImageData);
    // The comparison begins at the image block, since the record before it rightly changes to
    // point at the new data.
    EXPECT_TRUE(std::equal(original.begin() + start, original.end(), imported.begin() + start))
        << "the old pixel bytes changed";
    EXPECT_EQ(ImagePicture(LoadedSprite(imported), 0, 0).Pixels, Shown(edited, nullptr).Pixels);
}

// --- The sidecar ----------------------------------------------------------------

// Time, ImageDefIndex, BaseX and BaseY change their own bytes and nothing else.
TEST(ImportSidecar, EditableFieldsChangeOnlyTheirOwnBytes)
{
    TestSprite sprite(false);
    const Bytes original = sprite.Bytes_();
    Files files = ExportOf(original);
    Json json = Sidecar(files);
    // This value does not fit a signed 32-bit number, so a signed conversion on the way would
    // show.
    json["Definitions"][0]["AnimationDefs"][0]["Frames"][1]["Time"] = 4000000000u;
    // 4 is the last image of definition 0 and the highest index accepted; 5 is refused in the
    // cases below.
    json["Definitions"][0]["AnimationDefs"][0]["Frames"][1]["ImageDefIndex"] = 4;
    json["Definitions"][0]["ImageDefs"][1]["BaseX"] = -30;
    // The image runs from y 0 to 5 and keeps its height of 5, so base 100 puts it at -100 to -95.
    json["Definitions"][0]["ImageDefs"][3]["BaseY"] = 100; // no picture: only the bounds move
    json["Definitions"][0]["ImageDefs"][4]["BaseX"] = 7;   // raw without data, with a picture
    SetSidecar(files, json);
    YpfFile& f = sprite.File;
    f.Definitions[0].Animations[0].Frames[1].Time = 4000000000u;
    f.Definitions[0].Animations[0].Frames[1].ImageDefIndex = 4;
    // Base -30 gives start 30, and the width of 5 puts the end at 35. Start and end move together,
    // or the picture would no longer fit its bounds.
    f.Definitions[0].ImageDefs[1].StartX = 30;
    f.Definitions[0].ImageDefs[1].EndX = 35;
    f.Definitions[0].ImageDefs[3].StartY = -100;
    f.Definitions[0].ImageDefs[3].EndY = -95;
    f.Definitions[0].ImageDefs[4].StartX = -7;
    f.Definitions[0].ImageDefs[4].EndX = -3;
    const TImportResult result = Import(original, files);
    EXPECT_EQ(result.Bytes, sprite.Bytes_());
    // One note for each edited value, so two edits in the same frame are reported separately.
    EXPECT_EQ(result.Notes.size(), 5u);
}

struct RefusalCase {
    const char* desc;
    // Changes the parsed sidecar of a fresh export. The messages name the path of the field in it
    // and, where a value was changed, both the found and the exported value.
    std::function<void(Json&)> edit;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.desc; }

class ImportSidecarRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImportSidecarRefusal, NamesTheField)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    Json json = Sidecar(files);
    GetParam().edit(json);
    SetSidecar(files, json);
    // The whole text is compared, so a second, unexpected problem would fail the case as well.
    EXPECT_EQ(Refusal(original, files), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSidecarRefusal,
    ::testing::Values(
        RefusalCase{"StartX", [](Json& j) { j["Definitions"][0]["ImageDefs"][0]["StartX"] = -5; },
                    "sprite.json: Definitions[0].ImageDefs[0].StartX is -5, export wrote -6: only an image's BaseX and BaseY and a "
                    "frame's Time and ImageDefIndex can be edited"},
        RefusalCase{"Flags and Raw together",
                    [](Json& j) {
                        // Two fields are changed at once to show that import collects the problems
                        // and lists each on its own line, in the order Flags, then Raw.
                        j["Definitions"][1]["ImageDefs"][0]["Flags"] = 4;
                        j["Definitions"][1]["ImageDefs"][0]["Raw"] = true;
                    },
                    "sprite.json: Definitions[1].ImageDefs[0].Flags is 4, export wrote 21: only an image's BaseX and BaseY and a "
                    "frame's Time and ImageDefIndex can be edited\n"
                    "sprite.json: Definitions[1].ImageDefs[0].Raw is true, export wrote false: only an image's BaseX and BaseY and a "
                    "frame's Time and ImageDefIndex can be edited"},
        RefusalCase{"a picture's file", [](Json& j) { j["Definitions"][0]["ImageDefs"][0]["File"] = "other.png"; },
                    "sprite.json: Definitions[0].ImageDefs[0].File is \"other.png\", export wrote \"def0_img0.png\": only an image's "
                    "BaseX and BaseY and a frame's Time and ImageDefIndex can be edited"},
        RefusalCase{"a field added", [](Json& j) { j["Definitions"][0]["AnimationDefs"][0]["Loop"] = 1; },
                    "sprite.json: Definitions[0].AnimationDefs[0].Loop is not a field export writes"},
        RefusalCase{"a field removed", [](Json& j) { j["Definitions"][1].erase("Index"); },
                    "sprite.json: Definitions[1].Index is missing"},
        RefusalCase{"a frame added",
                    [](Json& j) { j["Definitions"][0]["AnimationDefs"][0]["Frames"].push_back({{"ImageDefIndex", 0}, {"Time", 5}}); },
                    "sprite.json: Definitions[0].AnimationDefs[0].Frames has 3 entries, export wrote 2"},
        RefusalCase{"a definition removed", [](Json& j) { j["Definitions"].erase(1); },
                    "sprite.json: Definitions has 1 entry, export wrote 2"},
        RefusalCase{"a negative time", [](Json& j) { j["Definitions"][0]["AnimationDefs"][0]["Frames"][0]["Time"] = -1; },
                    "sprite.json: Definitions[0].AnimationDefs[0].Frames[0].Time must be a whole number from 0 to 4294967295"},
        RefusalCase{"a time past 32 bits", [](Json& j) { j["Definitions"][0]["AnimationDefs"][0]["Frames"][0]["Time"] = 4294967296; },
                    "sprite.json: Definitions[0].AnimationDefs[0].Frames[0].Time must be a whole number from 0 to 4294967295"},
        RefusalCase{"an image index out of range",
                    [](Json& j) { j["Definitions"][0]["AnimationDefs"][0]["Frames"][0]["ImageDefIndex"] = 5; },
                    "sprite.json: Definitions[0].AnimationDefs[0].Frames[0].ImageDefIndex must be an image of definition 0, 0 to 4"},
        RefusalCase{"a base point as text", [](Json& j) { j["Definitions"][0]["ImageDefs"][0]["BaseY"] = "8"; },
                    "sprite.json: Definitions[0].ImageDefs[0].BaseY must be a whole number"},
        RefusalCase{"a base point past the 16-bit range", [](Json& j) { j["Definitions"][0]["ImageDefs"][0]["BaseX"] = -32760; },
                    "def0_img0.png: the bounds 32760..32772 by -8..1 leave the 16-bit range"},
        RefusalCase{"a base point whose negation would overflow",
                    [](Json& j) { j["Definitions"][0]["ImageDefs"][0]["BaseX"] = INT64_MIN; },
                    "def0_img0.png: the base point -9223372036854775808,8 leaves the 16-bit range"},
        RefusalCase{"the top level as an array", [](Json& j) { j = Json::array(); },
                    "sprite.json: the top level is not an object, as export wrote it"}));

TEST(ImportSidecar, NotJsonIsRefusedNamingTheFile)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    files[SidecarFileName] = Ascii("{\"Definitions\": [");
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The rest of the message comes from the JSON library and is left open.
    EXPECT_EQ(Refusal(original, files).rfind("sprite.json: ", 0), 0u);
}

// A 70,000-deep nest of arrays in a field is refused before anything
// walks it, and a long value is cut in the message.
TEST(ImportSidecar, DeepNestingIsRefusedBeforeAnythingWalksIt)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    std::string text(files.at(SidecarFileName).begin(), files.at(SidecarFileName).end());
    // The added 10 is the length of the searched text, so the position is the first character of
    // the value. This works on the text as export lays it out, with one space after the colon.
    const size_t at = text.find("\"StartX\": ") + 10;
    const size_t end = text.find(',', at);
    // As many brackets are closed as opened, so the text remains valid JSON and only its depth can
    // be the reason for the refusal.
    text = text.substr(0, at) + std::string(70000, '[') + std::string(70000, ']') + text.substr(end);
    files[SidecarFileName] = Bytes(text.begin(), text.end());
    EXPECT_EQ(Refusal(original, files), "sprite.json: nested more than 32 levels deep; export writes no more than 7");
}

struct LongValueCase {
    const char* desc;
    // The second argument is the text of a million characters, used by one case as a value and by
    // the other as a field's name.
    std::function<void(Json&, const std::string&)> edit;
    const char* start;
};

void PrintTo(const LongValueCase& c, std::ostream* os) { *os << c.desc; }

class ImportSidecarLongValue : public ::testing::TestWithParam<LongValueCase> {};

TEST_P(ImportSidecarLongValue, IsCutInTheMessage)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    Json json = Sidecar(files);
    GetParam().edit(json, std::string(1000000, 'x'));
    SetSidecar(files, json);
    const std::string refusal = Refusal(original, files);
    EXPECT_EQ(refusal.rfind(GetParam().start, 0), 0u) << refusal.substr(0, 200);
    // The bound leaves room for the path and the explanation but not for the value, so a message
    // that repeats it in full fails.
    EXPECT_LT(refusal.size(), 400u);
    // The cut is followed by the full length. Only its first digits are checked, because a value
    // printed with its quotes is two characters longer than the bare name.
    EXPECT_NE(refusal.find("... (100000"), std::string::npos) << refusal.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSidecarLongValue,
    ::testing::Values(LongValueCase{"a value", [](Json& j, const std::string& v) { j["Definitions"][0]["ImageDefs"][0]["Flags"] = v; },
                                    "sprite.json: Definitions[0].ImageDefs[0].Flags is \"xxxx"},
                      LongValueCase{"a field's name", [](Json& j, const std::string& v) { j["Definitions"][0][v] = 1; },
                                    "sprite.json: Definitions[0].xxxx"}));

TEST(ImportSidecar, ASidecarFarLargerThanExportWritesIsRefusedUnread)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    const size_t written = files.at(SidecarFileName).size();
    // The limit is four times the exported size plus 1 MiB, so a small sidecar still has ample
    // room for reformatting.
    const size_t limit = 4 * written + (size_t{1} << 20);
    Bytes& text = files[SidecarFileName];
    // The padding makes the text exactly one byte longer than the limit. It goes in before the
    // last byte, where white space does not alter the JSON, so size alone decides.
    text.insert(text.end() - 1, limit + 1 - written, ' ');
    EXPECT_EQ(Refusal(original, files), "sprite.json: " + std::to_string(limit + 1) + " bytes, more than an edit of this sprite's " +
                                            std::to_string(written) + "-byte sidecar can need (at most " + std::to_string(limit) + ")");
    // As much white space as still fits changes nothing.
    text.erase(text.end() - 2);
    // One space less brings the text to the limit itself, which is still accepted, and since no
    // value differs the original bytes come back.
    EXPECT_EQ(Import(original, files).Bytes, original);
}

// --- Pictures the image cannot take --------------------------------------------

struct PictureRefusal {
    const char* desc;
    int32_t image;
    // Edits the picture as the sprite draws it, so every other pixel is unchanged and the message
    // must name the one that was touched.
    std::function<void(TRgbaPicture&)> edit;
    const char* message;
};

void PrintTo(const PictureRefusal& c, std::ostream* os) { *os << c.desc; }

class ImportPictureRefusal : public ::testing::TestWithParam<PictureRefusal> {};

TEST_P(ImportPictureRefusal, NamesThePictureAndThePixel)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    // The picture is drawn from the sprite and then encoded, which gives the same pixels as export
    // without decoding its PNG.
    TRgbaPicture picture = ImagePicture(LoadedSprite(original), 0, GetParam().image);
    GetParam().edit(picture);
    files[ImageFileName(0, GetParam().image)] = EncodePng(picture);
    EXPECT_EQ(Refusal(original, files), GetParam().message);
}

uint8_t* PixelAt(TRgbaPicture& p, int32_t x, int32_t y)
{
    // Gives the four bytes red, green, blue and alpha of one pixel. There is no range check, so x
    // and y must lie inside the picture, and the pointer is valid until Pixels changes its size.
    return p.Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.Width) + static_cast<size_t>(x)) * 4;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPictureRefusal,
    ::testing::Values(
        PictureRefusal{"a raw image given transparency", 1, [](TRgbaPicture& p) { PixelAt(p, 3, 2)[3] = 200; },
                       "def0_img1.png: a raw image is opaque, but the pixel at (3, 2) has alpha 200"},
        PictureRefusal{"a raw image's alpha that rounds to opaque is opaque", 1,
                       [](TRgbaPicture& p) {
                           // 252 rounds to 31 of 31, since 252 x 31 / 255 is about 30.6. This
                           // pixel comes first in reading order, so if it counted as transparent
                           // the message would name it and not (4, 6).
                           PixelAt(p, 3, 2)[3] = 252;
                           PixelAt(p, 4, 6)[3] = 0;
                       },
                       "def0_img1.png: a raw image is opaque, but the pixel at (4, 6) has alpha 0"},
        PictureRefusal{"a shadow given colour", 2,
                       [](TRgbaPicture& p) {
                           uint8_t* px = PixelAt(p, 5, 1);
                           px[0] = 0x40;
                           // The pixel is made visible on purpose. Under alpha 0 its colour would
                           // be ignored, as the next test shows.
                           px[3] = 255;
                       },
                       "def0_img2.png: this image is a shadow, drawn black under its alpha, but the pixel at (5, 1) is #400000"},
        PictureRefusal{"a raw image without pixel data given a pixel", 4, [](TRgbaPicture& p) { PixelAt(p, 1, 2)[3] = 9; },
                       "def0_img4.png: this raw image has no pixel data and draws nothing, so its picture must stay transparent; "
                       "the pixel at (1, 2) is not"}));

TEST(ImportPictureRefusal, ColourUnderFullTransparencyIsNoChange)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    TRgbaPicture shadow = ImagePicture(LoadedSprite(original), 0, 2);
    // Transparent pixels get red and green at full strength. Editors may leave such values behind,
    // and since nothing of them is drawn the image must not be encoded anew.
    for (size_t at = 0; at < shadow.Pixels.size(); at += 4)
        if (shadow.Pixels[at + 3] == 0)
            shadow.Pixels[at] = shadow.Pixels[at + 1] = 0xFF;
    files["def0_img2.png"] = EncodePng(shadow);
    EXPECT_EQ(Import(original, files).Bytes, original);
}

TEST(ImportPictureRefusal, MissingAndBrokenPicturesAreAllListed)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    files.erase("def0_img0.png");
    files["def1_img0.png"] = Ascii("not a PNG");
    const std::string refusal = Refusal(original, files);
    // The name stands there twice: import puts the file's name before each problem, and the
    // reader's own message begins with it too.
    EXPECT_EQ(refusal.find("def0_img0.png: def0_img0.png: no such file\n"), 0u) << refusal;
    // The leading line break shows that the second problem is a line of its own, so one bad file
    // does not hide the next.
    EXPECT_NE(refusal.find("\ndef1_img0.png: PNG: "), std::string::npos) << refusal;
}

TEST(ImportPictureRefusal, ASizeThatLeavesThe16BitRangeIsRefused)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    Json json = Sidecar(files);
    // The start alone, 32700, would fit. With a width of 100 the end is 32800, past 32767, so the
    // check has to cover both ends.
    json["Definitions"][0]["ImageDefs"][0]["BaseX"] = -32700;
    SetSidecar(files, json);
    files["def0_img0.png"] = EncodePng(Shown(SpritePicture(100, 9), nullptr));
    EXPECT_EQ(Refusal(original, files), "def0_img0.png: the bounds 32700..32800 by -8..1 leave the 16-bit range");
}

// The same picture stored with 16-bit samples, each the exact widening
// of its 8-bit value: nothing changes, since no gamma is applied.
TEST(ImportPictureDepth, SixteenBitSamplesAreTakenAsStored)
{
    const Bytes original = TestSprite(false).Bytes_();
    Files files = ExportOf(original);
    const TRgbaPicture picture = ImagePicture(LoadedSprite(original), 0, 0);
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < picture.Height; ++y) {
        Bytes& row = rows.emplace_back();
        for (int32_t k = 0; k < picture.Width * 4; ++k) {
            const uint8_t v = picture.Pixels[static_cast<size_t>(y * picture.Width * 4 + k)];
            // Repeating the byte multiplies it by 257, so 0xAB becomes 0xABAB and 255 becomes
            // 65535, which scales back to the same 8-bit value.
            row.insert(row.end(), {v, v}); // v x 257, big-endian
        }
    }
    files["def0_img0.png"] = PngFile({PngHeader(static_cast<uint32_t>(picture.Width), static_cast<uint32_t>(picture.Height), 16,
                                                PngColour::Rgba),
                                      PngImageData(rows), PngEnd()});
    const TImportResult result = Import(original, files);
    EXPECT_EQ(result.Bytes, original);
    EXPECT_EQ(result.Notes, std::vector<std::string>{});
}

// The image block begins at a frame's Time, so the raw image's pixels are
// that field's bytes: an edit of the time would repaint the image.
TEST(ImportOverlap, AFieldThatIsAlsoPixelDataIsRefused)
{
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.EndY = 1, .EndX = 2, .Flags = 12, .OffsetToImageData = 0, .SizeOfImageData = 4}},
                      .Animations = {{.Frames = {{0, 0x01020304}}}}}};
    f.OffsetToImageData = 72;
    const Bytes original = YpfBytes(f);
    // Ties the hand-written 72 to the file: the frame begins at 70 and its 2-byte image index
    // comes before Time. If the record layout shifted, this would fail here and not as a puzzling
    // missing refusal.
    ASSERT_EQ(LoadedSprite(original).Layout().Frames[0][0][0] + 2, 72);
    Files files = ExportOf(original);
    Json json = Sidecar(files);
    // The edit alone is a legal one. It is refused only because those 4 bytes are also the two
    // pixels of image 0.
    json["Definitions"][0]["AnimationDefs"][0]["Frames"][0]["Time"] = 5;
    SetSidecar(files, json);
    EXPECT_EQ(Refusal(original, files),
              "def0_img0.png: the image block overlaps the records, and the fields written would change what this image draws");
}

// --- What the export was made from --------------------------------------------

// The export's record of its sprite ties it to that file: the same file
// imports, another is refused before any field is compared, a record that
// is not one is a problem of the sidecar, and no record at all is compared
// field by field.
struct OriginCase {
    const char* desc;
    std::function<void(Json&)> edit;
    bool onOther;          // imported onto another sprite than it was made from
    const char* outcome;   // "imported", "other sprite", or the refusal's start
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.desc; }

class ImportOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(ImportOrigin, TiesTheExportToItsSprite)
{
    const OriginCase& c = GetParam();
    const Bytes own = TestSprite(false).Bytes_();
    TestSprite changed(false);
    // The field lies in the header, outside everything the sidecar is compared with, so only the
    // recorded size and hash can tell the two files apart. That is why the case without a record
    // imports onto the other sprite.
    changed.File.Field_000C = 1; // another file, the same records
    const Bytes other = changed.Bytes_();
    // Passed to export below, which then writes it into the sidecar. The other tests pass none,
    // and their sidecars are compared field by field alone.
    const TSpriteOrigin origin = SpriteOriginOf(own);
    Files files;
    (void)ExportSprite(
        LoadedSprite(own), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string&, const std::string&) {}, &origin);
    Json sidecar = Sidecar(files);
    // Checked before the case's edit, since several cases alter or remove parts of this record and
    // would mean nothing if it were absent.
    ASSERT_EQ(sidecar["ExportedFrom"], (Json{{"Size", own.size()}, {"SHA256", origin.Sha256}}));
    c.edit(sidecar);
    SetSidecar(files, sidecar);
    const Bytes& onto = c.onOther ? other : own;
    // Stays as it is when nothing is thrown. The two exceptions replace it, so the three outcomes
    // can be compared as text with one check.
    std::string outcome = "imported";
    try {
        (void)Import(onto, files);
    } catch (const EExportedFromAnotherSprite&) {
        // A fixed word stands for this exception, because what matters is its type: a caller can
        // tell the wrong sprite from a faulty sidecar without reading the message.
        outcome = "other sprite";
    } catch (const EImportRefused& e) {
        outcome = e.what();
    }
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportOrigin,
    ::testing::Values(
        OriginCase{"onto its own sprite", [](Json&) {}, false, "imported"},
        OriginCase{"onto another sprite", [](Json&) {}, true, "other sprite"},
        OriginCase{"another size recorded", [](Json& j) { j["ExportedFrom"]["Size"] = 1; }, false, "other sprite"},
        OriginCase{"another hash recorded", [](Json& j) { j["ExportedFrom"]["SHA256"] = std::string(64, '0'); }, false,
                   "other sprite"},
        OriginCase{"no record, onto another sprite that differs only outside the records",
                   [](Json& j) { j.erase("ExportedFrom"); }, true, "imported"},
        OriginCase{"a record without its hash", [](Json& j) { j["ExportedFrom"].erase("SHA256"); }, false,
                   "sprite.json: ExportedFrom is not the record export writes"},
        OriginCase{"a record with a field more", [](Json& j) { j["ExportedFrom"]["Name"] = "x"; }, false,
                   "sprite.json: ExportedFrom is not the record export writes"},
        OriginCase{"a negative size", [](Json& j) { j["ExportedFrom"]["Size"] = -1; }, false,
                   "sprite.json: ExportedFrom is not the record export writes"}));

TEST(ImportOriginHash, IsSha256OfTheBytes)
{
    // The hashes of "" and "abc" every SHA-256 implementation gives.
    EXPECT_EQ(SpriteOriginOf({}), (TSpriteOrigin{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
    const Bytes abc = Ascii("abc");
    EXPECT_EQ(SpriteOriginOf(abc), (TSpriteOrigin{3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));
}

// --- Warnings that still write ------------------------------------------------

TEST(ImportWarning, AlphaDroppedIsFarFewerTransparentPixelsWhereThereWereEnough)
{
    struct Case {
        int64_t before, now;
        bool warned;
    };
    // The cases pin both limits. At least 16 transparent pixels must have been there, and fewer
    // than an eighth may remain: of 16 the limit is 2, so 1 warns and 2 does not; of 400 it is 50,
    // so 49 warns and 50 does not.
    for (const Case& c : {Case{16, 0, true}, Case{15, 0, false}, Case{16, 1, true}, Case{16, 2, false}, Case{400, 49, true},
                          Case{400, 50, false}, Case{0, 0, false}, Case{20, 30, false}})
        EXPECT_EQ(LostItsAlpha(c.before, c.now), c.warned) << c.before << " to " << c.now;
}

// A run-length image with every other pixel transparent, made opaque: a
// warning, and the picture is imported all the same.
TEST(ImportWarning, APictureMadeOpaqueIsWrittenWithAWarning)
{
    ImageBlockBuilder block(false);
    SpritePicture runs(8, 8);
    for (size_t at = 0; at < runs.Alpha.size(); ++at) {
        // Alternating pixels make 32 of the 64 transparent, and because the width is even they
        // form columns.
        runs.Alpha[at] = static_cast<uint8_t>(at % 2 == 0 ? 0 : 31);
        runs.Colour[at] = static_cast<uint16_t>(at * 1031);
    }
    const YpfImageDef def = block.RunLength(-4, -6, runs);
    const Bytes original = OneImage(def, block.Take());
    Files files = ExportOf(original);
    TRgbaPicture picture = ImagePicture(LoadedSprite(original), 0, 0);
    int64_t transparent = 0;
    for (size_t at = 3; at < picture.Pixels.size(); at += 4)
        if (picture.Pixels[at] == 0) {
            ++transparent;
            // Only alpha is raised. The pixels were exported as transparent black, so they turn
            // into opaque black, as they would in an editor that drops the channel.
            picture.Pixels[at] = 0xFF;
        }
    // Keeps the test meaningful: with fewer transparent pixels than the minimum no warning would
    // be due.
    ASSERT_GE(transparent, AlphaDropMinimum);
    files["def0_img0.png"] = EncodePng(picture);
    const TImportResult result = Import(original, files);
    EXPECT_EQ(result.Warnings, std::vector<std::string>{"def0_img0.png has no transparent pixel, the original had " +
                                                        std::to_string(transparent) +
                                                        ": did the editor drop the alpha channel?"});
    // The warning holds nothing back, and the written image shows the picture with its new opaque
    // pixels.
    EXPECT_EQ(ImagePicture(LoadedSprite(result.Bytes), 0, 0).Pixels, picture.Pixels);
}

// Colours the palette lacks are all counted, the first five named.
TEST(ImportPalette, EveryMissingColourIsCountedAndTheFirstFiveNamed)
{
    const TestSprite sprite(true);
    const Bytes original = sprite.Bytes_();
    struct Case {
        int32_t pixels;
        std::string refusal;
    };
    // The counts sit on both sides of each change in wording: one pixel gets a sentence of its
    // own, five are all listed, and the sixth appears only as dots while the total still counts
    // it.
    const Case cases[] = {
        {1, "def0_img0.png: the colour #006518 of the pixel at (0, 1) is not in the palette"},
        {5, "def0_img0.png: 5 pixels have colours not in the palette (#006518 at (0, 1), #006518 at (1, 1), #006518 at (2, 1), "
            "#006518 at (3, 1), #006518 at (4, 1))"},
        {6, "def0_img0.png: 6 pixels have colours not in the palette (#006518 at (0, 1), #006518 at (1, 1), #006518 at (2, 1), "
            "#006518 at (3, 1), #006518 at (4, 1), ...)"},
    };
    for (const Case& c : cases) {
        Files files = ExportOf(original);
        TRgbaPicture picture = ImagePicture(LoadedSprite(original), 0, 0);
        for (int32_t x = 0; x < c.pixels; ++x) {
            // The pixels lie in row 1 of the 12-wide image, so the message names (0, 1), (1, 1)
            // and so on.
            uint8_t* px = picture.Pixels.data() + (12 + static_cast<size_t>(x)) * 4;
            // Widened, the changed colour is red 0, green 101 and blue 24, the #006518 of the
            // messages.
            px[0] = Widen5(Pal(3) >> 11);
            px[1] = Widen6(((Pal(3) >> 5) & 0x3F) + 1); // one step of green off entry 3: no entry holds it
            px[2] = Widen5(Pal(3) & 0x1F);
            px[3] = 255;
        }
        files["def0_img0.png"] = EncodePng(picture);
        EXPECT_EQ(Refusal(original, files), c.refusal) << c.pixels;
        // Of the kind a front end says how to map such colours about; the
        // others are not.
        EXPECT_EQ(ProblemKinds(original, files), std::vector{TImportProblemKind::ColourNotInPalette});
    }
    // A file that is no PNG at all must give the general kind, so a caller does not offer colour
    // mapping for it.
    Files files = ExportOf(original);
    files["def0_img0.png"] = {1, 2, 3};
    EXPECT_EQ(ProblemKinds(original, files), std::vector{TImportProblemKind::Other});
}

// --- From a sheet ------------------------------------------------------------

// A sheet export of the test sprite, with what its data says of a frame.
struct SheetExport {
    // Must be declared before data: members are initialised in this order, and data is parsed from
    // the exported sheet.json held here.
    Files files;
    // A parsed copy of the sheet's data. Changing it does nothing to the import until SetData
    // writes it into the files.
    Json data;

    explicit SheetExport(const Bytes& sprite) : files(ExportOf(sprite, {.Sheet = true})), data(Json::parse(files.at("sheet.json"))) {}

    // The atlas rectangle of the image the tag names.
    [[nodiscard]] Json Frame(const std::string& tag) const
    {
        // A tag does not hold the rectangle itself. Its "from" is an index into the frames array,
        // where the rectangle is kept.
        for (const Json& t : data["meta"]["frameTags"])
            if (t["name"] == tag)
                return data["frames"][t["from"].get<size_t>()]["frame"];
        // A misspelt tag ends the test with its name instead of reading a wrong rectangle.
        throw std::runtime_error("no tag " + tag);
    }
    void SetData(const Json& json)
    {
        // Replaces only the file and leaves the member data alone, which is why callers change
        // data first and then pass it in.
        const std::string text = json.dump();
        files["sheet.json"] = Bytes(text.begin(), text.end());
    }
};

TEST(ImportSheet, AnEditedAtlasPixelLandsInItsImage)
{
    for (const bool palette : {false, true}) {
        SCOPED_TRACE(palette ? "palette" : "direct colour");
        const TestSprite sprite(palette);
        const Bytes original = sprite.Bytes_();
        SheetExport sheet(original);
        auto atlas = ReadPngRgba(sheet.files.at("sheet.png"));
        ASSERT_TRUE(atlas.Ok);
        // Image 0 of definition 1, pixel (4, 1): palette entry 7's colour.
        const Json at = sheet.Frame("def1_img0");
        // The atlas rectangle's corner plus (4, 1), in bytes: row (y + 1) times the atlas width,
        // plus x + 4, times 4 for the channels.
        const size_t p = ((at["y"].get<size_t>() + 1) * static_cast<size_t>(atlas.Width) + at["x"].get<size_t>() + 4) * 4;
        // Entry 7's colour is used for both kinds of sprite. In the palette sprite any colour
        // without an entry would be refused.
        atlas.Pixels[p + 0] = Widen5(Pal(7) >> 11);
        atlas.Pixels[p + 1] = Widen6((Pal(7) >> 5) & 0x3F);
        atlas.Pixels[p + 2] = Widen5(Pal(7) & 0x1F);
        atlas.Pixels[p + 3] = 255;
        sheet.files["sheet.png"] = EncodePng(TRgbaPicture{atlas.Width, atlas.Height, 0, 0, atlas.Pixels});
        const TImportResult result = Import(original, sheet.files);
        // A single note shows that the other images cut from the same atlas were found unchanged
        // and not encoded again.
        ASSERT_EQ(result.Notes.size(), 1u);
        EXPECT_EQ(result.Notes[0].rfind("sheet.png (def1_img0): encoded anew, ", 0), 0u) << result.Notes[0];
        const TAsYpf now = LoadedSprite(result.Bytes);
        TRgbaPicture want = ImagePicture(LoadedSprite(original), 1, 0);
        // The same pixel within the image, which is 10 wide: byte (1 x 10 + 4) x 4 = 56.
        std::copy_n(atlas.Pixels.begin() + static_cast<std::ptrdiff_t>(p), 4, want.Pixels.begin() + (1 * 10 + 4) * 4);
        EXPECT_EQ(ImagePicture(now, 1, 0).Pixels, want.Pixels);
        // Every other image draws as before.
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(ImagePicture(now, 0, i).Pixels, ImagePicture(LoadedSprite(original), 0, i).Pixels) << i;
    }
}

TEST(ImportSheet, ARectangleOfAnotherSizeMovesTheBoundsAsAPictureWould)
{
    const Bytes original = TestSprite(false).Bytes_();
    SheetExport sheet(original);
    // def0_img0 is 12 x 9; taking one column less keeps it inside the atlas.
    for (Json& t : sheet.data["meta"]["frameTags"])
        if (t["name"] == "def0_img0")
            sheet.data["frames"][t["from"].get<size_t>()]["frame"]["w"] = 11;
    sheet.SetData(sheet.data);
    const TImportResult result = Import(original, sheet.files);
    ASSERT_EQ(result.Warnings.size(), 1u);
    // Another size may be intended, so it is warned about and still imported.
    EXPECT_EQ(result.Warnings[0].rfind("sheet.png (def0_img0) is 11×9, the image was 12×9", 0), 0u) << result.Warnings[0];
    const TAsYpf now = LoadedSprite(result.Bytes);
    const TAsYpfImageDef& image = now.Definitions(0).ImageDefs[0];
    EXPECT_EQ(image.EndX - image.StartX, 11);
}

TEST(ImportSheet, TheSidecarsEditsApplyAsWithoutASheet)
{
    const Bytes original = TestSprite(false).Bytes_();
    SheetExport sheet(original);
    Json sidecar = Sidecar(sheet.files);
    sidecar["Definitions"][0]["AnimationDefs"][0]["Frames"][1]["Time"] = 250;
    // The image is 5 wide, so base 5 moves it from x -2..3 to -5..0, as the second note says.
    sidecar["Definitions"][0]["ImageDefs"][1]["BaseX"] = 5;
    SetSidecar(sheet.files, sidecar);
    const TImportResult result = Import(original, sheet.files);
    // The whole list is compared, order included: the frame's change comes first, then the
    // image's.
    EXPECT_EQ(result.Notes, (std::vector<std::string>{
                                "sprite.json: Definitions[0].AnimationDefs[0].Frames[1].Time: 200 to 250",
                                // Image 1 is 5 x 7 at (-2, -7).
                                "sheet.png (def0_img1): bounds (-2, -7)-(3, 0) to (-5, -7)-(0, 0)"}));
}

// How an edited sheet's data is refused: each change to what export wrote,
// and the line the refusal holds.
struct SheetRefusalCase {
    const char* desc;
    // Gets the whole export, so a case can change the sheet's data, its picture or the sidecar, or
    // remove a file.
    std::function<void(SheetExport&)> edit;
    std::string refusal;
};

void PrintTo(const SheetRefusalCase& c, std::ostream* os) { *os << c.desc; }

class ImportSheetRefusal : public ::testing::TestWithParam<SheetRefusalCase> {};

TEST_P(ImportSheetRefusal, SaysWhatIsWrong)
{
    const Bytes original = TestSprite(false).Bytes_();
    SheetExport sheet(original);
    GetParam().edit(sheet);
    const std::string refusal = Refusal(original, sheet.files);
    // The expected text may stand anywhere in the refusal, because one change can cause several
    // problems and parts such as the atlas size are left open.
    EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
}

// Sets a field of the frame the tag names.
std::function<void(SheetExport&)> SetFrame(const std::string& tag, const char* key, Json value)
{
    // Everything is captured by copy, since the returned function runs long after this call has
    // ended. The key is copied only as a pointer, so it must be a string literal or something else
    // that lasts.
    return [=](SheetExport& s) {
        for (Json& t : s.data["meta"]["frameTags"])
            if (t["name"] == tag)
                s.data["frames"][t["from"].get<size_t>()]["frame"][key] = value;
        s.SetData(s.data);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSheetRefusal,
    ::testing::Values(
        SheetRefusalCase{"a rectangle past the atlas's right edge", SetFrame("def0_img1", "x", 100000),
                         "sheet.json: frame 1 (def0_img1) at 100000,"},
        SheetRefusalCase{"a negative coordinate", SetFrame("def0_img1", "y", -1), "does not lie inside the"},
        SheetRefusalCase{"a width far beyond 32 bits", SetFrame("def0_img0", "w", 9000000000000000000u),
                         "sized 9000000000000000000x9 does not lie inside"},
        SheetRefusalCase{"a negative height", SetFrame("def0_img0", "h", -9), "sized 12x-9 does not lie inside"},
        SheetRefusalCase{"a coordinate that is no whole number", SetFrame("def0_img0", "x", 1.5),
                         "frame 0 (def0_img0) needs a \"frame\" of whole numbers x, y, w and h"},
        SheetRefusalCase{"an image's tag removed",
                         [](SheetExport& s) {
                             Json& tags = s.data["meta"]["frameTags"];
                             // The tags follow the order of the images, so the third one belongs
                             // to image 2 of definition 0. The frames stay, and the missing tag
                             // alone is refused.
                             tags.erase(tags.begin() + 2);
                             s.SetData(s.data);
                         },
                         "sheet.json: the frame tag def0_img2 of definition 0, image 2 is missing"},
        SheetRefusalCase{"a tag naming no frame",
                         [](SheetExport& s) {
                             // Far past the end of the frames array. The index must be checked
                             // before it is used to look up a rectangle.
                             s.data["meta"]["frameTags"][0]["from"] = 1000;
                             s.SetData(s.data);
                         },
                         "sheet.json: the frame tag def0_img0 does not name one of the"},
        SheetRefusalCase{"no frames at all",
                         [](SheetExport& s) {
                             s.data.erase("frames");
                             s.SetData(s.data);
                         },
                         "sheet.json: not the sheet data export writes"},
        SheetRefusalCase{"text that is no JSON", [](SheetExport& s) { s.files["sheet.json"] = Ascii("{\"frames\": ["); },
                         "sheet.json: not JSON: the text ends at line 1, column 13 before the JSON is complete"},
        SheetRefusalCase{"nesting far deeper than export writes",
                         [](SheetExport& s) { s.files["sheet.json"] = Bytes(100000, '['); },
                         "sheet.json: nested more than 32 levels deep"},
        SheetRefusalCase{"the data missing", [](SheetExport& s) { s.files.erase("sheet.json"); },
                         "sheet.json: sheet.json: no such file"},
        SheetRefusalCase{"the atlas missing", [](SheetExport& s) { s.files.erase("sheet.png"); },
                         "sheet.png: sheet.png: no such file"},
        SheetRefusalCase{"an atlas that is no PNG", [](SheetExport& s) { s.files["sheet.png"] = Ascii("not a picture"); },
                         "sheet.png: PNG: "},
        SheetRefusalCase{"a huge atlas from a tiny file",
                         [](SheetExport& s) {
                             // The header claims 64 million pixels, 256 million bytes once
                             // decoded, over a single row of 4 bytes. The refusal has to come from
                             // comparing that claim with the file's size.
                             s.files["sheet.png"] = PngFile({PngHeader(8000, 8000, 8, PngColour::Rgba), PngImageData({Bytes(4, 0)}), PngEnd()});
                         },
                         "sheet.png: 8000 x 8000 pixels from a "},
        SheetRefusalCase{"the sidecar's record of the sheet edited",
                         [](SheetExport& s) {
                             Json sidecar = Sidecar(s.files);
                             // The sidecar repeats which files the sheet consists of. That record
                             // is not an editable field, so a change is refused like any other and
                             // cannot redirect the import to another picture.
                             sidecar["Sheet"]["Image"] = "other.png";
                             SetSidecar(s.files, sidecar);
                         },
                         "sprite.json: Sheet.Image is \"other.png\", export wrote \"sheet.png\""}),
    [](const auto& info) { return std::to_string(info.index); });

} // namespace
