// Sprite sheets: the packer's placements (apart, inside, each once, the same
// every time), the Aseprite-style data a sheet carries (frames, shared
// rectangles, durations, tags, base points) against the sprite it comes
// from, and what an export with a sheet writes.

#include "archive/Errors.h"
#include "formats/Export.h"
#include "formats/Png.h"
#include "formats/SpriteSheet.h"

#include "LoadedSprite.h"
#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using kelvandor::testing::ReadPngRgba;
using namespace kelvandor::writers;
using Json = nlohmann::json;

namespace {

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

// Sides run from 1 to largest, both included. The fixed seed brings a failing case back on the
// next run of the same build; the sizes may differ between standard libraries, since neither the
// distribution's algorithm nor the order in which the two arguments are drawn is prescribed.
Sizes RandomSizes(size_t count, int32_t largest, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> side(1, largest);
    Sizes sizes;
    for (size_t k = 0; k < count; ++k)
        sizes.emplace_back(side(random), side(random));
    return sizes;
}

struct PackCase {
    const char* desc;
    Sizes sizes;
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.desc; }

class SheetPacking : public ::testing::TestWithParam<PackCase> {};

// Place k belongs to size k, whatever order the packer worked in. Width and height are compared
// unswapped, so a rectangle turned by 90 degrees would fail.
TEST_P(SheetPacking, PlacesEachRectangleOnceApartAndInside)
{
    const Sizes& sizes = GetParam().sizes;
    const TSheetPacking packing = PackSheet(sizes);
    // The loop below indexes Places by k, so a short result has to stop the test here.
    ASSERT_EQ(packing.Places.size(), sizes.size());
    int64_t right = 0, bottom = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const TSheetRect& r = packing.Places[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(r.Width, sizes[k].first);
        EXPECT_EQ(r.Height, sizes[k].second);
        EXPECT_GE(r.X, 0);
        EXPECT_GE(r.Y, 0);
        EXPECT_LE(r.X + r.Width, packing.Width);
        EXPECT_LE(r.Y + r.Height, packing.Height);
        right = std::max<int64_t>(right, r.X + r.Width);
        bottom = std::max<int64_t>(bottom, r.Y + r.Height);
        // Any two are at least the gap apart in one direction.
        for (size_t j = 0; j < k; ++j) {
            const TSheetRect& o = packing.Places[j];
            // One of the four conditions is enough: left of, right of, above or below, with
            // SheetGap pixels between. A rectangle at X 0 with width 5 allows a neighbour on its
            // right from X 5 + SheetGap on; one pixel less fails unless the two are apart
            // vertically.
            const bool apart = r.X + r.Width + SheetGap <= o.X || o.X + o.Width + SheetGap <= r.X ||
                               r.Y + r.Height + SheetGap <= o.Y || o.Y + o.Height + SheetGap <= r.Y;
            EXPECT_TRUE(apart) << "rectangles " << j << " and " << k << " touch or overlap";
        }
    }
    // Without rectangles right and bottom stay 0 and say nothing about the atlas.
    if (!sizes.empty()) {
        // Tight: the atlas ends at the last picture.
        EXPECT_EQ(packing.Width, right);
        EXPECT_EQ(packing.Height, bottom);
    }
    // A second run on the same input must agree exactly, which would show placements that depend
    // on anything but the sizes.
    const TSheetPacking again = PackSheet(sizes);
    EXPECT_EQ(again.Places, packing.Places);
    EXPECT_EQ(again.Width, packing.Width);
    EXPECT_EQ(again.Height, packing.Height);
}

// Sizes(40, {7, 5}) is 40 copies of one pair. The tests are named by index because GoogleTest
// takes only letters, digits and underscores in such names, and the descriptions have spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetPacking,
    ::testing::Values(PackCase{"nothing: a 1 x 1 atlas", {}}, PackCase{"one pixel", {{1, 1}}},
                      PackCase{"many of one size, whose order a sort may shuffle", Sizes(40, {7, 5})},
                      PackCase{"one far wider than the rest", {{300, 2}, {4, 4}, {5, 9}, {1, 1}}},
                      PackCase{"one far taller than the rest", {{2, 300}, {4, 4}, {5, 9}, {1, 1}}},
                      PackCase{"two hundred at random", RandomSizes(200, 40, 7)}),
    [](const auto& info) { return std::to_string(info.index); });

