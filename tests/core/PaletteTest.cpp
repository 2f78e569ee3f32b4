// A palette sprite taken to other tools and back: the palette files read
// back as they were written and refused when they are no palette; pictures
// drawn only from palette entries export as indexed PNGs holding the
// sprite's indices; and an import takes those indices as they are, and an
// edited palette file as the sprite's new palette.

#include "formats/Export.h"
#include "formats/Import.h"
#include "formats/Palette.h"
#include "formats/asypf.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using namespace kelvandor::writers;

namespace {

using Files = std::map<std::string, Bytes>;

// Runs the export into memory. The expectations here do not stop the test, so after a reported
// problem the caller still gets the files written up to then.
Files ExportOf(const Bytes& sprite)
{
    Files files;
    EXPECT_TRUE(ExportSprite(
        LoadedSprite(sprite), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string& what, const std::string& message) { ADD_FAILURE() << what << ": " << message; }));
    return files;
}

TImportResult Import(const Bytes& sprite, const Files& files)
{
    // A name absent from the map is reported with the exception type that stands for a missing
    // export file, so the importer can tell it from other failures; `at` would throw a standard
    // library type instead.
    return ImportSprite(sprite, [&files](const std::string& name) {
        const auto found = files.find(name);
        if (found == files.end())
            throw EExportFileMissing(name + ": no such file");
        return found->second;
    });
}

std::string Refusal(const Bytes& sprite, const Files& files)
{
    // When nothing is thrown the result is "(imported)", which matches none of the expected
    // messages, so a missing refusal fails with readable text.
    return kelvandor::testing::ThrownMessage<EImportRefused>([&] { (void)Import(sprite, files); }).value_or("(imported)");
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every entry a different colour but 7, which repeats entry 3.
TRgb565Palette TestPalette()
{
    TRgb565Palette p{};
    // 257 is 0x0101, so each step moves both bytes. Entry 0 is 1, which widens to the colour 0 0 8
    // looked for below. Entry 255 is 65536 before the cast and wraps to 0, a value no other entry
    // has, so the entries still all differ.
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = static_cast<uint16_t>(k * 257 + 1);
    // Entries 3 and 7 are now both 772. Code that looked an index up by its colour could not tell
    // them apart, which is what the import tests rely on.
    p[7] = p[3];
    return p;
}

// Palette indices by pixel; -1 where the image draws nothing.
std::vector<int> IndicesOf(const Bytes& sprite, int32_t d, int32_t i)
{
    const TAsYpf& ypf = LoadedSprite(sprite);
    const TAsYpfImageDef& D = ypf.Definitions(d).ImageDefs.at(static_cast<size_t>(i));
    const int32_t width = D.EndX - D.StartX;
    // The size comes from the differences of the extents, so an image that starts at negative
    // coordinates works too. The elements are int so that -1 stays apart from index 255.
    std::vector<int> out(static_cast<size_t>(width * (D.EndY - D.StartY)), -1);
    // Spans cover just the pixels that are drawn, and their X and Y count from the image's own
    // corner; what no span touches keeps its -1.
    ypf.VisitPixels(d, i, [&](const TAsYpfSpan& s) {
        for (int32_t k = 0; k < s.Count; ++k)
            out[static_cast<size_t>(s.Y * width + s.X + k)] = s.Indices[k];
    });
    return out;
}

// Definition 0: a run-length image of opaque pixels and holes, using
// entries 0, 3 and 7 (3 and 7 alike) and more; a raw opaque image; a
// run-length image with soft alpha. Definition 1: an image using every
// entry, with a hole.
struct PaletteSprite {
    YpfFile File;
    // `Full` has 32 x 9 = 288 pixels, more than the 256 entries, so it can use each entry at least
    // once.
    SpritePicture Holes{7, 5}, Raw{4, 3}, Soft{5, 2}, Full{32, 9};

    PaletteSprite()
    {
        for (size_t at = 0; at < Holes.Alpha.size(); ++at) {
            // Alpha 31 is opaque and 0 is a hole. The holes fall on pixels 1, 6, 11 and so on up
            // to 31.
            Holes.Alpha[at] = at % 5 == 1 ? 0 : 31;
            // Pixel 3 gets entry 3 and pixel 4 gets entry 7. The import tests edit these two
            // pixels and the hole at pixel 1, so changing this pattern means changing those tests
            // as well.
            Holes.Colour[at] = static_cast<uint16_t>(at % 3 == 0 ? 3 : at % 3 == 1 ? 7 : (at * 11) % 256);
        }
        // Puts entry 0 to use, so it is not free to stand for the holes; the export test expects
        // entry 1 in that role.
        Holes.Colour[0] = 0;
        for (size_t at = 0; at < Raw.Alpha.size(); ++at) {
            Raw.Alpha[at] = 31;
            // Entries 200 to 211, all opaque: this image needs no transparent entry.
            Raw.Colour[at] = static_cast<uint16_t>(200 + at);
        }
        for (size_t at = 0; at < Soft.Alpha.size(); ++at) {
            // Alpha 12 lies between hole and opaque. One transparent palette entry cannot express
            // that, so this picture has to be exported as RGBA.
            Soft.Alpha[at] = static_cast<uint8_t>(at % 2 == 0 ? 31 : 12);
            Soft.Colour[at] = static_cast<uint16_t>(at);
        }
        for (size_t at = 0; at < Full.Alpha.size(); ++at) {
            Full.Alpha[at] = 31;
            Full.Colour[at] = static_cast<uint16_t>(at % 256);
        }
        // Pixel 260 would have used entry 4, which pixel 4 uses too. So all 256 entries stay in
        // use and none is left to mark the hole.
        Full.Alpha[260] = 0;
        ImageBlockBuilder block(true);
        File.PaletteFlags = 1;
        File.Palette = TestPalette();
        // Both definitions put their images into the same block, in the order written here, as
        // braced lists are evaluated from left to right. `Data` may be taken only after the last
        // image has been added.
        File.Definitions = {{.ImageDefs = {block.RunLength(-3, -4, Holes), block.Raw(0, 0, Raw), block.RunLength(1, 1, Soft)}},
                            {.ImageDefs = {block.RunLength(0, 0, Full)}}};
        File.ImageBlock = block.Data();
    }
    [[nodiscard]] Bytes Bytes_() const { return YpfBytes(File); }
};

} // namespace

