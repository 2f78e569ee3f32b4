// The contact sheet of an archive: a cell for every sprite member in
// archive order, the first image with area shown in it (shrunk when
// large), its name drawn under it, a damaged sprite's cell still there with
// its reason, and a JSON map that says the same.

#include "archive/asdat.h"
#include "formats/ContactSheet.h"
#include "formats/Export.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::LoadedSprite;

namespace {

// A sprite whose first definition has an image without area first, then
// an opaque W x H image of colours that change with every pixel.
Bytes Sprite(int16_t w, int16_t h, uint16_t seed)
{
    ImageBlockBuilder block(false);
    SpritePicture p(w, h);
    for (size_t at = 0; at < p.Alpha.size(); ++at) {
        p.Alpha[at] = 31;
        p.Colour[at] = static_cast<uint16_t>(at * 37 + seed);
    }
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.StartY = 0, .StartX = 2, .EndY = 4, .EndX = 2, .Flags = 12}, block.RunLength(-3, -5, p)}}};
    f.ImageBlock = block.Data();
    return YpfBytes(f);
}

struct Fixture {
    kelvandor::testing::TempDir Dir;
    TAsDat Dat;
    std::vector<Bytes> Sprites{Sprite(20, 30, 1), Sprite(300, 10, 2), Sprite(8, 8, 3)};

    Fixture()
    {
        const Bytes damaged = Bytes(Sprites[2].begin(), Sprites[2].begin() + 20);
        WriteFile(Dir / "a.dat", DatFromMembers({{Encode(u"슬라임.ypf"), Sprites[0]},
                                                 {Ascii("Portals.tbl"), PortalTable({{1, 2, 3}})},
                                                 {Encode(u"effect\\불꽃.ypf"), Sprites[1]},
                                                 {Ascii("broken.ypf"), damaged},
                                                 {Ascii("last.ypf"), Sprites[2]}}));
        Dat.LoadFromFile(Dir / "a.dat");
    }
};

const uint8_t* PixelAt(const TRgbaPicture& p, int32_t x, int32_t y)
{
    return p.Pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(p.Width) + static_cast<size_t>(x)) * 4;
}

} // namespace

TEST(ContactSheet, ShowsEachSpritesFirstImageWithItsNameUnderIt)
{
    Fixture f;
    const TContactSheet sheet = MakeContactSheet(f.Dat);
    ASSERT_EQ(sheet.Cells.size(), 4u);
    ASSERT_EQ(sheet.Sheets, 1);
    const TRgbaPicture picture = DrawContactSheet(sheet, 0);
    const std::vector<int32_t> members{0, 2, 3, 4};
    const std::vector<std::string> names{"슬라임.ypf", "effect\\불꽃.ypf", "broken.ypf", "last.ypf"};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(sheet.Cells[k].Member, members[k]);
        EXPECT_EQ(sheet.Cells[k].Name, names[k]);
    }
    EXPECT_NE(sheet.Cells[2].Problem, "");
    EXPECT_EQ(sheet.Cells[2].PictureWidth, 0);

    // Cells tile the sheet without overlapping; each picture lies in its cell.
    for (size_t k = 0; k < 4; ++k) {
        const TContactCell& c = sheet.Cells[k];
        EXPECT_EQ(c.X, static_cast<int32_t>(k % static_cast<size_t>(sheet.Columns)) * sheet.CellWidth);
        EXPECT_EQ(c.Y, static_cast<int32_t>(k / static_cast<size_t>(sheet.Columns)) * sheet.CellHeight);
        EXPECT_LE(c.X + sheet.CellWidth, picture.Width);
        EXPECT_LE(c.Y + sheet.CellHeight, picture.Height);
        if (!c.Problem.empty())
            continue;
        EXPECT_GE(c.PictureX, c.X);
        EXPECT_LE(c.PictureX + c.PictureWidth, c.X + sheet.CellWidth);
        EXPECT_GE(c.PictureY, c.Y);
        EXPECT_LE(c.PictureY + c.PictureHeight, c.Y + sheet.CellHeight);
    }

    // The opaque images, pixel for pixel: the small ones whole, the wide one
    // every third pixel (300 wide shrinks 1 : 3 to fit 128).
    struct Shown {
        size_t cell;
        size_t sprite;
        int32_t scale;
    };
    for (const Shown& s : {Shown{0, 0, 1}, Shown{1, 1, 3}, Shown{3, 2, 1}}) {
        SCOPED_TRACE(s.cell);
        const TContactCell& c = sheet.Cells[s.cell];
        EXPECT_EQ(c.Scale, s.scale);
        EXPECT_EQ(c.Definition, 0);
        EXPECT_EQ(c.Image, 1); // image 0 has no area
        const TRgbaPicture image = ImagePicture(LoadedSprite(f.Sprites[s.sprite]), 0, 1);
        EXPECT_EQ(c.PictureWidth, (image.Width + s.scale - 1) / s.scale);
        EXPECT_EQ(c.PictureHeight, (image.Height + s.scale - 1) / s.scale);
        for (int32_t y = 0; y < c.PictureHeight; ++y)
            for (int32_t x = 0; x < c.PictureWidth; ++x) {
                const uint8_t* want = PixelAt(image, x * s.scale, y * s.scale);
                const uint8_t* got = PixelAt(picture, c.PictureX + x, c.PictureY + y);
                ASSERT_TRUE(std::equal(want, want + 4, got)) << x << "," << y;
            }
    }

    // Under every cell's picture, its name in dark ink on the light ground;
    // nothing dark above the pictures.
    for (const TContactCell& c : sheet.Cells) {
        int ink = 0, above = 0;
        for (int32_t y = c.Y; y < c.Y + sheet.CellHeight; ++y)
            for (int32_t x = c.X; x < c.X + sheet.CellWidth; ++x) {
                const bool dark = PixelAt(picture, x, y)[0] < 0x80;
                const bool inPicture = x >= c.PictureX && x < c.PictureX + c.PictureWidth && y >= c.PictureY &&
                                       y < c.PictureY + c.PictureHeight;
                if (dark && !inPicture)
                    (y >= c.PictureY + c.PictureHeight && y >= c.Y + sheet.CellHeight - 24 ? ink : above) += 1;
            }
        EXPECT_GT(ink, 20) << c.Name;
        EXPECT_EQ(above, 0) << c.Name;
    }
}