// A single row of these 64 squares would be at least 640 wide and 10 high, and 640 is not below 4
// * 10. Eight rows of eight give sides of roughly 80 plus gaps, well within the factor of four.
TEST(SheetPacking, IsAboutSquareNotOneLongStrip)
{
    const TSheetPacking packing = PackSheet(Sizes(64, {10, 10}));
    EXPECT_LT(packing.Width, 4 * packing.Height);
    EXPECT_LT(packing.Height, 4 * packing.Width);
}

// Three squares of 8192 hold 201,326,592 pixels between them, and the second case has a single
// side of 16,777,216, so a large area and a long side are each tried. A side of 65535 is still
// accepted, even with a second rectangle to place. A side of 0 is a different error, since there
// the argument itself is wrong.
TEST(SheetPacking, AnAtlasBeyondWhatAPictureMayHoldIsRefused)
{
    EXPECT_THROW((void)PackSheet(Sizes(3, {8192, 8192})), EPictureTooLarge);
    EXPECT_THROW((void)PackSheet(Sizes{{1 << 24, 1}}), EPictureTooLarge);
    EXPECT_NO_THROW((void)PackSheet(Sizes{{65535, 1}, {1, 1}}));
    EXPECT_THROW((void)PackSheet(Sizes{{0, 3}}), EArgumentOutOfRange);
}

// Definition 0: three images of different sizes, one without area; an
// animation showing 0, 1, 0, then stopping on 2 with a frame after it
// that never plays, and one without frames. Definition 1: one image, an
// animation whose second frame names an image that does not exist.
struct SheetSprite {
    // Initialised before the constructor body, which encodes them. The first three are images of
    // definition 0, at 6 x 4, 3 x 9 and 5 x 5; the fourth, 4 x 2, belongs to definition 1.
    std::vector<SpritePicture> Pictures{RandomRuns(6, 4, false, 1), RandomRuns(3, 9, false, 2), RandomRuns(5, 5, false, 3),
                                        RandomRuns(4, 2, false, 4)};
    Bytes File;

    // The block collects image data while the definitions are built, so Take comes after the last
    // RunLength call. The image without area has StartX and EndX both 3: five rows of no width. In
    // a frame the first number is the image and the second its time, where 0 stops the animation.
    SheetSprite()
    {
        ImageBlockBuilder block(false);
        YpfFile f;
        f.Definitions = {{.ImageDefs = {block.RunLength(-3, -4, Pictures[0]), block.RunLength(1, -9, Pictures[1]),
                                        block.RunLength(-2, -2, Pictures[2]), {.StartY = 0, .StartX = 3, .EndY = 5, .EndX = 3, .Flags = 12}},
                          .Animations = {{.Frames = {{0, 120}, {1, 80}, {0, 120}, {2, 0}, {1, 40}}}, {}}},
                         {.ImageDefs = {block.RunLength(0, 0, Pictures[3])}, .Animations = {{.Frames = {{0, 30}, {9, 60}}}}}};
        f.ImageBlock = block.Take();
        File = YpfBytes(f);
    }
};

// Gives pictures[definition][image]. An image without area keeps its entry, so positions in the
// inner list stay equal to image numbers.
TSheetPictures PicturesOf(const TAsYpf& ypf)
{
    TSheetPictures pictures;
    for (int32_t d = 0; d < ypf.Count(); ++d) {
        // The reference holds only until the next emplace_back on pictures, which comes after the
        // inner loop is done with it.
        auto& images = pictures.emplace_back();
        for (size_t i = 0; i < ypf.GetDefinition(d).ImageDefs.size(); ++i)
            images.push_back(ImagePicture(ypf, d, static_cast<int32_t>(i)));
    }
    return pictures;
}

