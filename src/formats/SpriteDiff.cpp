/*
 * Compares two versions of a sprite and turns the differences into flags, counts, text lines and
 * pictures. Pixels are first unpacked into plain rasters of alpha and value, which are then
 * compared directly or reduced to hashes for a summary that can be compared later without the
 * sprite. Both routes go through the same index-matching templates and fill the same diff
 * structure, whose empty lists mean that nothing changed; the text functions read only that
 * structure. The mask and the difference picture work from the sprites again, using the same
 * placement and pixel equality rules as the comparison, so their marks agree with its counts.
 * Nothing is kept between calls.
 */
#include "SpriteDiff.h"

#include "archive/Translation.h"
#include "formats/Rgb565.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace kelvandor {

const char* ChangeKey(TChange Change)
{
    // The switch has no default, so a compiler that checks enum switches can point out a newly
    // added value. Unchanged, and a number outside the enum, fall through to the return below.
    switch (Change) {
    case TChange::Added: return "added";
    case TChange::Removed: return "removed";
    case TChange::Changed: return "changed";
    case TChange::Moved: return "moved";
    case TChange::Unchanged: break;
    }
    return "unchanged";
}

const char* ChangeColumnText(TChange Change)
{
    switch (Change) {
    case TChange::Added: return "追加";
    case TChange::Removed: return "削除";
    case TChange::Changed: return "変更";
    case TChange::Moved: return "移動";
    case TChange::Unchanged: break;
    }
    return "";
}

namespace {

// XXH3's 128-bit state, fed piece by piece.
class THasher {
public:
    THasher() { XXH3_128bits_reset(&FState); }
    THasher& Add(const void* Data, size_t Size)
    {
        XXH3_128bits_update(&FState, Data, Size);
        return *this;
    }
    template <class T>
    THasher& Value(T v)
    {
        // The raw bytes of v go in, so the width of T is part of the hash: the same number passed
        // as int32_t and as int64_t gives different digests. Changing the type of a hashed field
        // makes hashes kept in older summaries stop matching.
        return Add(&v, sizeof v);
    }
    [[nodiscard]] std::string Hex()
    {
        // The canonical form has a fixed byte order, whereas the digest's own two 64-bit halves
        // are laid out as the host stores them. Formatting those directly would make the text
        // depend on the machine.
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&FState));
        return HexOf(canonical.digest, sizeof canonical.digest);
    }
    static std::string HexOf(const uint8_t* Bytes, size_t Size)
    {
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        for (size_t k = 0; k < Size; ++k) {
            // High four bits first, so the byte 0xA5 becomes "a5" and each byte gives exactly two
            // digits.
            text += Digits[Bytes[k] >> 4];
            text += Digits[Bytes[k] & 15];
        }
        return text;
    }

private:
    XXH3_state_t FState;
};

std::array<int32_t, 4> BoundsOf(const TAsYpfImageDef& D)
{
    // BoundsText and the summaries rely on this order: the start corner, then the end corner,
    // which lies one past the last column and row.
    return {D.StartX, D.StartY, D.EndX, D.EndY};
}

// The picture at its own size, wherever it is placed: a moved image keeps
// its hash, and says so by its bounds.
std::string RasterHash(const TImageRaster& R)
{
    THasher h;
    // The size goes in first because the pixel arrays alone don't tell it: a 2x8 and a 4x4 image
    // with the same 16 pixels in a row would otherwise hash alike.
    h.Value(R.Width()).Value(R.Height());
    // An unreadable raster has no pixels to hash, so the reason stands in for them. Two images of
    // one size that fail with the same message therefore count as the same, which is also how the
    // raster comparison treats them.
    if (!R.Problem.empty())
        return h.Add(R.Problem.data(), R.Problem.size()).Hex();
    // Values go in as the host holds them: little-endian on every machine
    // the system runs on (x86, ARM, WebAssembly).
    return h.Add(R.Alpha.data(), R.Alpha.size()).Add(R.Values.data(), R.Values.size() * 2).Hex();
}

std::string AnimationHash(const TAsYpfAnimationDef& A)
{
    THasher h;
    // The frame count is widened to 64 bits so that builds with a different size_t hash the same
    // bytes.
    h.Add(A.Unknown1.data(), A.Unknown1.size()).Value(static_cast<uint64_t>(A.Frames.size()));
    for (const TAsYpfAnimationFrameDef& f : A.Frames)
        h.Value(f.ImageDefIndex).Value(f.Time);
    return h.Hex();
}

