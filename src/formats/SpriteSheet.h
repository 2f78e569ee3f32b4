#pragma once
// A sprite as one sheet: every picture packed once into a PNG atlas, and a
// JSON beside it in the layout Aseprite writes with --format json-array,
// so that game engines and editors that read Aseprite sheets play the
// animations; and the rectangles of such a sheet read back for an import.

#include "formats/Png.h"
#include "formats/RgbaView.h"
#include "formats/asypf.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvandor {

// The space left between packed rectangles, so that an engine sampling
// with filtering does not bleed one picture into its neighbour.
inline constexpr int32_t SheetGap = 1;

// A picture's place in the atlas.
using TSheetRect = TPictureRect;

// Rectangles of the given sizes (each at least 1 x 1) placed without
// rotation, SheetGap apart, on an atlas just large enough to hold them; the
// same sizes always give the same places. Nothing to place gives a 1 x 1
// atlas. EPictureTooLarge when the atlas would exceed MaxPicturePixels or
// a rectangle is wider than 65536 pixels; EArgumentOutOfRange for a size
// below 1 x 1.
struct TSheetPacking {
    int32_t Width = 1;
    int32_t Height = 1;
    std::vector<TSheetRect> Places; // in the order of the sizes
};
[[nodiscard]] TSheetPacking PackSheet(std::span<const std::pair<int32_t, int32_t>> Sizes);

// The pictures a sheet is made of, [definition][image]; nothing where an
// image has no picture or could not be drawn.
using TSheetPictures = std::vector<std::vector<std::optional<TRgbaPicture>>>;

struct TSpriteSheet {
    TRgbaPicture Atlas;
    std::string Json; // the Aseprite-style data, naming the atlas SheetImageFileName
};

// The sheet of Ypf's Pictures: each picture once in the atlas, a frame for
// every picture, then a frame for every played frame of every animation,
// pointing at its image's rectangle and lasting its Time. Errors are
// PackSheet's.
[[nodiscard]] TSpriteSheet MakeSpriteSheet(const TAsYpf& Ypf, const TSheetPictures& Pictures);

// The rectangle the sheet data Text gives each image that Wanted names
// ([definition][image], true where the image has a picture), checked to
// lie inside an atlas of AtlasWidth x AtlasHeight. Each problem, a line
// naming the file and the frame, is added to Problems.
using TSheetRects = std::map<std::pair<int32_t, int32_t>, TSheetRect>;
[[nodiscard]] TSheetRects ReadSheetRects(const std::vector<uint8_t>& Text, const std::vector<std::vector<bool>>& Wanted,
                                         int64_t AtlasWidth, int64_t AtlasHeight, std::vector<std::string>& Problems);

} // namespace kelvandor