Json Rect(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

TEST(SpriteSheetData, HasTheFieldsAsepriteWrites)
{
    const TAsYpf ypf = LoadedSprite(SheetSprite().File);
    const TSpriteSheet sheet = MakeSpriteSheet(ypf, PicturesOf(ypf));
    const Json data = Json::parse(sheet.Json);
    const Json& meta = data.at("meta");
    EXPECT_EQ(meta.at("app"), "kelvandor");
    EXPECT_TRUE(meta.at("version").is_string());
    EXPECT_EQ(meta.at("image"), "sheet.png");
    EXPECT_EQ(meta.at("format"), "RGBA8888");
    // The extra round brackets keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(meta.at("size"), (Json{{"w", sheet.Atlas.Width}, {"h", sheet.Atlas.Height}}));
    EXPECT_EQ(meta.at("scale"), "1");
    // Four pictures (the image without area has none), four played frames
    // of definition 0's first animation, two of definition 1's.
    const Json& frames = data.at("frames");
    ASSERT_EQ(frames.size(), 4u + 4u + 2u);
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const Json& f = frames[k];
        EXPECT_EQ(f.at("filename"), std::to_string(k));
        EXPECT_EQ(f.at("rotated"), false);
        EXPECT_TRUE(f.at("trimmed").is_boolean());
        for (const char* key : {"frame", "spriteSourceSize", "sourceSize", "duration"})
            EXPECT_TRUE(f.contains(key)) << key;
        EXPECT_EQ(f.at("spriteSourceSize").at("w"), f.at("frame").at("w"));
        EXPECT_EQ(f.at("spriteSourceSize").at("h"), f.at("frame").at("h"));
    }
    // Images of both definitions come first, then the animations, and from and to are both
    // inclusive. Definition 0's fourth image and its second animation leave no tag, having no area
    // and no frames. def0_anim0 covers 4 to 7, as the fifth frame, behind the stop, is not
    // written.
    const std::vector<std::tuple<std::string, int, int>> tags = {
        {"def0_img0", 0, 0}, {"def0_img1", 1, 1}, {"def0_img2", 2, 2}, {"def1_img0", 3, 3}, {"def0_anim0", 4, 7}, {"def1_anim0", 8, 9}};
    ASSERT_EQ(meta.at("frameTags").size(), tags.size());
    for (size_t t = 0; t < tags.size(); ++t) {
        const auto& [name, from, to] = tags[t];
        EXPECT_EQ(meta.at("frameTags")[t],
                  (Json{{"name", name}, {"from", from}, {"to", to}, {"direction", "forward"}}));
    }
}