// --- The palette files ------------------------------------------------------

TEST(PaletteFiles, BothKindsReadBackAsTheSpritesPalette)
{
    const TRgb565Palette palette = TestPalette();
    const std::string gimp = GimpPalette(palette), jasc = JascPalette(palette);
    // Four header lines come before the first colour here and three in the JASC text; the line
    // numbers in the refusal cases below follow from that.
    EXPECT_TRUE(gimp.starts_with("GIMP Palette\nName: sprite palette\nColumns: 16\n#\n  0   0   8\tIndex 0\n")) << gimp;
    EXPECT_TRUE(jasc.starts_with("JASC-PAL\r\n0100\r\n256\r\n0 0 8\r\n")) << jasc;
    // Equality here also shows that widening to 8 bits and narrowing again loses nothing for these
    // entries.
    EXPECT_EQ(ReadPaletteFile("p.gpl", TextBytes(gimp)), palette);
    EXPECT_EQ(ReadPaletteFile("p.pal", TextBytes(jasc)), palette);
    // Editors rewrite the layout: other line ends, names, comments.
    std::string rewritten = "GIMP Palette\nName: mine\n# comment\n\n";
    // Mixes tabs and single spaces and gives each entry the same name, so neither column positions
    // nor "Index n" may matter to the reader.
    for (const auto& c : WidenedPalette(palette))
        rewritten += std::to_string(c[0]) + "\t" + std::to_string(c[1]) + " " + std::to_string(c[2]) + " Untitled\n";
    EXPECT_EQ(ReadPaletteFile("p.gpl", TextBytes(rewritten)), palette);
    // The same JASC layout with bare line feeds where the writer puts CR LF.
    std::string unix = "JASC-PAL\n0100\n256\n";
    for (const auto& c : WidenedPalette(palette))
        unix += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    EXPECT_EQ(ReadPaletteFile("p.pal", TextBytes(unix)), palette);
}

struct BadPalette {
    const char* desc;
    // Gets both palettes as freshly written text and returns one broken copy; a row ignores the
    // argument it does not need.
    std::function<std::string(std::string gimp, std::string jasc)> make;
    const char* message;
};
void PrintTo(const BadPalette& c, std::ostream* os) { *os << c.desc; }
class PaletteFileRefusal : public ::testing::TestWithParam<BadPalette> {};

