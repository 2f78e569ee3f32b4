#pragma once
// A palette sprite's colours where other tools can use them: the palette
// as a GIMP palette and a JASC palette, entries in the sprite's order, and
// a picture as the indices it is drawn from, for an indexed PNG that
// editors with an indexed mode keep index for index. An edited palette
// file is read back as the palette an import writes.

#include "formats/Png.h"
#include "formats/asypf.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor {

inline constexpr const char* GimpPaletteFileName = "palette.gpl";
inline constexpr const char* JascPaletteFileName = "palette.pal";

using TRgb565Palette = std::array<uint16_t, 256>;

// The palette's entries widened to 8 bits a channel, as pictures show them.
[[nodiscard]] std::array<std::array<uint8_t, 3>, 256> WidenedPalette(const TRgb565Palette& Palette);

// The two files, 256 entries each.
[[nodiscard]] std::string GimpPalette(const TRgb565Palette& Palette);
[[nodiscard]] std::string JascPalette(const TRgb565Palette& Palette);

// A palette file read back, either kind (told apart by its first line,
// after a UTF-8 byte order mark if there is one), each colour rounded to
// RGB565. A file that is neither, a line that is no
// colour, a channel beyond 0..255 or a count of entries other than 256
// throws Exception naming File and the line.
[[nodiscard]] TRgb565Palette ReadPaletteFile(const std::string& File, const std::vector<uint8_t>& Bytes);

// Image AImageDefIndex of definition AIndex of a palette sprite as palette
// indices, for a picture ImagePicture gives: the sprite's whole palette in
// its order, opaque, and every opaque pixel the index it is drawn from.
// Transparent pixels take the lowest index no opaque pixel uses, made
// transparent. Nothing for a sprite without a palette, an image without
// pixel data, a picture with partial alpha, or one using all 256 entries
// and transparent too: those are only RGBA.
[[nodiscard]] std::optional<TIndexedPicture> IndexedImagePicture(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex,
                                                                 const TRgbaPicture& Picture);

} // namespace kelvandor
