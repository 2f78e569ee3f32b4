/*
 * Lays out an archive's sprites as a grid of named thumbnails over one or more sheets, draws a
 * sheet as a picture and describes the grid as JSON. MakeContactSheet decides the whole layout;
 * DrawContactSheet and ContactSheetJson read the finished TContactSheet and take a sheet's
 * dimensions from ContactSheetSize, so the two agree. Cells and Thumbnails run in parallel, entry
 * k of one belonging to entry k of the other. A sprite that cannot be shown keeps its cell and
 * carries the reason in Problem.
 */
#include "ContactSheet.h"

#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "archive/Utf8.h"
#include "formats/Export.h"
#include "formats/FontLookup.h"
#include "formats/MemberKind.h"
#include "formats/RgbaView.h"
#include "formats/Thumbnail.h"
#include "formats/asypf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace kelvandor {

ENoFont::ENoFont()
    : Exception(Tr("no font to draw the member names with: the Noto Sans CJK fonts (Debian's fonts-noto-cjk) are not installed"))
{
}

namespace {

// The names are drawn in the font the viewer's names use, its Korean face:
// member names are mostly Hangul.
constexpr const char* NameFontFamily = "Noto Sans CJK KR";
constexpr const char* NameFontLanguage = "ko";
constexpr int32_t NamePixels = 12;
constexpr int32_t Gap = 6;          // around every cell's content
constexpr int32_t NameBand = 18;    // under the picture, for its name
constexpr int32_t MinCellWidth = 96; // room for a short name under a small sprite
// A single grey level for all three colour channels, like Ink; DrawContactSheet sets the alpha
// apart.
constexpr uint8_t Background = 0xF0;
constexpr uint8_t Ink = 0x20;

// Text drawn in one size, each glyph rendered once. HarfBuzz shapes it
// first, so a combining mark sits on the letter it belongs to and a
// script's own glyph forms are used.
class TNameFont {
public:
    TNameFont()
    {
        const std::optional<TFontFile> file = FindFont(NameFontFamily, NameFontLanguage);
        if (!file)
            throw ENoFont();
        if (FT_Init_FreeType(&FLibrary) != 0)
            throw EOutOfMemory();
        if (FT_New_Face(FLibrary, file->Path.c_str(), file->Index, &FFace) != 0 ||
            FT_Set_Pixel_Sizes(FFace, 0, NamePixels) != 0) {
            // A destructor does not run for an object whose constructor throws, so the library is
            // released by hand; a face already opened goes with it.
            FT_Done_FreeType(FLibrary);
            throw ENoFont();
        }
        // FreeType's metrics count 64ths of a pixel, so 896 becomes 14.
        FAscender = static_cast<int32_t>(FFace->size->metrics.ascender >> 6);
        // Made after the pixel size is set, because HarfBuzz takes its scale from the face's size
        // at this moment. It holds its own reference to the face.
        FShaper = hb_ft_font_create_referenced(FFace);
        FBuffer = hb_buffer_create();
    }
    ~TNameFont()
    {
        hb_buffer_destroy(FBuffer);
        // Must come before the library is released, as it gives back a reference to a face that
        // the library frees.
        hb_font_destroy(FShaper);
        FT_Done_FreeType(FLibrary); // the face with it
    }
    // A copy would release the same FreeType and HarfBuzz handles a second time.
    TNameFont(const TNameFont&) = delete;
    TNameFont& operator=(const TNameFont&) = delete;

    struct TGlyph {
        // Left and Top lead from the glyph's origin to the bitmap's top-left corner, Top counted
        // upwards. Coverage holds Width * Rows bytes, row after row without padding.
        int32_t Left = 0, Top = 0, Width = 0, Rows = 0;
        std::vector<uint8_t> Coverage;
    };

    // A glyph where shaping put it: X and Y from the pen (Y up), then the
    // pen moves Advance on.
    struct TPlaced {
        uint32_t Index = 0;
        int32_t X = 0, Y = 0, Advance = 0;
    };