TEST_P(PaletteFileRefusal, NamesTheFileAndTheLine)
{
    const TRgb565Palette palette = TestPalette();
    const std::string text = GetParam().make(GimpPalette(palette), JascPalette(palette));
    // The name "p" has no extension, so the kind of palette has to be told from the first line. If
    // nothing is thrown there is no message to compare, and the case fails.
    EXPECT_EQ(kelvandor::testing::ThrownMessage<Exception>([&] { (void)ReadPaletteFile("p", TextBytes(text)); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteFileRefusal,
    ::testing::Values(
        BadPalette{"no palette at all", [](auto, auto) { return std::string("\x89PNG\r\n"); },
                   "p, line 1: neither a GIMP palette (\"GIMP Palette\") nor a JASC palette (\"JASC-PAL\")"},
        BadPalette{"an entry missing", [](std::string g, auto) { return g.substr(0, g.rfind('\n', g.size() - 2) + 1); },
                   "p holds 255 colours; the sprite's palette has 256"},
        BadPalette{"an entry too many", [](std::string g, auto) { return g + "1 2 3\n"; },
                   "p, line 261: more than 256 colours; the sprite's palette has 256"},
        BadPalette{"a channel past 255", [](std::string g, auto) { return g.replace(g.find("  0   0   8"), 11, "  0 256   8"); },
                   "p, line 5: the channel value 256 lies outside 0 to 255"},
        BadPalette{"a word for a number", [](std::string g, auto) { return g.replace(g.find("  0   0   8"), 11, "  0 red   8"); },
                   "p, line 5: not a colour (three numbers from 0 to 255)"},
        BadPalette{"JASC: the count disagrees",
                   [](auto, std::string j) { return j.replace(j.find("256\r\n"), 5, "255\r\n"); },
                   "p, line 3: the palette says it holds 255 colours but holds 256"},
        BadPalette{"JASC: a name after the colour", [](auto, std::string j) { return j.replace(j.find("0 0 8\r\n"), 7, "0 0 8 x\r\n"); },
                   "p, line 4: not a colour (three numbers from 0 to 255)"},
        BadPalette{"JASC: another version", [](auto, std::string j) { return j.replace(j.find("0100"), 4, "0200"); },
                   "p, line 2: a JASC palette's second line is 0100"}));

// --- Indexed pictures -------------------------------------------------------

TEST(PaletteExport, PicturesWithoutSoftAlphaAreIndexedWithTheSpritesIndices)
{
    const PaletteSprite sprite;
    const Bytes original = sprite.Bytes_();
    const Files files = ExportOf(original);
    EXPECT_EQ(ReadPaletteFile(GimpPaletteFileName, files.at(GimpPaletteFileName)), sprite.File.Palette);
    EXPECT_EQ(ReadPaletteFile(JascPaletteFileName, files.at(JascPaletteFileName)), sprite.File.Palette);

    const auto widened = WidenedPalette(sprite.File.Palette);
    struct Expect {
        const char* file;
        int32_t d, i;
        int transparentIndex; // -1: none; -2: not indexed
    };
    // The first image has holes and entry 1 free; the second has no holes; the third has soft
    // alpha; the last has a hole but no free entry.
    for (const Expect& e : {Expect{"def0_img0.png", 0, 0, 1}, Expect{"def0_img1.png", 0, 1, -1}, Expect{"def0_img2.png", 0, 2, -2},
                            Expect{"def1_img0.png", 1, 0, -2}}) {
        SCOPED_TRACE(e.file);
        PngReader reader(files.at(e.file));
        TIndexedPicture indexed;
        // One call gives both views: the RGBA pixels whatever the PNG's kind, and in `indexed` the
        // raw indices and palette, which stay empty for a picture that is not indexed.
        const TRgbaPicture rgba = reader.Pixels(indexed);
        // Whatever the kind, the picture is the one the image draws (where
        // the alpha is 0, an indexed picture has its entry's colour).
        const TRgbaPicture drawn = ImagePicture(LoadedSprite(original), e.d, e.i);
        // Has to stop the test on a mismatch, because the loop reads both buffers by the same
        // offsets.
        ASSERT_EQ(rgba.Pixels.size(), drawn.Pixels.size());
        for (size_t p = 0; p < rgba.Pixels.size(); p += 4)
            EXPECT_TRUE(drawn.Pixels[p + 3] == 0 ? rgba.Pixels[p + 3] == 0
                                                 : std::equal(&drawn.Pixels[p], &drawn.Pixels[p + 4], &rgba.Pixels[p]))
                << p / 4;
        if (e.transparentIndex == -2) {
            EXPECT_TRUE(indexed.Indices.empty()); // soft alpha, or all 256 entries used and a hole
            continue;
        }
        // The whole palette is written, not just the entries in use; that is what lets a pixel
        // keep the sprite's own index.
        ASSERT_EQ(indexed.Palette.size(), 256u);
        for (size_t k = 0; k < 256; ++k) {
            EXPECT_EQ((std::array<uint8_t, 3>{indexed.Palette[k][0], indexed.Palette[k][1], indexed.Palette[k][2]}), widened[k]) << k;
            // With a `transparentIndex` of -1 no k matches, so each entry must be opaque.
            EXPECT_EQ(indexed.Palette[k][3], static_cast<int>(k) == e.transparentIndex ? 0 : 255) << k;
        }
        const std::vector<int> own = IndicesOf(original, e.d, e.i);
        for (size_t p = 0; p < own.size(); ++p)
            EXPECT_EQ(indexed.Indices[p], own[p] < 0 ? e.transparentIndex : own[p]) << p;
    }
}

TEST(PaletteExport, ASpriteWithoutAPaletteWritesNoPaletteAndRgba)
{
    ImageBlockBuilder block(false);
    SpritePicture p(3, 3);
    std::fill(p.Alpha.begin(), p.Alpha.end(), uint8_t{31});
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(0, 0, p)}}};
    f.ImageBlock = block.Data();
    const Files files = ExportOf(YpfBytes(f));
    // Both counts are 0 or 1, so a sum of 0 means that neither palette file was written.
    EXPECT_EQ(files.count(GimpPaletteFileName) + files.count(JascPaletteFileName), 0u);
    TIndexedPicture indexed;
    (void)PngReader(files.at("def0_img0.png")).Pixels(indexed);
    EXPECT_TRUE(indexed.Indices.empty());
}

