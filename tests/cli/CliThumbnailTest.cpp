// Thumbnails against render: a thumbnail is what `kelvandor-cli render`
// draws for the sprite's first image with an area, on a surface of the
// image's own size with the image exactly on it, every Scale-th pixel of
// every Scale-th row, pixel for pixel, at the smallest, a middle and the
// largest side.

#include "archive/asdat.h"
#include "formats/Thumbnail.h"
#include "formats/asypf.h"

#include "CliTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::Cli;
using kelvandor::testing::RunProcess;

namespace {

// Builds small sprites that differ in encoding and shape, puts each into an archive beside a text
// file, and runs one check over it; the demo archive goes through the same check. For each sprite
// the check picks an image, has the command line program render it to a file in the scratch
// folder, then makes thumbnails in this process and compares them with that file. The rendering is
// done once per sprite and serves all three sides.
struct SpriteCase {
    const char* Desc;
    YpfFile File;
};

// GoogleTest finds this through the argument's namespace; without it a case would be printed as
// raw bytes.
void PrintTo(const SpriteCase& c, std::ostream* out)
{
    *out << c.Desc;
}

YpfFile Sprite(bool palette, const std::vector<YpfImageDef>& images, ImageBlockBuilder& block)
{
    YpfFile f;
    if (palette) {
        f.PaletteFlags = 1;
        // The cast keeps the low 16 bits, so the colours wrap from entry 32 on: 32 * 0x0821 is
        // 66592, stored as 1056.
        for (int i = 0; i < 256; ++i)
            f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 0x0821 + (i & 7));
    }
    f.Definitions = {{.ImageDefs = images}};
    // The pixel bytes are taken here, so the caller must have added its images to this same block
    // beforehand.
    f.ImageBlock = block.Take();
    return f;
}

std::vector<SpriteCase> Cases()
{
    std::vector<SpriteCase> cases;
    {
        ImageBlockBuilder b(false);
        const YpfImageDef raw = b.Raw(-3, -5, RandomRuns(20, 14, false, 1));
        cases.push_back({"raw, fits every side", Sprite(false, {raw}, b)});
    }
    {
        ImageBlockBuilder b(false);
        const YpfImageDef wide = b.RunLength(-150, -39, RandomRuns(300, 40, false, 2));
        cases.push_back({"run-length of mixed alphas, wide: shrunk 2 to 7 times", Sprite(false, {wide}, b)});
    }
    {
        // The builder, the runs and Sprite are each told about the palette, and the three agree in
        // every case.
        ImageBlockBuilder b(true);
        const YpfImageDef odd = b.RunLength(10, 20, RandomRuns(131, 97, true, 3));
        cases.push_back({"palette, odd sides off the base point", Sprite(true, {odd}, b)});
    }
    {
        ImageBlockBuilder b(false);
        // Written by hand, with nothing added to the block: 9 wide but 0 high, so the choice has
        // to pass over it and land on image 1.
        const YpfImageDef none{.StartY = 0, .StartX = 0, .EndY = 0, .EndX = 9, .Flags = 12};
        const YpfImageDef shadow = b.RunLength(-8, -8, RandomRuns(70, 50, false, 4), false);
        cases.push_back({"a shadow without pixel data, after an image without area", Sprite(false, {none, shadow}, b)});
    }
    {
        ImageBlockBuilder b(false);
        const YpfImageDef tall = b.Raw(0, -600, RandomRuns(9, 600, false, 5));
        cases.push_back({"raw, tall and narrow", Sprite(false, {tall}, b)});
    }
    return cases;
}

// The little-endian words render writes for a .rgb565 output.
std::vector<uint16_t> Words(const Bytes& bytes)
{
    // Two bytes make one word, low byte first: 0x34, 0x12 becomes 0x1234.
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
    return words;
}