    // Takes the font's glyph index that shaping yields, not a code point. A glyph that fails to
    // load is kept as an empty one, so it draws nothing and is not tried again. The reference
    // stays good as more glyphs are added, since an unordered_map does not move its elements.
    const TGlyph& Glyph(uint32_t Index)
    {
        const auto found = FGlyphs.find(Index);
        if (found != FGlyphs.end())
            return found->second;
        TGlyph g;
        if (FT_Load_Glyph(FFace, Index, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = FFace->glyph;
            g.Left = slot->bitmap_left;
            g.Top = slot->bitmap_top;
            g.Width = static_cast<int32_t>(slot->bitmap.width);
            g.Rows = static_cast<int32_t>(slot->bitmap.rows);
            for (int32_t y = 0; y < g.Rows; ++y) {
                // The pitch is the step in bytes between rows and can differ from the width, so
                // rows are copied one at a time.
                const uint8_t* row = slot->bitmap.buffer + static_cast<ptrdiff_t>(y) * slot->bitmap.pitch;
                g.Coverage.insert(g.Coverage.end(), row, row + g.Width);
            }
        }
        return FGlyphs.emplace(Index, std::move(g)).first->second;
    }

    // Text shaped: its glyphs in drawing order, in whole pixels.
    std::vector<TPlaced> Shaped(const std::u32string& Text)
    {
        // One buffer serves all texts, so what the last call left must go first. The direction and
        // script are guessed from the contents, which is why the text is added before the guess.
        hb_buffer_clear_contents(FBuffer);
        hb_buffer_add_utf32(FBuffer, reinterpret_cast<const uint32_t*>(Text.data()), static_cast<int>(Text.size()), 0,
                            static_cast<int>(Text.size()));
        hb_buffer_guess_segment_properties(FBuffer);
        hb_shape(FShaper, FBuffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(FBuffer, &count);
        const hb_glyph_position_t* at = hb_buffer_get_glyph_positions(FBuffer, &count);
        // Positions come in 26.6 fixed point, as FreeType's sizes do; the
        // pen is kept exact and each glyph rounded to the pixel.
        const auto pixels = [](int64_t v) { return static_cast<int32_t>((v + 32) >> 6); };
        std::vector<TPlaced> out;
        int64_t pen = 0;
        for (unsigned int k = 0; k < count; ++k) {
            const int64_t next = pen + at[k].x_advance;
            // After shaping, the codepoint field holds a glyph index. X already includes the pen,
            // so it counts from the start of the text. Advance is the difference of two rounded
            // pens, which keeps rounding errors from piling up: two advances of 90 (1.4 pixels)
            // put the pen at 0, 90 and 180, in pixels 0, 1 and 3, so they become 1 and 2, where
            // rounding them singly would give 2 in all.
            out.push_back({info[k].codepoint, pixels(pen + at[k].x_offset), pixels(at[k].y_offset), pixels(next) - pixels(pen)});
            pen = next;
        }
        return out;
    }

    // Sums the advances, so it is where the pen ends and not the extent of the ink.
    [[nodiscard]] int32_t Width(const std::u32string& Text)
    {
        int32_t w = 0;
        for (const TPlaced& g : Shaped(Text))
            w += g.Advance;
        return w;
    }

    // Text cut to Width pixels, an ellipsis where it was cut.
    std::u32string Fitted(std::u32string Text, int32_t Width)
    {
        if (this->Width(Text) <= Width)
            return Text;
        const int32_t ellipsis = this->Width(U"…");
        // Measured afresh after each cut, because shaping can make a character's width depend on
        // its neighbours. If the text runs empty, the ellipsis is returned alone, even where it is
        // wider than Width.
        while (!Text.empty() && this->Width(Text) + ellipsis > Width)
            Text.pop_back();
        return Text + U'…';
    }

    // Draws Text with its left end at X and its top at Y.
    void Draw(TRgbaPicture& Picture, int32_t X, int32_t Y, const std::u32string& Text)
    {
        for (const TPlaced& placed : Shaped(Text)) {
            const TGlyph& g = Glyph(placed.Index);
            for (int32_t gy = 0; gy < g.Rows; ++gy) {
                // Y + FAscender is the baseline; placed.Y and Top count upwards while rows count
                // downwards, so both are subtracted. With Y 0, an ascender of 14 and Top 9, the
                // first row lands at 5. Rows and columns outside the picture are skipped.
                const int32_t py = Y + FAscender - placed.Y - g.Top + gy;
                if (py < 0 || py >= Picture.Height)
                    continue;
                for (int32_t gx = 0; gx < g.Width; ++gx) {
                    const int32_t px = X + placed.X + g.Left + gx;
                    if (px < 0 || px >= Picture.Width)
                        continue;
                    const uint32_t a = g.Coverage[static_cast<size_t>(gy * g.Width + gx)];
                    uint8_t* out = PixelAt(Picture, px, py);
                    // Three channels are blended by the glyph's coverage; the picture's alpha
                    // stays as it was.
                    for (int k = 0; k < 3; ++k)
                        out[k] = BlendChannel(Ink, out[k], a);
                }
            }
        }
    }

private:
    FT_Library FLibrary = nullptr;
    FT_Face FFace = nullptr;
    hb_font_t* FShaper = nullptr;
    hb_buffer_t* FBuffer = nullptr;
    int32_t FAscender = 0;
    std::unordered_map<uint32_t, TGlyph> FGlyphs;
};

std::u32string CodePoints(const std::u16string& Text)
{
    std::u32string out;
    // The loop has no step of its own and relies on NextCodePoint to move k on.
    for (size_t k = 0; k < Text.size();)
        out += NextCodePoint(Text, k);
    return out;
}

// The first image with area of a sprite, as a thumbnail shows it.
struct TFirstImage {
    int32_t Definition = -1, Image = -1;
    TRgbaPicture Picture;
};

// The exception for a sprite without a drawable image ends up as its cell's Problem in
// MakeContactSheet.
TFirstImage FirstImage(const TAsYpf& Ypf)
{
    const std::optional<TImageChoice> choice = FirstImageWithArea(Ypf);
    if (!choice)
        throw Exception(Tr("the sprite has no image with an area"));
    return {choice->Definition, choice->Image, ImagePicture(Ypf, choice->Definition, choice->Image)};
}

} // namespace

// Works in two passes, as a cell's size depends on the largest thumbnail: the first loads and
// shrinks the sprites, the second places them. Members of other kinds get no cell, so a cell's
// position in Cells is not its member number.
TContactSheet MakeContactSheet(const TAsDat& Dat)
{
    // Said before any sprite is read.
    { TNameFont font; }
    TContactSheet sheet;
    int32_t widest = 0, tallest = 0;
    for (int32_t m = 0; m < Dat.Count(); ++m) {
        if (MemberKind(Dat.NameView(m)) != TMemberKind::Sprite)
            continue;
        TContactCell& cell = sheet.Cells.emplace_back();
        cell.Member = m;
        cell.Name = QuotedName(Dat.NameOf(m));
        // Both entries are added before anything can fail, which keeps the two vectors in step.
        // The references hold until the next round adds to the vectors.
        TRgbaPicture& picture = sheet.Thumbnails.emplace_back();
        try {
            TAsYpf ypf;
            ypf.LoadFromDat(Dat, m);
            TFirstImage first = FirstImage(ypf);
            cell.Definition = first.Definition;
            cell.Image = first.Image;
            cell.Scale = ShrinkFactor(first.Picture.Width, first.Picture.Height, ContactCellMaxSide);
            picture = Shrunk(first.Picture, cell.Scale);
            widest = std::max(widest, picture.Width);
            tallest = std::max(tallest, picture.Height);
        } catch (const EDatNotFound&) {
            // This handler has to stand before the general one, which would otherwise record the
            // loss as one cell's problem and carry on.
            throw; // the archive has gone: no cell can be made
        } catch (const std::exception& e) {
            cell.Problem = e.what();
        }
    }

    sheet.PictureBand = tallest;
    // All cells share one size. With a widest picture of 64 and a tallest of 50, a cell is 96 + 12
    // = 108 wide and 50 + 18 + 12 = 80 high; with no picture at all it still has an area, so the
    // divisions below hold.
    sheet.CellWidth = std::max(widest, MinCellWidth) + 2 * Gap;
    sheet.CellHeight = tallest + NameBand + 2 * Gap;
    const int64_t cellPixels = int64_t{sheet.CellWidth} * sheet.CellHeight;
    const auto count = static_cast<int64_t>(sheet.Cells.size());
    // As many cells as a sheet may hold, about as wide as tall, in whole
    // rows. A cell is far smaller than a sheet may be, so one fits.
    const int64_t fit = std::max<int64_t>(1, MaxPicturePixels / cellPixels);
    // At least 1, so an archive without sprites still gets one column.
    const int64_t onOne = std::clamp<int64_t>(count, 1, fit);
    // A square sheet needs columns * width = rows * height, hence columns = sqrt(cells * height /
    // width). For 100 cells of 108x80 that is 8.6, rounded up to 9; the 12 rows they need make
    // 972x960.
    const auto columns = std::clamp<int64_t>(
        static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(onOne) * sheet.CellHeight / sheet.CellWidth))), 1, onOne);
    const int64_t rows = std::max<int64_t>(1, MaxPicturePixels / (columns * cellPixels));
    sheet.Columns = static_cast<int32_t>(columns);
    // Either all cells fit, or the sheet is cut to whole rows: if 10 cells would fit and there are
    // 4 columns, 2 rows fit and a sheet takes 8.
    sheet.CellsPerSheet = static_cast<int32_t>(std::min(onOne, columns * rows));
    // Rounds up, so 20 cells at 8 a sheet take 3 sheets; no cells still make one.
    sheet.Sheets = static_cast<int32_t>(std::max<int64_t>(1, (count + sheet.CellsPerSheet - 1) / sheet.CellsPerSheet));
    for (size_t k = 0; k < sheet.Cells.size(); ++k) {
        TContactCell& cell = sheet.Cells[k];
        const TRgbaPicture& picture = sheet.Thumbnails[k];
        // The place within its own sheet: at 8 cells a sheet and 4 columns, cell 13 is place 5 of
        // sheet 1, in column 1 of row 1, counting from 0.
        const auto at = static_cast<int64_t>(k) % sheet.CellsPerSheet;
        cell.Sheet = static_cast<int32_t>(static_cast<int64_t>(k) / sheet.CellsPerSheet);
        cell.X = static_cast<int32_t>(at % columns) * sheet.CellWidth;
        cell.Y = static_cast<int32_t>(at / columns) * sheet.CellHeight;
        if (!picture.Empty()) {
            // Centred across, standing on the name band.
            cell.PictureWidth = picture.Width;
            cell.PictureHeight = picture.Height;
            cell.PictureX = cell.X + (sheet.CellWidth - picture.Width) / 2;
            cell.PictureY = cell.Y + Gap + tallest - picture.Height;
        }
    }
    return sheet;
}