// --- Back --------------------------------------------------------------------

TEST(PaletteImport, AnUntouchedExportGivesTheOriginalsBytes)
{
    const Bytes original = PaletteSprite().Bytes_();
    const TImportResult result = Import(original, ExportOf(original));
    // Compares the whole file byte for byte, so an untouched picture must not even be packed
    // differently.
    EXPECT_EQ(result.Bytes, original);
    EXPECT_EQ(result.Notes, std::vector<std::string>{});
}

// Indices are taken as they are: one moved to an entry of the same
// colour, one to another colour, a hole filled; nothing is matched by
// colour, so the duplicate stays apart.
TEST(PaletteImport, EditedIndicesLandExactly)
{
    const Bytes original = PaletteSprite().Bytes_();
    Files files = ExportOf(original);
    TIndexedPicture indexed;
    (void)PngReader(files.at("def0_img0.png")).Pixels(indexed);
    std::vector<int> want = IndicesOf(original, 0, 0);
    // Checks the starting point of the edits below; if the fixture's pattern changes, the test
    // stops here and not at a puzzling mismatch later.
    ASSERT_EQ(want[3], 3);
    ASSERT_EQ(want[1], -1);
    // Pixel 3 goes from entry 3 to its twin 7, which a match by colour would undo. Pixel 4 goes
    // from 7 to 250. Pixel 1 held the transparent index and gets 9, an opaque entry, so the hole
    // becomes a drawn pixel.
    for (const auto& [at, index] : std::vector<std::pair<size_t, int>>{{3, 7}, {4, 250}, {1, 9}}) {
        indexed.Indices[at] = static_cast<uint8_t>(index);
        want[at] = index;
    }
    files["def0_img0.png"] = EncodePng(indexed);
    const TImportResult result = Import(original, files);
    EXPECT_EQ(IndicesOf(result.Bytes, 0, 0), want);
    // The neighbouring image, whose picture was not edited, must keep its indices.
    EXPECT_EQ(IndicesOf(result.Bytes, 0, 1), IndicesOf(original, 0, 1));
}