class ThumbnailAgainstRender : public kelvandor::testing::CliTest {
protected:
    // Holds every sprite member of the archive at path against render.
    void CheckArchive(const std::string& path)
    {
        // The ASSERT macros below return from this function, so the first one that fails also ends
        // the check for the remaining members.
        TAsDat dat;
        dat.LoadFromFile(path);
        int sprites = 0;
        for (int32_t m = 0; m < dat.Count(); ++m) {
            if (ThumbnailKindOf(dat.NameView(m)) != TThumbnailKind::Picture)
                continue;
            ++sprites;
            TAsYpf ypf;
            ypf.LoadFromDat(dat, m);
            const std::optional<TImageChoice> choice = FirstImageWithArea(ypf);
            ASSERT_TRUE(choice) << m;
            const TAsYpfImageDef& D = ypf.Definitions(choice->Definition).ImageDefs[static_cast<size_t>(choice->Image)];
            const int32_t width = D.EndX - D.StartX, height = D.EndY - D.StartY;
            const std::string out = (Dir / ("render" + std::to_string(m) + ".rgb565")).string();
            // The base is the negated start, which moves the image's top left corner to pixel 0,0:
            // an image starting at -150,-39 is drawn with base 150,39.
            const auto r = RunProcess({Cli, "render", path, "--index", std::to_string(m), "--def",
                                       std::to_string(choice->Definition), "--image", std::to_string(choice->Image),
                                       "--size", std::to_string(width) + "x" + std::to_string(height), "--base",
                                       std::to_string(-D.StartX) + "," + std::to_string(-D.StartY), "-o", out});
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            const std::vector<uint16_t> rendered = Words(ReadFile(out));
            // This size keeps the lookups in the pixel loop inside the vector.
            ASSERT_EQ(rendered.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
            for (const int32_t side : {ThumbnailMinSide, 96, ThumbnailMaxSide}) {
                const TThumbnail t = MemberThumbnail(ThumbnailMemberOf(dat, m), side);
                ASSERT_EQ(t.Kind, TThumbnailKind::Picture) << t.Problem;
                const TSpritePicture& p = t.Sprite;
                EXPECT_EQ(p.Choice.Definition, choice->Definition);
                EXPECT_EQ(p.Choice.Image, choice->Image);
                const int32_t s = p.Scale;
                ASSERT_EQ(s, ShrinkFactor(width, height, side));
                // Rounds up, because a last, incomplete step still gives a pixel: 131 columns at
                // scale 2 make 66, taken from columns 0, 2, up to 130.
                ASSERT_EQ(p.Picture.Width(), (width + s - 1) / s);
                ASSERT_EQ(p.Picture.Height(), (height + s - 1) / s);
                // Centred with whole numbers, so an odd spare pixel falls to the right or below: a
                // picture 49 high on side 96 gets Y 23 and leaves 24 under it.
                EXPECT_EQ(p.X, (side - p.Picture.Width()) / 2);
                EXPECT_EQ(p.Y, (side - p.Picture.Height()) / 2);
                // Differences are counted and reported once per side, instead of one failure for
                // each pixel.
                int differing = 0;
                for (int32_t y = 0; y < p.Picture.Height(); ++y)
                    for (int32_t x = 0; x < p.Picture.Width(); ++x)
                        differing += p.Picture.Pixel(x, y) != rendered[static_cast<size_t>(y * s) * width + static_cast<size_t>(x * s)];
                EXPECT_EQ(differing, 0) << "member " << m << " at side " << side;
            }
        }
        // Without this, an archive in which no member counts as a picture would pass with nothing
        // compared.
        EXPECT_GT(sprites, 0);
    }
};

// The base fixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ThumbnailCases : public ThumbnailAgainstRender, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(ThumbnailCases, IsRendersPictureShrunk)
{
    // The text file comes first, so the loop has a member to skip and the sprite is rendered as
    // index 1, not 0.
    CheckArchive(Archive(DatFromMembers({{Ascii("readme.txt"), Ascii("not a sprite")},
                                         {Encode(u"chr\\슬라임.ypf"), YpfBytes(GetParam().File)}})));
}

INSTANTIATE_TEST_SUITE_P(Sprites, ThumbnailCases, ::testing::ValuesIn(Cases()));

TEST_F(ThumbnailAgainstRender, EverySpriteOfTheDemo)
{
    CheckArchive(KELVANDOR_DEMO);
}

} // namespace