// The pixels that differ between two rasters, placed by their base points.
struct TPixelCount {
    // Left, Top, Right and Bottom start inverted so that the first pixel found sets all four
    // through min and max. They mean something only when Count is above 0.
    int64_t Count = 0;
    int32_t Left = INT32_MAX, Top = INT32_MAX, Right = INT32_MIN, Bottom = INT32_MIN; // base-point coordinates
};

// Alpha and value of a raster at base-point coordinates (x, y); 0, 0 outside.
std::pair<uint8_t, uint16_t> At(const TImageRaster& R, int32_t x, int32_t y)
{
    // The end bounds are exclusive. The last test covers a raster whose pixels could not be read:
    // it keeps its bounds but has empty arrays, and indexing them would run past their end.
    if (x < R.StartX || y < R.StartY || x >= R.EndX || y >= R.EndY || R.Alpha.empty())
        return {0, 0};
    // Rows are stored top first without padding. With StartX -2 and EndX 3 the width is 5, so x =
    // 0 in the second row is at 1 * 5 + 2 = 7.
    const size_t p = static_cast<size_t>(y - R.StartY) * static_cast<size_t>(R.Width()) + static_cast<size_t>(x - R.StartX);
    return {R.Alpha[p], R.Values[p]};
}

bool SamePixel(std::pair<uint8_t, uint16_t> a, std::pair<uint8_t, uint16_t> b)
{
    // Where both alphas are 0 nothing is drawn, so the values beneath don't matter. This also
    // makes a transparent pixel equal to one outside the other raster.
    return a.first == b.first && (a.first == 0 || a.second == b.second);
}

struct TUnion {
    int32_t Left, Top, Right, Bottom;
    // The product is taken in 64 bits, so callers can hold it against MaxPicturePixels before
    // allocating anything.
    [[nodiscard]] int64_t Pixels() const { return int64_t{Right - Left} * (Bottom - Top); }
};

TUnion UnionOf(const TImageRaster& A, const TImageRaster& B)
{
    // An image without area is skipped, because its corner would otherwise stretch the union
    // toward a place where nothing is drawn.
    const auto grow = [](TUnion& u, const TImageRaster& r) {
        if (r.Width() == 0 || r.Height() == 0)
            return;
        // The union is still empty, so the raster's bounds replace it. Taking min and max with the
        // initial zeros would pull (0, 0) into every union. Bounds (10, 10)-(20, 20) and (15,
        // 5)-(30, 12) give (10, 5)-(30, 20).
        if (u.Right <= u.Left) {
            u = {r.StartX, r.StartY, r.EndX, r.EndY};
            return;
        }
        u = {std::min(u.Left, r.StartX), std::min(u.Top, r.StartY), std::max(u.Right, r.EndX), std::max(u.Bottom, r.EndY)};
    };
    TUnion u{0, 0, 0, 0};
    grow(u, A);
    grow(u, B);
    return u;
}

// The old raster where the comparison places it: over the new one when
// both have one size (a moved picture is compared as a picture), otherwise
// by the base point, as the game draws them.
TImageRaster Placed(TImageRaster Old, const TImageRaster& New)
{
    // Only the bounds are rewritten, never the pixels; Old is the function's own copy. A 10x10
    // picture moved 5 to the right thus shows no changed pixels, and its move is reported from the
    // definitions' bounds, which this leaves alone.
    if (Old.Width() == New.Width() && Old.Height() == New.Height()) {
        Old.StartX = New.StartX;
        Old.StartY = New.StartY;
        Old.EndX = New.EndX;
        Old.EndY = New.EndY;
    }
    return Old;
}

bool SamePicture(const TImageRaster& Old, const TImageRaster& New)
{
    // A quick test that ignores position. It is stricter than SamePixel, as it also compares size
    // and the values under transparent pixels, so a false result still has to be settled by
    // CountChanged.
    return Old.Width() == New.Width() && Old.Height() == New.Height() && Old.Alpha == New.Alpha &&
           std::equal(Old.Values.begin(), Old.Values.end(), New.Values.begin(), New.Values.end());
}

