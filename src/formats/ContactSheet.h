#pragma once
// A contact sheet of an archive's sprites: one picture with the first image
// of every sprite member in a grid, its member name drawn under it, and a
// JSON map from each cell to its member, for wikis and for finding a
// sprite by eye.

#include "archive/Errors.h"
#include "archive/asdat.h"
#include "formats/Png.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvandor {

// No font to draw the names with.
class ENoFont : public Exception {
public:
    ENoFont();
};

// A cell's picture is at most this many pixels a side; a larger image is
// shown shrunk by a whole factor.
inline constexpr int32_t ContactCellMaxSide = 128;

// One sprite member's cell.
struct TContactCell {
    int32_t Member = 0;      // its index in the archive
    std::string Name;        // as list writes it
    int32_t Sheet = 0;       // which of the sheets holds it, from 0
    int32_t X = 0, Y = 0;    // the cell's top-left in its sheet
    int32_t PictureX = 0, PictureY = 0, PictureWidth = 0, PictureHeight = 0; // where its image lies; 0 x 0 when none
    int32_t Definition = -1; // which image it shows; -1 when none
    int32_t Image = -1;
    int32_t Scale = 1;       // shown 1 : Scale
    std::string Problem;     // why it shows no image: a damaged sprite, or one without images
};

// The cells of an archive's sprites laid out on as many sheets as it takes
// to keep each within MaxPicturePixels, all cells of one size, each sheet
// Columns wide and filled row by row in archive order; the last may have
// fewer rows. The pictures are drawn a sheet at a time (DrawContactSheet),
// so a huge archive holds one sheet at once.
struct TContactSheet {
    int32_t CellWidth = 0, CellHeight = 0, Columns = 0;
    int32_t CellsPerSheet = 0;
    int32_t Sheets = 1;
    std::vector<TContactCell> Cells; // in archive order
    std::vector<TRgbaPicture> Thumbnails; // each cell's picture as its sheet shows it; empty when none
    int32_t PictureBand = 0; // the height of the pictures' band above the names
};

// The contact sheet of every sprite member of Dat, which must be open. A
// sprite that cannot be read or drawn gets a cell with its name and the
// reason; an archive without sprites gives one empty sheet. Throws ENoFont
// when the names cannot be drawn and EDatNotFound when the archive has gone.
[[nodiscard]] TContactSheet MakeContactSheet(const TAsDat& Dat);

// The width and height of sheet Index (from 0): Columns cells across, as
// many rows as its cells fill (one at least). EArgumentOutOfRange for an
// index outside the sheets.
[[nodiscard]] std::pair<int32_t, int32_t> ContactSheetSize(const TContactSheet& Sheet, int32_t Index);

// Sheet number Index (from 0) of Sheet, opaque: its cells' pictures with
// their names under them. Throws ENoFont, and EArgumentOutOfRange for an
// index outside the sheets.
[[nodiscard]] TRgbaPicture DrawContactSheet(const TContactSheet& Sheet, int32_t Index);

// The file sheet Index of Count goes to when the user named Picture: Picture
// itself for a single sheet, else NAME-1.png, NAME-2.png, ... beside it.
[[nodiscard]] std::filesystem::path ContactSheetPath(const std::filesystem::path& Picture, int32_t Index, int32_t Count);

// Where the JSON map of a contact sheet written to Picture goes: beside
// it, its extension replaced by .json (added, when it was .json).
[[nodiscard]] std::filesystem::path ContactSheetJsonPath(const std::filesystem::path& Picture);

// The JSON map of Sheet, whose pictures are the files ContactSheetPath
// gives for Picture (named by their file names). One sheet is "image" and
// "size"; several are "sheets", a list of both, and every cell says which
// one holds it ("sheet", from 0).
[[nodiscard]] std::string ContactSheetJson(const TContactSheet& Sheet, const std::filesystem::path& Picture);

} // namespace kelvandor
