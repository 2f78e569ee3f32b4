#pragma once
// What changed between two versions of one sprite: images, animations,
// palette entries and header fields, said in words and measured in pixels.
// Both front ends lay these results out; none of them decides anything.

#include "formats/Picture.h"
#include "formats/asypf.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor {

// How one thing fared between the old version and the new.
enum class TChange { Unchanged, Added, Removed, Changed, Moved };

// The word a report and the JSON use: "added", "removed", "changed",
// "moved", "unchanged".
[[nodiscard]] const char* ChangeKey(TChange Change);

// The word the windows show for a change in the list's 変更 column: 追加,
// 変更, 削除 or 移動 (empty for an unchanged member). Window texts are shown
// as written, never translated.
[[nodiscard]] const char* ChangeColumnText(TChange Change);

// A content hash of what the comparison looks at (XXH3, 128 bits), as 32
// lowercase hexadecimal digits: fast enough to take of every image of an
// archive, and the same on every machine.
[[nodiscard]] std::string ContentHash(const void* Data, size_t Size);

// An image as the comparison sees it: its bounds, and for every pixel in
// them the alpha it is drawn with (0 to 31) and its colour value (a palette
// index, or an RGB565 word; 0 where the alpha is 0 or the image has no
// pixel data). Two images are the same exactly when bounds and rasters are:
// a palette change shows in the palette, not in every image drawn from it.
struct TImageRaster {
    int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Values;
    // Why the pixels could not be read (a damaged image, bounds beyond what
    // a picture may hold); empty when they were.
    std::string Problem;

    [[nodiscard]] int32_t Width() const { return EndX > StartX ? EndX - StartX : 0; }
    [[nodiscard]] int32_t Height() const { return EndY > StartY ? EndY - StartY : 0; }
};
[[nodiscard]] TImageRaster ImageRaster(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex);

// What a snapshot keeps of a sprite: enough to tell which images,
// animations, palette entries and header fields changed without the file.
struct TImageSummary {
    std::array<int32_t, 4> Bounds{}; // StartX, StartY, EndX, EndY
    std::string Hash;                // ContentHash of the raster
    friend bool operator==(const TImageSummary&, const TImageSummary&) = default;
};
struct TAnimationSummary {
    int32_t Frames = 0;
    std::string Hash; // of the frames' images and times and the record's other bytes
    friend bool operator==(const TAnimationSummary&, const TAnimationSummary&) = default;
};
struct TDefinitionSummary {
    std::vector<TImageSummary> Images;
    std::vector<TAnimationSummary> Animations;
    friend bool operator==(const TDefinitionSummary&, const TDefinitionSummary&) = default;
};
struct TSpriteSummary {
    uint16_t Width = 0;
    uint16_t Height = 0;
    int32_t Field_000C = 0;
    bool HasPalette = false;
    std::array<uint16_t, 256> Palette{}; // all 0 without one
    std::vector<TDefinitionSummary> Definitions;
    friend bool operator==(const TSpriteSummary&, const TSpriteSummary&) = default;
};
[[nodiscard]] TSpriteSummary SummarizeSprite(const TAsYpf& Ypf);

// A rectangle of pixels, in the new image's own coordinates (column 0 is
// its StartX); it may reach left of or above them where the old image did.
struct TPixelRect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    friend bool operator==(const TPixelRect&, const TPixelRect&) = default;
};

struct TImageDiff {
    int32_t Index = 0;
    TChange Change = TChange::Changed; // Added, Removed or Changed
    bool Pixels = false;               // Changed: the raster
    bool Bounds = false;               // Changed: the place or size
    std::array<int32_t, 4> OldBounds{}, NewBounds{};
    // Pixels: how many differ, and the rectangle holding them; unknown when
    // one side is a snapshot.
    std::optional<int64_t> ChangedPixels;
    std::optional<TPixelRect> Rect;
};

struct TAnimationDiff {
    int32_t Index = 0;
    TChange Change = TChange::Changed;
    // Changed: what. Known only when both sides were read; a snapshot tells
    // frames added or removed by their count alone.
    bool Known = true;
    bool FramesAdded = false;
    bool FramesRemoved = false;
    bool Times = false;  // a frame's time
    bool Images = false; // the image a frame shows
    bool Fields = false; // bytes of the record nothing interprets
};

struct TDefinitionDiff {
    int32_t Index = 0;
    TChange Change = TChange::Changed;
    std::vector<TImageDiff> Images;         // Changed only: by index
    std::vector<TAnimationDiff> Animations; // Changed only: by index
};

struct TPaletteEntryDiff {
    int32_t Index = 0;
    uint16_t Old = 0, New = 0; // RGB565
};

struct TSpriteDiff {
    std::vector<TDefinitionDiff> Definitions;
    std::vector<TPaletteEntryDiff> Palette; // the entries that differ
    std::vector<std::string> Header;        // the header fields that differ, by name
    // The bytes differ but none of the above does: records nothing
    // interprets, or the image block's layout.
    [[nodiscard]] bool Empty() const { return Definitions.empty() && Palette.empty() && Header.empty(); }
};

// The two versions of a sprite compared image by image, with every changed
// image's pixels counted. Definitions, images and animations are matched by
// index.
[[nodiscard]] TSpriteDiff CompareSprites(const TAsYpf& Old, const TAsYpf& New);
// The same from what snapshots keep: pixel counts and what changed inside
// an animation are unknown.
[[nodiscard]] TSpriteDiff CompareSprites(const TSpriteSummary& Old, const TSpriteSummary& New);

// Lines saying what changed, one per definition and one each for palette
// and header, as the command line prints them under the member:
// "def 0: images 3, 7 changed (412 pixels); animation 1: frame times".
[[nodiscard]] std::vector<std::string> DescribeSpriteDiff(const TSpriteDiff& Diff);

// The pixels of image AImageDefIndex of definition AIndex that differ
// between Old and New, as the comparison counts them: one byte per pixel (1
// changed, 0 not) over the union of both images' bounds, the old image
// placed as the comparison places it. An image one side lacks counts as
// empty there.
struct TChangedPixels {
    int32_t Left = 0, Top = 0; // the mask's top-left pixel, from the new image's base point
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Mask; // Width x Height, top row first
    int64_t Count = 0;         // the pixels marked

    // At (X, Y) from the base point; false outside the mask.
    [[nodiscard]] bool Changed(int32_t X, int32_t Y) const;
};
// Throws EPictureTooLarge when the union holds more than MaxPicturePixels.
[[nodiscard]] TChangedPixels ChangedPixels(const TAsYpf& Old, const TAsYpf& New, int32_t AIndex, int32_t AImageDefIndex);
// The same for two frames of definition AIndex that show different images:
// image OldImageDef of Old against image NewImageDef of New, each placed by
// the base point (an index one side lacks is an empty image there).
[[nodiscard]] TChangedPixels ChangedPixels(const TAsYpf& Old, int32_t OldImageDef, const TAsYpf& New, int32_t NewImageDef,
                                           int32_t AIndex);

// The pixels of image AImageDefIndex of definition AIndex that differ
// between Old and New, marked over a dimmed copy of the new picture (the
// old one where the new draws nothing): the union of both bounds, with the
// base point at the same place. The mark is opaque magenta; the rest is
// grey-washed, opaque, so changed pixels stand out at any zoom.
[[nodiscard]] TRgbaPicture DifferencePicture(const TAsYpf& Old, const TAsYpf& New, int32_t AIndex, int32_t AImageDefIndex);

// The colour changed pixels are marked in (0xRRGGBB).
inline constexpr uint32_t ChangedPixelColour = 0xFF00FF;

} // namespace kelvandor