TPixelCount CountChanged(const TImageRaster& Old, const TImageRaster& New)
{
    TPixelCount c;
    const TUnion u = UnionOf(Old, New);
    for (int32_t y = u.Top; y < u.Bottom; ++y)
        for (int32_t x = u.Left; x < u.Right; ++x)
            if (!SamePixel(At(Old, x, y), At(New, x, y))) {
                ++c.Count;
                c.Left = std::min(c.Left, x);
                c.Top = std::min(c.Top, y);
                // Right and Bottom are exclusive, hence the + 1: changed pixels in columns 3 and 7
                // give Left 3 and Right 8, a width of 5.
                c.Right = std::max(c.Right, x + 1);
                c.Bottom = std::max(c.Bottom, y + 1);
            }
    return c;
}

TAnimationDiff CompareAnimations(int32_t Index, const TAsYpfAnimationDef& Old, const TAsYpfAnimationDef& New)
{
    TAnimationDiff a;
    a.Index = Index;
    a.FramesAdded = New.Frames.size() > Old.Frames.size();
    a.FramesRemoved = New.Frames.size() < Old.Frames.size();
    // Frames are matched by position, so only the shared length can be compared. If times 5, 5
    // become 5, 8, 5, the second frame differs and one is left over: both Times and FramesAdded
    // are set.
    const size_t both = std::min(Old.Frames.size(), New.Frames.size());
    for (size_t f = 0; f < both; ++f) {
        a.Times = a.Times || Old.Frames[f].Time != New.Frames[f].Time;
        a.Images = a.Images || Old.Frames[f].ImageDefIndex != New.Frames[f].ImageDefIndex;
    }
    a.Fields = Old.Unknown1 != New.Unknown1;
    return a;
}

bool AnyChange(const TAnimationDiff& a)
{
    return a.FramesAdded || a.FramesRemoved || a.Times || a.Images || a.Fields;
}

// Header fields and palette entries, the same from a sprite or a summary.
void CompareHeaders(const TSpriteSummary& Old, const TSpriteSummary& New, TSpriteDiff& Diff)
{
    if (Old.Width != New.Width)
        Diff.Header.emplace_back("Width");
    if (Old.Height != New.Height)
        Diff.Header.emplace_back("Height");
    if (Old.Field_000C != New.Field_000C)
        Diff.Header.emplace_back("Field_000C");
    if (Old.HasPalette != New.HasPalette)
        Diff.Header.emplace_back("HasPalette");
    // Entries are compared only when both sides have a palette. Otherwise HasPalette alone tells
    // the change, and a gained palette isn't listed entry by entry against zeros.
    if (Old.HasPalette && New.HasPalette)
        for (size_t k = 0; k < Old.Palette.size(); ++k)
            if (Old.Palette[k] != New.Palette[k])
                Diff.Palette.push_back({static_cast<int32_t>(k), Old.Palette[k], New.Palette[k]});
}

TSpriteSummary HeaderSummary(const TAsYpf& Ypf)
{
    // Definitions stay empty here: CompareHeaders doesn't read them, and SummarizeSprite fills
    // them in afterwards.
    TSpriteSummary s;
    const TAsYpfHeader& h = Ypf.Header();
    s.Width = h.Width;
    s.Height = h.Height;
    s.Field_000C = h.Field_000C;
    s.HasPalette = h.HasPalette;
    if (h.HasPalette)
        s.Palette = h.Palette;
    return s;
}

// Definitions matched by index: those on one side only are added or
// removed; Both compares a pair and says whether anything in it changed.
template <class Both>
void CompareDefinitions(size_t OldCount, size_t NewCount, TSpriteDiff& Diff, Both both)
{
    // With 2 old and 3 new definitions, indices 0 and 1 go to the callback and index 2 is Added.
    // The callback thus sees only indices valid on both sides. An added or removed definition is
    // recorded without its images and animations.
    for (size_t d = 0; d < std::max(OldCount, NewCount); ++d) {
        TDefinitionDiff def;
        def.Index = static_cast<int32_t>(d);
        if (d >= OldCount)
            def.Change = TChange::Added;
        else if (d >= NewCount)
            def.Change = TChange::Removed;
        else if (!both(d, def))
            continue;
        Diff.Definitions.push_back(std::move(def));
    }
}