std::pair<int32_t, int32_t> ContactSheetSize(const TContactSheet& Sheet, int32_t Index)
{
    if (Index < 0 || Index >= Sheet.Sheets)
        throw EArgumentOutOfRange();
    // The last sheet may hold fewer cells and is then shorter, but keeps its full width: of 20
    // cells at 8 a sheet, sheet 2 holds 4, one row of 4 columns. With no cells, one blank row
    // remains.
    const int64_t held =
        std::min<int64_t>(Sheet.CellsPerSheet, static_cast<int64_t>(Sheet.Cells.size()) - int64_t{Index} * Sheet.CellsPerSheet);
    const int64_t rows = std::max<int64_t>(1, (held + Sheet.Columns - 1) / Sheet.Columns);
    return {Sheet.Columns * Sheet.CellWidth, static_cast<int32_t>(rows * Sheet.CellHeight)};
}

TRgbaPicture DrawContactSheet(const TContactSheet& Sheet, int32_t Index)
{
    TRgbaPicture picture;
    // Checks Index too, so a bad one throws before the font is opened or the pixels are allocated.
    std::tie(picture.Width, picture.Height) = ContactSheetSize(Sheet, Index);
    TNameFont font;
    const int64_t first = int64_t{Index} * Sheet.CellsPerSheet;
    const int64_t cells = std::min<int64_t>(Sheet.CellsPerSheet, static_cast<int64_t>(Sheet.Cells.size()) - first);
    picture.Pixels.assign(static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height) * 4, Background);
    // The fill above also wrote the grey into the alpha bytes; this makes the sheet opaque before
    // anything is blended onto it.
    for (size_t p = 3; p < picture.Pixels.size(); p += 4)
        picture.Pixels[p] = 255;
    for (int64_t k = first; k < first + cells; ++k) {
        const TContactCell& cell = Sheet.Cells[static_cast<size_t>(k)];
        const TRgbaPicture& thumbnail = Sheet.Thumbnails[static_cast<size_t>(k)];
        if (!thumbnail.Empty())
            BlendOnto(picture, cell.PictureX, cell.PictureY, TRgbaView(thumbnail));
        const std::u32string name = font.Fitted(CodePoints(FromUtf8(cell.Name)), Sheet.CellWidth - 2 * Gap);
        // Centred by the width of the fitted name, not of the full one. Cell positions are
        // relative to their own sheet, so no offset for Index is needed.
        font.Draw(picture, cell.X + (Sheet.CellWidth - font.Width(name)) / 2, cell.Y + Gap + Sheet.PictureBand + 2, name);
    }
    return picture;
}

