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
    int32_t X = 0, Y = 0;    // the cell's top-left in the sheet
    int32_t PictureX = 0, PictureY = 0, PictureWidth = 0, PictureHeight = 0; // where its image lies; 0 x 0 when none
    int32_t Definition = -1; // which image it shows; -1 when none
    int32_t Image = -1;
    int32_t Scale = 1;       // shown 1 : Scale
    std::string Problem;     // why it shows no image: a damaged sprite, or one without images
};

struct TContactSheet {
    int32_t CellWidth = 0, CellHeight = 0, Columns = 0;
    std::vector<TContactCell> Cells; // in archive order
    TRgbaPicture Picture;            // opaque
};

// The contact sheet of every sprite member of Dat, which must be open. A
// sprite that cannot be read or drawn gets a cell with its name and the
// reason; an archive without sprites gives an empty sheet. Throws ENoFont
// when the names cannot be drawn, EPictureTooLarge when the grid would pass
// MaxPicturePixels, and EDatNotFound when the archive has gone.
[[nodiscard]] TContactSheet MakeContactSheet(const TAsDat& Dat);

// Where the JSON map of a contact sheet written to Picture goes: beside
// it, its extension replaced by .json (added, when it was .json).
[[nodiscard]] std::filesystem::path ContactSheetJsonPath(const std::filesystem::path& Picture);

// The JSON map of Sheet, whose picture is the file ImageName.
[[nodiscard]] std::string ContactSheetJson(const TContactSheet& Sheet, const std::string& ImageName);

} // namespace kelvandor