// Items matched by index, added and removed ones noted; Both says whether a
// pair changed and fills in how.
template <class Item, class Both>
void CompareItems(size_t OldCount, size_t NewCount, std::vector<Item>& Out, Both both)
{
    for (size_t k = 0; k < std::max(OldCount, NewCount); ++k) {
        // Item starts with Change at Changed, so a callback that returns true needs to set only
        // the details. A pair it turns down leaves no entry, which is why callers can test the
        // list for emptiness.
        Item item;
        item.Index = static_cast<int32_t>(k);
        if (k >= OldCount)
            item.Change = TChange::Added;
        else if (k >= NewCount)
            item.Change = TChange::Removed;
        else if (!both(k, item))
            continue;
        Out.push_back(std::move(item));
    }
}

} // namespace

std::string ContentHash(const void* Data, size_t Size)
{
    return THasher().Add(Data, Size).Hex();
}

TImageRaster ImageRaster(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex)
{
    // at() throws for an image index out of range; RasterOrNone checks the indices beforehand for
    // callers that may lack the image.
    const TAsYpfImageDef& D = Ypf.GetDefinition(AIndex).ImageDefs.at(static_cast<size_t>(AImageDefIndex));
    TImageRaster r;
    r.StartX = D.StartX;
    r.StartY = D.StartY;
    r.EndX = D.EndX;
    r.EndY = D.EndY;
    const int64_t pixels = int64_t{r.Width()} * r.Height();
    // Checked before the arrays are allocated, as the bounds come from the sprite data and may
    // describe a huge area. The bounds stay in the result, so they can still be compared.
    if (pixels > MaxPicturePixels) {
        r.Problem = EPictureTooLarge().what();
        return r;
    }
    // Everything starts transparent with value 0, so pixels that no span covers need no further
    // handling.
    r.Alpha.assign(static_cast<size_t>(pixels), 0);
    r.Values.assign(static_cast<size_t>(pixels), 0);
    const auto width = static_cast<size_t>(r.Width());
    try {
        Ypf.VisitPixels(AIndex, AImageDefIndex, [&](const TAsYpfSpan& s) {
            // Span coordinates count from the image's own top-left corner, not from the base
            // point: in an image 5 wide, X 2 and Y 1 give offset 7.
            const size_t at = static_cast<size_t>(s.Y) * width + static_cast<size_t>(s.X);
            std::fill_n(r.Alpha.begin() + static_cast<ptrdiff_t>(at), s.Count, s.Alpha);
            for (int32_t k = 0; k < s.Count; ++k)
                r.Values[at + static_cast<size_t>(k)] = s.Indices != nullptr ? s.Indices[k] : s.Colours[k];
        });
    } catch (const Exception& e) {
        // The visit may have stopped halfway. Dropping both arrays keeps a partly filled raster
        // from being compared as if it were whole; At then reads the image as transparent.
        r.Alpha.clear();
        r.Values.clear();
        r.Problem = e.what();
    }
    return r;
}

TSpriteSummary SummarizeSprite(const TAsYpf& Ypf)
{
    TSpriteSummary s = HeaderSummary(Ypf);
    s.Definitions.resize(static_cast<size_t>(Ypf.Count()));
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& def = Ypf.Definitions(d);
        TDefinitionSummary& out = s.Definitions[static_cast<size_t>(d)];
        // Images and animations are appended in index order, and no index is stored, because the
        // summary comparison matches them by position.
        for (size_t i = 0; i < def.ImageDefs.size(); ++i)
            out.Images.push_back({BoundsOf(def.ImageDefs[i]), RasterHash(ImageRaster(Ypf, d, static_cast<int32_t>(i)))});
        for (const TAsYpfAnimationDef& a : def.AnimationDefs)
            out.Animations.push_back({static_cast<int32_t>(a.Frames.size()), AnimationHash(a)});
    }
    return s;
}