TEST(ContactSheet, TheJsonMapsEveryCellToItsMember)
{
    Fixture f;
    const TContactSheet sheet = MakeContactSheet(f.Dat);
    const nlohmann::json json = nlohmann::json::parse(ContactSheetJson(sheet, "sheet.png"));
    const TRgbaPicture picture = DrawContactSheet(sheet, 0);
    EXPECT_EQ(json["image"], "sheet.png");
    EXPECT_EQ(json["size"]["w"], picture.Width);
    EXPECT_EQ(json["size"]["h"], picture.Height);
    ASSERT_EQ(json["cells"].size(), sheet.Cells.size());
    for (size_t k = 0; k < sheet.Cells.size(); ++k) {
        const TContactCell& c = sheet.Cells[k];
        const nlohmann::json& j = json["cells"][k];
        EXPECT_EQ(j["member"], c.Name);
        EXPECT_EQ(j["index"], c.Member);
        EXPECT_EQ(j["cell"], (nlohmann::json{{"x", c.X}, {"y", c.Y}, {"w", sheet.CellWidth}, {"h", sheet.CellHeight}}));
        if (c.Problem.empty()) {
            EXPECT_EQ(j["picture"],
                      (nlohmann::json{{"x", c.PictureX}, {"y", c.PictureY}, {"w", c.PictureWidth}, {"h", c.PictureHeight}}));
            EXPECT_EQ(j["scale"], c.Scale);
        } else {
            EXPECT_EQ(j["problem"], c.Problem);
            EXPECT_FALSE(j.contains("picture"));
        }
    }
    EXPECT_EQ(ContactSheetJsonPath("out/sheet.png"), std::filesystem::path("out/sheet.json"));
    EXPECT_EQ(ContactSheetJsonPath("out/sheet.json"), std::filesystem::path("out/sheet.json.json"));
}

TEST(ContactSheet, CombiningMarksSitOnTheLetterTheyFollow)
{
    // The same sprite named "o.ypf" and with marks on the "o" (UTF-8
    // names): one mark, and two that the font draws as one letter (o,
    // circumflex, acute). The names shape to the same width, so all sit at
    // the same place, and every pixel the marks add lies over the "o"'s own
    // columns, none over the "." after it.
    const std::vector<std::u16string> names{u"o.ypf", u"o\u0301.ypf", u"o\u0302\u0301.ypf"};
    std::vector<TRgbaPicture> sheets;
    std::vector<TContactCell> cells;
    for (const std::u16string& name : names) {
        kelvandor::testing::TempDir dir;
        const std::optional<std::vector<uint8_t>> encoded = GetNameEncoding(TNameEncoding::Utf8)->Encode(name);
        ASSERT_TRUE(encoded);
        WriteFile(dir / "a.dat", DatFromMembers({{*encoded, Sprite(20, 30, 1)}}));
        TAsDat dat;
        dat.SetEncoding(GetNameEncoding(TNameEncoding::Utf8));
        dat.LoadFromFile(dir / "a.dat");
        const TContactSheet sheet = MakeContactSheet(dat);
        ASSERT_EQ(sheet.Cells.size(), 1u);
        cells.push_back(sheet.Cells[0]);
        sheets.push_back(DrawContactSheet(sheet, 0));
    }
    const TRgbaPicture& plain = sheets[0];
    const int32_t band = cells[0].PictureY + cells[0].PictureHeight;
    const auto dark = [](const TRgbaPicture& p, int32_t x, int32_t y) { return PixelAt(p, x, y)[0] < 0xC0; };
    // The "o": the first run of columns with ink in the name's band.
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < plain.Width && (last < 0 || last == x - 1); ++x) {
        bool ink = false;
        for (int32_t y = band; y < plain.Height; ++y)
            ink = ink || dark(plain, x, y);
        if (ink && first < 0)
            first = x;
        if (ink)
            last = x;
    }
    ASSERT_GE(first, 0);
    for (size_t k = 1; k < sheets.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(sheets[k].Width, plain.Width);
        ASSERT_EQ(sheets[k].Height, plain.Height);
        int added = 0;
        for (int32_t y = band; y < plain.Height; ++y)
            for (int32_t x = 0; x < plain.Width; ++x)
                if (dark(sheets[k], x, y) && !dark(plain, x, y)) {
                    ++added;
                    EXPECT_GE(x, first - 1) << x << "," << y;
                    EXPECT_LE(x, last + 1) << x << "," << y;
                }
        EXPECT_GT(added, 3);
    }
}