TEST(SpriteSheetData, FramesShareTheirImagesRectangleAndLastTheirTime)
{
    const TAsYpf ypf = LoadedSprite(SheetSprite().File);
    const TSpriteSheet sheet = MakeSpriteSheet(ypf, PicturesOf(ypf));
    const Json frames = Json::parse(sheet.Json).at("frames");
    const Json images[] = {frames[0].at("frame"), frames[1].at("frame"), frames[2].at("frame")};
    // The place is the packer's choice, so x and y are taken from the result itself and only the
    // size is really compared.
    EXPECT_EQ(images[0], Rect(images[0]["x"], images[0]["y"], 6, 4));
    EXPECT_EQ(images[1], Rect(images[1]["x"], images[1]["y"], 3, 9));
    // Played: image 0 (120), 1 (80), 0 (120), 2 (0), where it stops.
    const int shown[] = {0, 1, 0, 2};
    const int times[] = {120, 80, 120, 0};
    // The canvas of definition 0's animation: x -3..4, y -9..3, its base
    // point at (3, 9).
    const Json canvas = {{"w", 7}, {"h", 12}};
    // Each image's offset is its start minus the canvas's corner (-3, -9). Image 0 starts at (-3,
    // -4), giving (0, 5); image 1 at (1, -9), giving (4, 0); image 2 at (-2, -2), giving (1, 7).
    const int placed[][2] = {{0, 5}, {4, 0}, {0, 5}, {1, 7}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Json& f = frames[4 + static_cast<size_t>(k)];
        // Frames 4 and 6 both point at image 0's rectangle, so a repeated image takes no further
        // room in the atlas.
        EXPECT_EQ(f.at("frame"), images[shown[k]]);
        EXPECT_EQ(f.at("duration"), times[k]);
        EXPECT_EQ(f.at("sourceSize"), canvas);
        EXPECT_EQ(f.at("spriteSourceSize").at("x"), placed[k][0]);
        EXPECT_EQ(f.at("spriteSourceSize").at("y"), placed[k][1]);
        EXPECT_EQ(f.at("trimmed"), true);
    }
    // An image's own frame is untrimmed and lasts as long as Aseprite's default.
    EXPECT_EQ(frames[0].at("trimmed"), false);
    EXPECT_EQ(frames[0].at("duration"), 100);
    EXPECT_EQ(frames[0].at("sourceSize"), (Json{{"w", 6}, {"h", 4}}));
    // A frame naming no image shows the blank cell, apart from every picture.
    const Json blank = frames[9].at("frame");
    EXPECT_EQ(blank.at("w"), 1);
    EXPECT_EQ(blank.at("h"), 1);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NE(frames[k].at("frame"), blank);
    EXPECT_EQ(frames[9].at("duration"), 60);
}

TEST(SpriteSheetData, EveryFramesBasePointIsASlicePivot)
{
    const TAsYpf ypf = LoadedSprite(SheetSprite().File);
    const TSpriteSheet sheet = MakeSpriteSheet(ypf, PicturesOf(ypf));
    const Json data = Json::parse(sheet.Json);
    const Json& slices = data.at("meta").at("slices");
    // One slice serves the whole sheet, with one key per frame, so a key's position equals its
    // frame number.
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].at("name"), "base");
    const Json& keys = slices[0].at("keys");
    ASSERT_EQ(keys.size(), data.at("frames").size());
    for (size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(keys[k].at("frame"), k);
        EXPECT_EQ(keys[k].at("bounds"), data.at("frames")[k].at("spriteSourceSize"));
    }
    // Image 1 of definition 0 starts at (1, -9): its base point lies left of it.
    EXPECT_EQ(keys[1].at("pivot"), (Json{{"x", -1}, {"y", 9}}));
    // In an animation every frame's base point falls on the canvas's (3, 9).
    for (size_t k = 4; k < 8; ++k)
        EXPECT_EQ((Json{keys[k]["bounds"]["x"].get<int>() + keys[k]["pivot"]["x"].get<int>(),
                        keys[k]["bounds"]["y"].get<int>() + keys[k]["pivot"]["y"].get<int>()}),
                  (Json{3, 9}))
            << k;
}