TSpriteDiff CompareSprites(const TAsYpf& Old, const TAsYpf& New)
{
    TSpriteDiff diff;
    CompareHeaders(HeaderSummary(Old), HeaderSummary(New), diff);
    CompareDefinitions(static_cast<size_t>(Old.Count()), static_cast<size_t>(New.Count()), diff, [&](size_t d, TDefinitionDiff& def) {
        const auto di = static_cast<int32_t>(d);
        const TAsYpfDefinition &o = Old.Definitions(di), &n = New.Definitions(di);
        CompareItems(o.ImageDefs.size(), n.ImageDefs.size(), def.Images, [&](size_t i, TImageDiff& image) {
            image.OldBounds = BoundsOf(o.ImageDefs[i]);
            image.NewBounds = BoundsOf(n.ImageDefs[i]);
            image.Bounds = image.OldBounds != image.NewBounds;
            // The new raster is read first, since Placed needs its bounds to position the old one.
            const TImageRaster b = ImageRaster(New, di, static_cast<int32_t>(i));
            const TImageRaster a = Placed(ImageRaster(Old, di, static_cast<int32_t>(i)), b);
            // Without both rasters no pixels can be counted, so only the reasons are compared: the
            // same failure on both sides counts as unchanged, and a different one sets Pixels but
            // leaves ChangedPixels unset.
            if (!a.Problem.empty() || !b.Problem.empty()) {
                image.Pixels = a.Problem != b.Problem;
                return image.Pixels || image.Bounds;
            }
            image.Pixels = !SamePicture(a, b);
            if (image.Pixels) {
                // A picture that only grew or shrank by transparent pixels
                // draws the same: only its bounds changed.
                const TPixelCount c = CountChanged(a, b);
                image.Pixels = c.Count > 0;
                if (image.Pixels) {
                    image.ChangedPixels = c.Count;
                    // Moves the rectangle from base-point coordinates to the new image's own. With
                    // StartX 10 and changed columns 12 to 14, Left is 12 and Right 15, giving X 2
                    // and Width 3.
                    image.Rect = TPixelRect{c.Left - b.StartX, c.Top - b.StartY, c.Right - c.Left, c.Bottom - c.Top};
                }
            }
            return image.Pixels || image.Bounds;
        });
        CompareItems(o.AnimationDefs.size(), n.AnimationDefs.size(), def.Animations, [&](size_t a, TAnimationDiff& animation) {
            // The assignment replaces the whole item, so the index that CompareItems set has to be
            // passed through.
            animation = CompareAnimations(animation.Index, o.AnimationDefs[a], n.AnimationDefs[a]);
            return AnyChange(animation);
        });
        // A definition is listed only if something in it was, so DefinitionLine always has a part
        // to print for a changed one.
        return !def.Images.empty() || !def.Animations.empty();
    });
    return diff;
}

TSpriteDiff CompareSprites(const TSpriteSummary& Old, const TSpriteSummary& New)
{
    TSpriteDiff diff;
    CompareHeaders(Old, New, diff);
    CompareDefinitions(Old.Definitions.size(), New.Definitions.size(), diff, [&](size_t d, TDefinitionDiff& def) {
        const TDefinitionSummary &o = Old.Definitions[d], &n = New.Definitions[d];
        CompareItems(o.Images.size(), n.Images.size(), def.Images, [&](size_t i, TImageDiff& image) {
            image.OldBounds = o.Images[i].Bounds;
            image.NewBounds = n.Images[i].Bounds;
            image.Bounds = image.OldBounds != image.NewBounds;
            // The hash covers the size as well, so an image that only grew by transparent columns
            // sets Pixels here, while the raster comparison reports just its bounds. ChangedPixels
            // and Rect stay unset.
            image.Pixels = o.Images[i].Hash != n.Images[i].Hash;
            return image.Pixels || image.Bounds;
        });
        CompareItems(o.Animations.size(), n.Animations.size(), def.Animations, [&](size_t a, TAnimationDiff& animation) {
            if (o.Animations[a].Hash == n.Animations[a].Hash)
                return false;
            // A hash tells that something differs but not what. If the frame counts are equal too,
            // no flag is set, and DefinitionLine falls back to "frames changed".
            animation.Known = false;
            animation.FramesAdded = n.Animations[a].Frames > o.Animations[a].Frames;
            animation.FramesRemoved = n.Animations[a].Frames < o.Animations[a].Frames;
            return true;
        });
        return !def.Images.empty() || !def.Animations.empty();
    });
    return diff;
}

