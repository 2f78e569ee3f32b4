/*
 * Draws small previews of archive members. MemberThumbnail takes a member's file, name, offset and
 * size, and returns early for kinds that need no drawing. For a sprite it loads the records, lets
 * FirstImageWithArea choose an image, reads that image's bytes and hands the sprite to
 * ThumbnailPicture, which composes just the pixels that survive shrinking. Failures caught on the
 * way become a Broken result carrying the message, and ThumbnailTip turns the result into text.
 */
#include "Thumbnail.h"

#include "archive/Errors.h"
#include "archive/RangeStream.h"
#include "archive/asdat.h"
#include "formats/Animation.h"
#include "formats/Compose.h"
#include "formats/MemberKind.h"
#include "formats/Rgb565.h"
#include "formats/RgbaView.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

namespace kelvandor {

int32_t ClampedThumbnailSide(int64_t Side)
{
    return static_cast<int32_t>(std::clamp<int64_t>(Side, ThumbnailMinSide, ThumbnailMaxSide));
}

std::optional<TImageChoice> FirstImageWithArea(const TAsYpf& Ypf)
{
    // Only the extents are compared, so the records are enough and no pixel data has to be loaded
    // before choosing.
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const std::vector<TAsYpfImageDef>& images = Ypf.Definitions(d).ImageDefs;
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i].EndX > images[i].StartX && images[i].EndY > images[i].StartY)
                return TImageChoice{d, static_cast<int32_t>(i)};
    }
    return std::nullopt;
}

int32_t ShrinkFactor(int64_t Width, int64_t Height, int32_t Side)
{
    // A side below 1 counts as 1, which keeps the divisions valid. Both divisions round up: 300 x
    // 100 at side 96 gives 4 and 2, so the factor is 4 and the picture becomes 75 x 25.
    const int64_t side = std::max(Side, 1);
    // Sides are int16 extents, so the factor fits in 32 bits.
    return static_cast<int32_t>(std::max<int64_t>({1, (Width + side - 1) / side, (Height + side - 1) / side}));
}

TRgbaPicture Shrunk(const TRgbaPicture& Picture, int32_t Scale)
{
    if (Scale == 1)
        return Picture;
    TRgbaPicture out;
    // Rounding up keeps a last, partial step, and the last sample still lies inside the source:
    // width 10 at scale 4 gives 3 columns, read from 0, 4 and 8.
    out.Width = (Picture.Width + Scale - 1) / Scale;
    out.Height = (Picture.Height + Scale - 1) / Scale;
    out.Pixels.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 4);
    for (int32_t y = 0; y < out.Height; ++y)
        for (int32_t x = 0; x < out.Width; ++x)
            std::memcpy(PixelAt(out, x, y), PixelAt(Picture, x * Scale, y * Scale), 4);
    return out;
}

std::optional<TSpritePicture> ThumbnailPicture(const TAsYpf& Ypf, int32_t Side)
{
    const std::optional<TImageChoice> choice = FirstImageWithArea(Ypf);
    if (!choice)
        return std::nullopt;
    // Clamped before the factor and the centring are worked out, since both depend on the final
    // side.
    Side = ClampedThumbnailSide(Side);
    const TAsYpfImageDef& D = Ypf.Definitions(choice->Definition).ImageDefs[static_cast<size_t>(choice->Image)];
    const int64_t width = int64_t{D.EndX} - D.StartX;
    const int64_t height = int64_t{D.EndY} - D.StartY;
    TSpritePicture out;
    out.Choice = *choice;
    const int32_t s = out.Scale = ShrinkFactor(width, height, Side);
    const auto across = static_cast<int32_t>((width + s - 1) / s);
    const auto down = static_cast<int32_t>((height + s - 1) / s);
    // The factor made both extents fit, so neither offset is negative; 75 x 25 in a square of 96
    // goes to (10, 35).
    out.X = (Side - across) / 2;
    out.Y = (Side - down) / 2;
    out.Picture = Rgb565Bitmap(across, down);
    // Only the pixels kept are composed: the checkerboard as a surface of
    // the image's size has it there, then every stretch the drawing lays
    // down, blended as it blends (alpha 31 replaces, as a run of it does).
    for (int32_t y = 0; y < down; ++y) {
        uint16_t* line = out.Picture.ScanLine(y);
        // Sampled at the image's own coordinates, so the checkerboard shrinks with the picture. It
        // has to be down before the spans, because blending reads the pixel already there.
        for (int32_t x = 0; x < across; ++x)
            line[x] = Rgb565Bitmap::ToRgb565(CheckerboardColor(int64_t{x} * s, int64_t{y} * s));
    }
    Ypf.VisitPixels(choice->Definition, choice->Image, [&](const TAsYpfSpan& span) {
        // Rows between the sampled ones leave no mark in the result.
        if (span.Y % s != 0)
            return;
        uint16_t* line = out.Picture.ScanLine(span.Y / s);
        const int32_t end = span.X + span.Count;
        // Starts at the first multiple of s not left of the span: with X 5 and s 4 that is 8,
        // which takes Colours[3] and lands in line[2]. A span that holds no such column draws
        // nothing.
        for (int32_t x = (span.X + s - 1) / s * s; x < end; x += s) {
            uint16_t& pixel = line[x / s];
            const uint16_t colour = span.Colours[x - span.X];
            pixel = span.Alpha >= 31 ? colour : BlendRgb565Alpha(colour, pixel, span.Alpha);
        }
    });
    return out;
}

