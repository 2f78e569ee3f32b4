#pragma once
// Sprite exports that keep what the screen loses: an image as a PNG with
// straight alpha, cropped to its own bounds; an animation as a lossless
// animated WebP with its frame times; and a JSON sidecar that says where
// every picture's base point lies. The viewer's save commands and the
// command line's export both go through here.

#include "archive/Errors.h"
#include "formats/Animation.h"
#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvandor {

// A picture too large to hold or to encode.
class EPictureTooLarge : public Exception {
public:
    EPictureTooLarge() : Exception("画像が大きすぎます") {}
};

// Pictures hold at most this many pixels (8192 x 8192), whatever sizes
// a file claims.
inline constexpr int64_t MaxPicturePixels = int64_t{1} << 26;

// 8-bit RGBA, straight alpha, Width x 4 bytes a row, top row first. The
// base point lies BaseX columns right of and BaseY rows below the top-left
// pixel's corner, and may lie outside the picture.
struct TRgbaPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BaseX = 0;
    int32_t BaseY = 0;
    std::vector<uint8_t> Pixels;

    [[nodiscard]] bool Empty() const { return Width <= 0 || Height <= 0; }
};

// 5 and 6-bit channels to 8 bits, the top bits repeated below, so 0 stays
// 0 and the largest value becomes 255.
[[nodiscard]] constexpr uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
[[nodiscard]] constexpr uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Image definition AImageDefIndex of definition AIndex at its own size
// (EndX - StartX by EndY - StartY, base point at (-StartX, -StartY)): each
// pixel Draw would blend gets the colour it blends and alpha (a5 << 3) |
// (a5 >> 2); raw pixels are opaque; an image without pixel data is black
// under its runs' alphas, since that is how it darkens; every other pixel
// is transparent black. An image with no area gives an empty picture.
// Indices outside their arrays throw EArgumentOutOfRange; otherwise the
// errors are Draw's, and EPictureTooLarge past MaxPicturePixels.
[[nodiscard]] TRgbaPicture ImagePicture(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex);

// A PNG file's bytes: 8-bit RGBA. An empty picture throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const TRgbaPicture& Picture);
// A drawing surface as an opaque 8-bit RGB PNG, each channel widened as
// above. An empty surface throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const Rgb565Bitmap& Surface);


// Where an animation's frames go: a canvas just large enough for the images
// of all played frames, each placed with its base point on the canvas's.
// Frames whose image index lies outside the definition show nothing and
// take no room; a canvas nothing reaches is 1 x 1 at the base point.
struct TAnimationCanvas {
    int32_t Width = 1;
    int32_t Height = 1;
    int32_t BaseX = 0;
    int32_t BaseY = 0;
};
[[nodiscard]] TAnimationCanvas AnimationCanvas(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex);

// Animation AAnimationIndex of definition AIndex as a lossless animated
// WebP: one frame per played frame, each its image alone on a transparent
// canvas, shown for the frame's Time in milliseconds. It loops forever,
// or plays once and holds its last frame when a frame of time 0 stops it.
// Consecutive frames that show the same pixels become one frame of their
// summed time, and one picture throughout becomes a still WebP without a
// time (the sidecar keeps it); a time beyond the format's 24 bits is kept
// by adding frames that change nothing. Indices outside their arrays and an animation without
// frames throw EArgumentOutOfRange; a canvas above 16383 pixels a side or
// MaxPicturePixels throws EPictureTooLarge.
[[nodiscard]] std::vector<uint8_t> EncodeAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex);

// The names an export gives its files.
[[nodiscard]] std::string ImageFileName(int32_t AIndex, int32_t AImageDefIndex);        // def<D>_img<I>.png
[[nodiscard]] std::string AnimationFileName(int32_t AIndex, int32_t AAnimationIndex);   // def<D>_anim<A>.webp
inline constexpr const char* SidecarFileName = "sprite.json";

// The file written for each image and animation, by definition; an empty
// name, or an entry left out, where none was written.
struct TExportedFiles {
    std::vector<std::vector<std::string>> Images;
    std::vector<std::vector<std::string>> Animations;
};

// The sidecar: per definition, every image with its bounds, size, base
// offset, kind and file, and every animation with its canvas, frames
// (image index, time) and file. Field names follow the format's.
[[nodiscard]] std::string SidecarJson(const TAsYpf& Ypf, const TExportedFiles& Files);

// The viewer's two saves: the shown image as PNG, the selected animation as
// animated WebP. The errors are those of the functions above.
void SaveImagePng(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex, const std::filesystem::path& Path);
void SaveAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const std::filesystem::path& Path);

} // namespace kelvandor