namespace {

std::string Listed(const std::vector<int32_t>& Numbers)
{
    std::string text;
    for (const int32_t n : Numbers)
        text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

std::string BoundsText(const std::array<int32_t, 4>& B)
{
    return "(" + std::to_string(B[0]) + ", " + std::to_string(B[1]) + ")-(" + std::to_string(B[2]) + ", " +
           std::to_string(B[3]) + ")";
}

// "image 3 added", "images 3, 7 removed": the numbers of the items with
// each change, said by Added and Removed (a count and the numbers).
template <class Item, class Say>
void AddedRemoved(const std::vector<Item>& Items, Say Added, Say Removed, std::vector<std::string>& Parts)
{
    for (const TChange change : {TChange::Added, TChange::Removed}) {
        std::vector<int32_t> numbers;
        for (const Item& item : Items)
            if (item.Change == change)
                numbers.push_back(item.Index);
        // The count picks the singular or plural wording and the list fills it in, so indices 3
        // and 7 come out as one part rather than two.
        if (!numbers.empty())
            Parts.push_back((change == TChange::Added ? Added : Removed)(numbers.size(), Listed(numbers)));
    }
}

std::string DefinitionLine(const TDefinitionDiff& Def)
{
    if (Def.Change == TChange::Added)
        return TrFormat("def {} added", Def.Index);
    if (Def.Change == TChange::Removed)
        return TrFormat("def {} removed", Def.Index);
    std::vector<std::string> parts;
    std::vector<int32_t> changed;
    int64_t pixels = 0;
    // One image without a count drops the pixel total for the whole line, as a sum over only some
    // of the images would mislead. Counts of 400 and 12 for images 3 and 7 give "images 3, 7
    // changed (412 pixels)".
    bool counted = true;
    for (const TImageDiff& image : Def.Images)
        if (image.Change == TChange::Changed && image.Pixels) {
            changed.push_back(image.Index);
            counted = counted && image.ChangedPixels.has_value();
            pixels += image.ChangedPixels.value_or(0);
        }
    if (!changed.empty())
        parts.push_back(TrPluralFormat("image {} changed", "images {} changed", changed.size(), Listed(changed)) +
                        (counted ? " " + TrPluralFormat("({} pixel)", "({} pixels)", static_cast<unsigned long>(pixels), pixels) : ""));
    // Bounds get a part per image, because each has its own numbers. An image whose pixels changed
    // too appears both here and in the list above.
    for (const TImageDiff& image : Def.Images)
        if (image.Change == TChange::Changed && image.Bounds)
            parts.push_back(TrFormat("image {}: bounds {} to {}", image.Index, BoundsText(image.OldBounds), BoundsText(image.NewBounds)));
    using TSay = std::string (*)(size_t, const std::string&);
    // Each lambda has a type of its own, while AddedRemoved takes both wordings as one type and
    // picks between them with ?:. Converting them to the same function pointer type makes that
    // possible.
    AddedRemoved(Def.Images, TSay([](size_t n, const std::string& list) { return TrPluralFormat("image {} added", "images {} added", n, list); }),
                 TSay([](size_t n, const std::string& list) { return TrPluralFormat("image {} removed", "images {} removed", n, list); }),
                 parts);
    AddedRemoved(Def.Animations,
                 TSay([](size_t n, const std::string& list) { return TrPluralFormat("animation {} added", "animations {} added", n, list); }),
                 TSay([](size_t n, const std::string& list) {
                     return TrPluralFormat("animation {} removed", "animations {} removed", n, list);
                 }),
                 parts);
    for (const TAnimationDiff& a : Def.Animations) {
        if (a.Change != TChange::Changed)
            continue;
        std::vector<std::string> what;
        if (a.FramesAdded)
            what.emplace_back(Tr("frames added"));
        if (a.FramesRemoved)
            what.emplace_back(Tr("frames removed"));
        if (a.Times)
            what.emplace_back(Tr("frame times"));
        if (a.Images)
            what.emplace_back(Tr("frame images"));
        if (a.Fields)
            what.emplace_back(Tr("other fields"));
        if (!a.Known && what.empty())
            what.emplace_back(Tr("frames changed"));
        std::string joined;
        for (const std::string& w : what)
            joined += (joined.empty() ? "" : ", ") + w;
        parts.push_back(TrFormat("animation {}: {}", a.Index, joined));
    }
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : "; ") + part;
    return TrFormat("def {}: {}", Def.Index, line);
}

// The most palette entries a line names before it counts the rest.
constexpr size_t PaletteEntriesShown = 16;

} // namespace