TThumbnailKind ThumbnailKindOf(std::u16string_view Name)
{
    switch (MemberKind(Name)) {
    case TMemberKind::Sprite:
        return TThumbnailKind::Picture;
    case TMemberKind::PortalTable:
        return TThumbnailKind::PortalTable;
    case TMemberKind::Other:
        break;
    }
    return TThumbnailKind::Other;
}

size_t TThumbnail::Bytes() const
{
    // Capacity, not size, is counted, because that is what the buffers keep allocated.
    return sizeof(TThumbnail) + Sprite.Picture.Pixels().capacity() * sizeof(uint16_t) + Problem.capacity();
}

TThumbnailMember ThumbnailMemberOf(const TAsDat& Dat, int32_t Index)
{
    const TAsDatItem item = Dat.Items(Index);
    return {Dat.FileName(), item.FileName, item.Offset, item.Size};
}

TThumbnail MemberThumbnail(const TThumbnailMember& Member, int32_t Side)
{
    TThumbnail out;
    out.Kind = ThumbnailKindOf(Member.Name);
    if (out.Kind != TThumbnailKind::Picture)
        return out;
    try {
        TAsYpf ypf;
        std::optional<TImageChoice> choice;
        const os::Handle handle = os::OpenRegularReadDenyWrite(Member.Archive);
        if (handle == os::InvalidHandle)
            throw EDatNotFound();
        TFileStream archive(handle);
        if (archive.Size() - Member.Offset >= Member.Size) {
            // Only the records and the bytes of the one image shown.
            TRangeStream bytes(archive, Member.Offset, Member.Size, ThumbnailPieceBytes);
            // The records come first, as the choice needs their extents. ThumbnailPicture later
            // chooses by the same function, so it draws the very image whose bytes were read here.
            ypf.LoadRecordsFromStream(bytes);
            choice = FirstImageWithArea(ypf);
            if (choice)
                ypf.ReadImageBytes(bytes, choice->Definition, choice->Image);
        } else {
            // A member past the end of the file fails as its whole read does.
            TMemoryStream bytes;
            archive.SetPosition(Member.Offset);
            bytes.CopyFrom(archive, Member.Size);
            bytes.SetPosition(0);
            ypf.LoadFromStream(bytes);
        }
        out.Definitions = ypf.Count();
        for (int32_t d = 0; d < ypf.Count(); ++d) {
            out.Images += static_cast<int32_t>(ypf.Definitions(d).ImageDefs.size());
            out.Animations += static_cast<int32_t>(ListedAnimations(ypf.Definitions(d)).size());
        }
        if (std::optional<TSpritePicture> picture = ThumbnailPicture(ypf, Side))
            out.Sprite = std::move(*picture);
        else
            out.Kind = TThumbnailKind::NoPicture;
    } catch (const std::exception& e) {
        // Drops counts already filled in before the failure.
        out = {};
        out.Kind = TThumbnailKind::Broken;
        out.Problem = e.what();
    }
    return out;
}

std::string ThumbnailTip(std::string_view Name, uint32_t Size, const TThumbnail* Thumbnail)
{
    std::string tip(Name);
    tip += "\n" + std::to_string(Size) + " バイト";
    if (Thumbnail == nullptr)
        return tip;
    switch (Thumbnail->Kind) {
    case TThumbnailKind::Picture:
    case TThumbnailKind::NoPicture:
        // Both kinds come from a sprite that loaded, so their counts are valid even without a
        // picture.
        tip += "\n定義 " + std::to_string(Thumbnail->Definitions) + "、画像 " + std::to_string(Thumbnail->Images) +
               "、アニメーション " + std::to_string(Thumbnail->Animations);
        break;
    case TThumbnailKind::Broken:
        tip += "\n" + Thumbnail->Problem;
        break;
    case TThumbnailKind::PortalTable:
    case TThumbnailKind::Other:
        break;
    }
    return tip;
}

} // namespace kelvandor
