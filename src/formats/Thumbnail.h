#pragma once
// A member's thumbnail, as the viewer's and the page's grid of members show
// it: a sprite's first image with an area, shrunk by a whole factor to fit
// a square and drawn over the checkerboard exactly as render draws it; an
// icon of its kind for any other member; a broken-picture mark, with the
// reason, for a sprite that cannot be read. The contact sheet picks and
// shrinks its pictures by the same rule.

#include "formats/Picture.h"
#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvandor {

class TAsDat;

// The sizes a thumbnail may take, in pixels a side.
inline constexpr int32_t ThumbnailMinSide = 48;
inline constexpr int32_t ThumbnailMaxSide = 256;
inline constexpr int32_t ThumbnailDefaultSide = 96;

// Side brought into ThumbnailMinSide..ThumbnailMaxSide.
[[nodiscard]] int32_t ClampedThumbnailSide(int64_t Side);

// The image a sprite is shown by: the first, in definition order, with an
// area (EndX > StartX and EndY > StartY); none when no image has one.
struct TImageChoice {
    int32_t Definition = -1;
    int32_t Image = -1;
};
[[nodiscard]] std::optional<TImageChoice> FirstImageWithArea(const TAsYpf& Ypf);

// The whole factor that shrinks a Width x Height picture to at most Side
// pixels a side: 1 for one that fits, else the smallest that does.
[[nodiscard]] int32_t ShrinkFactor(int64_t Width, int64_t Height, int32_t Side);

// Picture shrunk 1 : Scale: the pixel at every Scale-th column of every
// Scale-th row, from the top-left one on, so (Width + Scale - 1) / Scale
// across.
[[nodiscard]] TRgbaPicture Shrunk(const TRgbaPicture& Picture, int32_t Scale);

// A sprite's picture in a Side x Side square.
struct TSpritePicture {
    TImageChoice Choice;
    int32_t Scale = 1;
    // Where the picture's top-left goes in the square: centred, rounded
    // towards the top-left.
    int32_t X = 0;
    int32_t Y = 0;
    // What render draws on a surface of the image's own size with the base
    // point at (-StartX, -StartY) (the checkerboard, the image exactly
    // covering it), shrunk 1 : Scale as Shrunk shrinks.
    Rgb565Bitmap Picture;
};

// The picture of Ypf's first image with an area at Side (clamped), none
// when it has no such image. It throws what drawing that image throws.
[[nodiscard]] std::optional<TSpritePicture> ThumbnailPicture(const TAsYpf& Ypf, int32_t Side);

enum class TThumbnailKind : uint8_t {
    Picture,     // a sprite, shown by its picture
    NoPicture,   // a sprite that has no image with an area
    Broken,      // a sprite that cannot be read or drawn
    PortalTable, // the portal table, shown by an icon
    Other,       // any other member, shown by an icon
};

// The kind a member's name gives: Picture for every sprite (until drawing
// it says otherwise), PortalTable and Other for the rest, which need no
// drawing.
[[nodiscard]] TThumbnailKind ThumbnailKindOf(std::u16string_view Name);

// What a member's cell shows.
struct TThumbnail {
    TThumbnailKind Kind = TThumbnailKind::Other;
    TSpritePicture Sprite;  // with Picture
    std::string Problem;    // with Broken: the message of the failure
    // A sprite that loaded: its definitions, images and the animations a
    // viewer lists.
    int32_t Definitions = 0;
    int32_t Images = 0;
    int32_t Animations = 0;

    // The memory it holds, for a cache's budget.
    [[nodiscard]] size_t Bytes() const;
};

// A member as its thumbnail is drawn: copied out of the archive, so
// another thread can draw it while the archive is reloaded.
struct TThumbnailMember {
    std::filesystem::path Archive;
    std::u16string Name;
    uint32_t Offset = 0;
    uint32_t Size = 0;
};
// Member Index of Dat (EArgumentOutOfRange outside it).
[[nodiscard]] TThumbnailMember ThumbnailMemberOf(const TAsDat& Dat, int32_t Index);

// A sprite's records and the image a thumbnail shows mostly lie in its
// first bytes: reads of a member's thumbnail come a piece of this size at
// a time, and the page reads this much of each member ahead.
inline constexpr int64_t ThumbnailPieceBytes = 8 << 10;

// The thumbnail of a member at Side: for a sprite, its records and the
// bytes of the image shown read from the archive file (opened for this
// read alone), and drawn as the whole file would draw. Every
// failure of reading, loading or drawing makes it Broken with the failure's
// message; only running out of memory throws.
[[nodiscard]] TThumbnail MemberThumbnail(const TThumbnailMember& Member, int32_t Side);

// The thumbnail's tip: the name as the list shows it (UTF-8), the size in
// bytes, then a sprite's counts of definitions, images and animations, or
// why it shows no picture. Thumbnail may be null (not drawn yet): name and
// size alone.
[[nodiscard]] std::string ThumbnailTip(std::string_view Name, uint32_t Size, const TThumbnail* Thumbnail);

} // namespace kelvandor