std::vector<std::string> DescribeSpriteDiff(const TSpriteDiff& Diff)
{
    // The result is never empty: each kind of difference adds at least one line, and a diff
    // without any gets the fallback line at the end.
    std::vector<std::string> lines;
    for (const TDefinitionDiff& def : Diff.Definitions)
        lines.push_back(DefinitionLine(def));
    if (!Diff.Palette.empty()) {
        std::vector<int32_t> shown;
        for (size_t k = 0; k < Diff.Palette.size() && k < PaletteEntriesShown; ++k)
            shown.push_back(Diff.Palette[k].Index);
        std::string listed = Listed(shown);
        // With 20 changed entries the first 16 are named, followed by "... (20 in all)". The
        // plural below goes by the full number, not by how many are shown.
        if (Diff.Palette.size() > shown.size())
            listed = TrFormat("{}, ... ({} in all)", listed, Diff.Palette.size());
        lines.push_back(TrPluralFormat("palette: entry {} changed", "palette: entries {} changed", Diff.Palette.size(), listed));
    }
    if (!Diff.Header.empty()) {
        std::string fields;
        for (const std::string& f : Diff.Header)
            fields += (fields.empty() ? "" : ", ") + f;
        lines.push_back(TrFormat("header: {}", fields));
    }
    if (Diff.Empty())
        lines.emplace_back(Tr("records changed, no image, animation, palette entry or header field"));
    return lines;
}

bool TChangedPixels::Changed(int32_t X, int32_t Y) const
{
    // Subtracting in 64 bits keeps a far-off X or Y from overflowing. A default mask has width and
    // height 0, so the range test below rejects every point before Mask is indexed.
    const int64_t x = int64_t{X} - Left, y = int64_t{Y} - Top;
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return false;
    return Mask[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] != 0;
}

namespace {

// An image's raster, or none where the sprite has no such image.
TImageRaster RasterOrNone(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex)
{
    // The definition index is checked first because the image count is read from that definition.
    // The empty raster returned has no area and reads as transparent, so every visible pixel of
    // the other side counts as changed.
    if (AIndex < 0 || AIndex >= Ypf.Count() || AImageDefIndex < 0 ||
        static_cast<size_t>(AImageDefIndex) >= Ypf.GetDefinition(AIndex).ImageDefs.size())
        return {};
    return ImageRaster(Ypf, AIndex, AImageDefIndex);
}

// The mask of two rasters, the old one placed already.
TChangedPixels MaskOf(const TImageRaster& a, const TImageRaster& b)
{
    const TUnion u = UnionOf(a, b);
    TChangedPixels changed;
    // Neither image has any area, so the mask stays empty; DifferencePicture takes that as nothing
    // to draw.
    if (u.Pixels() <= 0)
        return changed;
    // Needed even though each raster is within the limit by itself: two small images placed far
    // apart span a large union. The test comes before the mask is allocated.
    if (u.Pixels() > MaxPicturePixels)
        throw EPictureTooLarge();
    changed.Left = u.Left;
    changed.Top = u.Top;
    changed.Width = u.Right - u.Left;
    changed.Height = u.Bottom - u.Top;
    changed.Mask.assign(static_cast<size_t>(u.Pixels()), 0);
    // p advances with x in the same row order as the loops, so it equals (y - Top) * Width + (x -
    // Left), the offset that Changed computes.
    size_t p = 0;
    for (int32_t y = u.Top; y < u.Bottom; ++y)
        for (int32_t x = u.Left; x < u.Right; ++x, ++p)
            if (!SamePixel(At(a, x, y), At(b, x, y))) {
                changed.Mask[p] = 1;
                ++changed.Count;
            }
    return changed;
}

} // namespace

TChangedPixels ChangedPixels(const TAsYpf& Old, const TAsYpf& New, int32_t AIndex, int32_t AImageDefIndex)
{
    const TImageRaster b = RasterOrNone(New, AIndex, AImageDefIndex);
    return MaskOf(Placed(RasterOrNone(Old, AIndex, AImageDefIndex), b), b);
}