TEST(SpriteSheetData, TheAtlasHoldsEachPictureAtItsRectangle)
{
    const TAsYpf ypf = LoadedSprite(SheetSprite().File);
    const TSheetPictures pictures = PicturesOf(ypf);
    const TSpriteSheet sheet = MakeSpriteSheet(ypf, pictures);
    const Json frames = Json::parse(sheet.Json).at("frames");
    // Definition and image number behind each of the first four frames.
    const std::pair<size_t, size_t> images[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}};
    size_t covered = 0;
    for (size_t k = 0; k < 4; ++k) {
        const TRgbaPicture& p = *pictures[images[k].first][images[k].second];
        const int x = frames[k]["frame"]["x"], y = frames[k]["frame"]["y"];
        // Rows are compared one at a time, at four bytes a pixel, because the atlas's rows may be
        // longer than the picture's: a picture's row begins at ((y + row) * atlas width + x) * 4.
        for (int32_t row = 0; row < p.Height; ++row)
            EXPECT_TRUE(std::equal(p.Pixels.begin() + row * p.Width * 4, p.Pixels.begin() + (row + 1) * p.Width * 4,
                                   sheet.Atlas.Pixels.begin() + ((y + row) * sheet.Atlas.Width + x) * 4))
                << "image " << k << ", row " << row;
        covered += p.Pixels.size();
    }
    // Everything else is transparent black.
    size_t nonzero = 0;
    for (const uint8_t v : sheet.Atlas.Pixels)
        nonzero += v != 0;
    // The rows above already match and the pictures do not overlap, so equal counts of non-zero
    // bytes leave none for the atlas outside them.
    size_t inPictures = 0;
    for (size_t k = 0; k < 4; ++k)
        for (const uint8_t v : pictures[images[k].first][images[k].second]->Pixels)
            inPictures += v != 0;
    EXPECT_EQ(nonzero, inPictures);
    // Pictures without pixels would pass the comparisons above without testing anything.
    EXPECT_GT(covered, 0u);
}

TEST(SheetExport, WritesTheSheetItsDataAndASidecarNamingThem)
{
    const Bytes file = SheetSprite().File;
    // Keyed by name, so the list of names below is sorted and does not depend on the order in
    // which the export writes.
    std::map<std::string, Bytes> files;
    std::vector<std::string> problems;
    EXPECT_TRUE(ExportSprite(
        LoadedSprite(file), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [&problems](const std::string& what, const std::string& message) { problems.push_back(what + ": " + message); },
        nullptr, {.Sheet = true}));
    EXPECT_EQ(problems, std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"sheet.json", "sheet.png", "sprite.json"}));
    const auto png = ReadPngRgba(files.at("sheet.png"));
    ASSERT_TRUE(png.Ok);
    const Json data = Json::parse(files.at("sheet.json"));
    EXPECT_EQ(data["meta"]["size"], (Json{{"w", png.Width}, {"h", png.Height}}));
    const Json sidecar = Json::parse(files.at("sprite.json"));
    EXPECT_EQ(sidecar.at("Sheet"), (Json{{"Image", "sheet.png"}, {"Data", "sheet.json"}}));
    // With a sheet the pictures and animations get no files of their own, so their File entries
    // are null and the sidecar's Sheet entry is what leads to the pixels.
    for (const Json& definition : sidecar.at("Definitions")) {
        for (const Json& image : definition.at("ImageDefs"))
            EXPECT_TRUE(image.at("File").is_null());
        for (const Json& animation : definition.at("AnimationDefs"))
            EXPECT_TRUE(animation.at("File").is_null());
    }
}

// ExportSprite returns false once an image was reported, but still writes the sheet with the
// images it could draw.
TEST(SheetExport, ADamagedImageIsReportedAndLeftOutOfTheSheet)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    const SpritePicture good = RandomRuns(4, 4, false, 9);
    // A run-length image with a negative row count: Draw's range error.
    f.Definitions = {{.ImageDefs = {block.RunLength(0, 0, good), {.StartY = 4, .EndY = 1, .EndX = 3, .Flags = 4}}}};
    f.ImageBlock = block.Take();
    std::map<std::string, Bytes> files;
    std::vector<std::string> problems;
    EXPECT_FALSE(ExportSprite(
        LoadedSprite(YpfBytes(f)), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [&problems](const std::string& what, const std::string&) { problems.push_back(what); }, nullptr, {.Sheet = true}));
    // Numbers count from 0, so image 1 is the second entry, the one with StartY 4 and EndY 1.
    EXPECT_EQ(problems, std::vector<std::string>{"definition 0, image 1"});
    const Json data = Json::parse(files.at("sheet.json"));
    ASSERT_EQ(data["meta"]["frameTags"].size(), 1u);
    EXPECT_EQ(data["meta"]["frameTags"][0]["name"], "def0_img0");
}

} // namespace