// Index counts from 0 and the file names from 1: sheet.png with Index 0 of 3 becomes sheet-1.png.
std::filesystem::path ContactSheetPath(const std::filesystem::path& Picture, int32_t Index, int32_t Count)
{
    if (Count == 1)
        return Picture;
    std::filesystem::path numbered = Picture;
    return numbered.replace_filename(Picture.stem().string() + "-" + std::to_string(Index + 1) + Picture.extension().string());
}

std::filesystem::path ContactSheetJsonPath(const std::filesystem::path& Picture)
{
    std::filesystem::path json = Picture;
    // A picture path that itself ends in .json gets a second .json, since replacing the extension
    // would give the picture's own path.
    if (json.extension() == ".json")
        return json += ".json";
    return json.replace_extension(".json");
}

std::string ContactSheetJson(const TContactSheet& Sheet, const std::filesystem::path& Picture)
{
    using Json = nlohmann::ordered_json;
    Json cells = Json::array();
    for (const TContactCell& c : Sheet.Cells) {
        Json cell{{"member", c.Name}, {"index", c.Member}};
        // Counts from 0, as an index into "sheets", unlike the number in the file name.
        if (Sheet.Sheets > 1)
            cell["sheet"] = c.Sheet;
        cell["cell"] = {{"x", c.X}, {"y", c.Y}, {"w", Sheet.CellWidth}, {"h", Sheet.CellHeight}};
        if (c.Problem.empty()) {
            cell["picture"] = {{"x", c.PictureX}, {"y", c.PictureY}, {"w", c.PictureWidth}, {"h", c.PictureHeight}};
            cell["definition"] = c.Definition;
            cell["image"] = c.Image;
            cell["scale"] = c.Scale;
        } else {
            cell["problem"] = c.Problem;
        }
        cells.push_back(std::move(cell));
    }
    // Each sheet's size as DrawContactSheet makes it: every row full but
    // the last sheet's last.
    Json sheets = Json::array();
    for (int32_t k = 0; k < Sheet.Sheets; ++k) {
        const auto [width, height] = ContactSheetSize(Sheet, k);
        // The file name alone, without its directory.
        sheets.push_back({{"image", ContactSheetPath(Picture, k, Sheet.Sheets).filename().string()},
                          {"size", {{"w", width}, {"h", height}}}});
    }
    Json json;
    // A single sheet is described at the top level; several go into an array in sheet order.
    if (Sheet.Sheets == 1) {
        json["image"] = sheets[0]["image"];
        json["size"] = sheets[0]["size"];
    } else {
        json["sheets"] = std::move(sheets);
    }
    json["columns"] = Sheet.Columns;
    json["cells"] = std::move(cells);
    // Indents by one tab a level. Bytes that are not valid UTF-8, as an exception's text may hold,
    // are replaced instead of making dump throw.
    return json.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
}

} // namespace kelvandor