TChangedPixels ChangedPixels(const TAsYpf& Old, int32_t OldImageDef, const TAsYpf& New, int32_t NewImageDef, int32_t AIndex)
{
    // Placed is left out on purpose: these are different images, so where each is drawn matters.
    // Two of equal size at different places are marked wherever their drawn pixels don't coincide.
    return MaskOf(RasterOrNone(Old, AIndex, OldImageDef), RasterOrNone(New, AIndex, NewImageDef));
}

TRgbaPicture DifferencePicture(const TAsYpf& Old, const TAsYpf& New, int32_t AIndex, int32_t AImageDefIndex)
{
    const TImageRaster b = RasterOrNone(New, AIndex, AImageDefIndex);
    const TImageRaster a = Placed(RasterOrNone(Old, AIndex, AImageDefIndex), b);
    const TChangedPixels changed = MaskOf(a, b);
    TRgbaPicture picture;
    if (changed.Mask.empty())
        return picture;
    // The pictures as drawn, for the dimmed background; one that cannot be
    // drawn leaves its pixels blank.
    const auto drawn = [](const TAsYpf& Ypf, int32_t d, int32_t i) {
        try {
            return ImagePicture(Ypf, d, i);
        } catch (const Exception&) {
            return TRgbaPicture{};
        }
    };
    const TRgbaPicture oldPicture = drawn(Old, AIndex, AImageDefIndex), newPicture = drawn(New, AIndex, AImageDefIndex);
    picture.Width = changed.Width;
    picture.Height = changed.Height;
    // The base point is (0, 0) in mask coordinates, so it sits at minus the top-left corner: a
    // Left of -5 puts it in column 5 of the picture.
    picture.BaseX = -changed.Left;
    picture.BaseY = -changed.Top;
    picture.Pixels.assign(changed.Mask.size() * 4, 0);
    // A pixel of a picture at base-point coordinates (x, y) with its
    // placement's top-left at (left, top); null outside or transparent.
    const auto pixelOf = [](const TRgbaPicture& p, int32_t left, int32_t top, int32_t x, int32_t y) -> const uint8_t* {
        if (p.Empty() || x < left || y < top || x >= left + p.Width || y >= top + p.Height)
            return nullptr;
        const uint8_t* px = p.Pixels.data() + (static_cast<size_t>(y - top) * static_cast<size_t>(p.Width) + static_cast<size_t>(x - left)) * 4;
        return px[3] != 0 ? px : nullptr;
    };
    constexpr uint32_t Paper = 0xE0; // the grey everything is washed toward
    // Splits the 0xRRGGBB constant into the red, green, blue order of the picture's bytes.
    const uint8_t mark[3] = {ChangedPixelColour >> 16, (ChangedPixelColour >> 8) & 0xFF, ChangedPixelColour & 0xFF};
    size_t p = 0;
    for (int32_t y = changed.Top; y < changed.Top + changed.Height; ++y)
        for (int32_t x = changed.Left; x < changed.Left + changed.Width; ++x, ++p) {
            uint8_t* out = picture.Pixels.data() + p * 4;
            // Opaque throughout, including where neither image draws, so the viewer's background
            // never shows through.
            out[3] = 255;
            if (changed.Mask[p] != 0) {
                std::copy(mark, mark + 3, out);
                continue;
            }
            // The old picture fills in only where the new one draws nothing. It is positioned by
            // a's bounds, which Placed may have shifted, so that it lines up with the mask.
            const uint8_t* px = pixelOf(newPicture, b.StartX, b.StartY, x, y);
            if (px == nullptr)
                px = pixelOf(oldPicture, a.StartX, a.StartY, x, y);
            for (int c = 0; c < 3; ++c) {
                // The pixel is first blended over the paper by its alpha, then mixed as one part
                // colour to two parts paper. Opaque black becomes (0 + 448) / 3 = 149, opaque
                // white 234 and an empty spot 224, so the background stays a pale range well apart
                // from the mark.
                const uint32_t over = px == nullptr ? Paper : (px[c] * px[3] + Paper * (255u - px[3])) / 255u;
                out[c] = static_cast<uint8_t>((over + 2 * Paper) / 3);
            }
        }
    return picture;
}

} // namespace kelvandor