// The palette swap: an edited palette file changes the entries and so
// every picture drawn from them; nothing else in the file changes.
struct SwapCase {
    const char* desc;
    bool gimp, jasc; // which files carry the edit
};
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.desc; }
class PaletteSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(PaletteSwap, ChangesTheEntriesAndWhatTheyDraw)
{
    const Bytes original = PaletteSprite().Bytes_();
    Files files = ExportOf(original);
    TRgb565Palette edited = TestPalette();
    // Pure red and pure green, whose channels are each empty or full, so they come through the
    // 8-bit palette text unchanged.
    edited[3] = 0xF800;
    edited[250] = 0x07E0;
    // The file that is not replaced still holds the old palette. It must count as unedited, not as
    // a contradiction of the other one.
    if (GetParam().gimp)
        files[GimpPaletteFileName] = TextBytes(GimpPalette(edited));
    if (GetParam().jasc)
        files[JascPaletteFileName] = TextBytes(JascPalette(edited));
    const TImportResult result = Import(original, files);

    // Just four bytes may differ. An entry is stored low byte first at twice its index, so entry
    // 250 puts E0 at offset 500 from the palette's start and 07 at 501. The exported PNGs still
    // show the old colours of both entries, yet that must not count as an edit of any picture.
    Bytes want = original;
    for (const size_t k : {size_t{3}, size_t{250}}) {
        want[YpfPaletteOffset + 2 * k] = static_cast<uint8_t>(edited[k] & 0xFF);
        want[YpfPaletteOffset + 2 * k + 1] = static_cast<uint8_t>(edited[k] >> 8);
    }
    EXPECT_EQ(result.Bytes, want);
    EXPECT_EQ(LoadedSprite(result.Bytes).Header().Palette, edited);
    // One note even when both files carry the edit; it then names the GIMP file.
    EXPECT_EQ(result.Notes, std::vector<std::string>{std::string(GetParam().gimp ? GimpPaletteFileName : JascPaletteFileName) +
                                                      ": 2 palette entries changed (3, 250)"});
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteSwap,
                         ::testing::Values(SwapCase{"the GIMP palette", true, false}, SwapCase{"the JASC palette", false, true},
                                           SwapCase{"both, alike", true, true}));

// An editor that keeps the new palette in the picture too, and a picture
// edited while the palette changes: indices taken as they are, the rest
// drawn from the new entries.
TEST(PaletteImport, APictureOnTheEditedPaletteKeepsItsIndices)
{
    const Bytes original = PaletteSprite().Bytes_();
    Files files = ExportOf(original);
    TRgb565Palette edited = TestPalette();
    edited[3] = 0xF800;
    files[JascPaletteFileName] = TextBytes(JascPalette(edited));
    TIndexedPicture indexed;
    (void)PngReader(files.at("def0_img0.png")).Pixels(indexed);
    const auto widened = WidenedPalette(edited);
    // Copies the three colour channels and leaves the fourth value alone, so the entry that marks
    // the holes stays transparent.
    for (size_t k = 0; k < 256; ++k)
        std::copy(widened[k].begin(), widened[k].end(), indexed.Palette[k].begin());
    std::vector<int> want = IndicesOf(original, 0, 0);
    // Moves pixel 4 from entry 7 to entry 3. The two were alike in the old palette, but only 3 is
    // red in the new one, so the choice of index now shows.
    indexed.Indices[4] = 3;
    want[4] = 3;
    files["def0_img0.png"] = EncodePng(indexed);
    const TImportResult result = Import(original, files);
    EXPECT_EQ(IndicesOf(result.Bytes, 0, 0), want);
    EXPECT_EQ(LoadedSprite(result.Bytes).Header().Palette, edited);
}

TEST(PaletteImport, RefusesTwoPaletteFilesEditedDifferentlyAndAPaletteThatIsNone)
{
    const Bytes original = PaletteSprite().Bytes_();
    Files files = ExportOf(original);
    TRgb565Palette one = TestPalette(), other = TestPalette();
    // Both edits touch entry 1 but give it different values, so neither file can be taken as the
    // unedited one.
    one[1] = 0xFFFF;
    other[1] = 0x001F;
    files[GimpPaletteFileName] = TextBytes(GimpPalette(one));
    files[JascPaletteFileName] = TextBytes(JascPalette(other));
    EXPECT_EQ(Refusal(original, files),
              "palette.gpl and palette.pal are both edited, and differently: edit one of them, or make them agree");
    // The count line agrees with the single colour, so what is refused is the size of the palette
    // and not a broken file.
    files[JascPaletteFileName] = TextBytes("JASC-PAL\r\n0100\r\n1\r\n0 0 0\r\n");
    EXPECT_EQ(Refusal(original, files), "palette.pal holds 1 colour; the sprite's palette has 256");
}
