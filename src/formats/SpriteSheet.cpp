// The sprite sheet: packing, the Aseprite-style data, and reading its
// rectangles back.
#include "SpriteSheet.h"

#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/Animation.h"
#include "formats/Export.h"
#include "formats/ExportNames.h"
#include "formats/JsonLimits.h"
#include "formats/Sidecar.h"

#include "Version.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvandor {

namespace {

// stb sorts with qsort, whose order among equal rectangles differs from one
// C library to the next; a stable sort keeps equal sizes in the order
// given, so every build packs a sprite alike.
void StableSort(void* Base, size_t Count, size_t Size, int (*Compare)(const void*, const void*));

} // namespace

} // namespace kelvandor

#define STBRP_STATIC
#define STBRP_SORT kelvandor::StableSort
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

namespace kelvandor {

namespace {

constexpr int64_t MaxSheetSide = (int64_t{1} << 16) + SheetGap;

void StableSort(void* Base, size_t Count, size_t Size, int (*Compare)(const void*, const void*))
{
    // Only ever called on stb's own rectangles.
    (void)Size;
    auto* rects = static_cast<stbrp_rect*>(Base);
    std::stable_sort(rects, rects + Count, [Compare](const stbrp_rect& a, const stbrp_rect& b) { return Compare(&a, &b) < 0; });
}

} // namespace

TSheetPacking PackSheet(std::span<const std::pair<int32_t, int32_t>> Sizes)
{
    TSheetPacking packing;
    if (Sizes.empty())
        return packing;
    // Each rectangle takes its gap to the right and below; the atlas is cut
    // back to the last picture afterwards.
    int64_t area = 0, widest = 0, heights = 0;
    for (const auto& [w, h] : Sizes) {
        if (w <= 0 || h <= 0)
            throw EArgumentOutOfRange();
        area += (int64_t{w} + SheetGap) * (int64_t{h} + SheetGap);
        widest = std::max<int64_t>(widest, int64_t{w} + SheetGap);
        heights += int64_t{h} + SheetGap;
        // The packer keeps a node per column of the strip: a side past what
        // any sprite's 16-bit bounds give is refused before they are made.
        if (area > 2 * MaxPicturePixels || widest > MaxSheetSide)
            throw EPictureTooLarge();
    }
    // About square, never narrower than the widest picture. A skyline
    // packer on a strip that wide never climbs past the summed heights.
    const int64_t side = std::max<int64_t>(widest, static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(area)))));
    std::vector<stbrp_node> nodes(static_cast<size_t>(side));
    stbrp_context context;
    stbrp_init_target(&context, static_cast<int>(side), static_cast<int>(heights), nodes.data(), static_cast<int>(side));
    std::vector<stbrp_rect> rects(Sizes.size());
    for (size_t k = 0; k < Sizes.size(); ++k) {
        rects[k].id = static_cast<int>(k);
        rects[k].w = Sizes[k].first + SheetGap;
        rects[k].h = Sizes[k].second + SheetGap;
    }
    if (!stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size())))
        throw EPictureTooLarge();
    int64_t right = 0, bottom = 0;
    packing.Places.resize(Sizes.size());
    for (const stbrp_rect& r : rects) {
        const auto k = static_cast<size_t>(r.id);
        packing.Places[k] = {r.x, r.y, Sizes[k].first, Sizes[k].second};
        right = std::max<int64_t>(right, int64_t{r.x} + Sizes[k].first);
        bottom = std::max<int64_t>(bottom, int64_t{r.y} + Sizes[k].second);
    }
    if (right * bottom > MaxPicturePixels)
        throw EPictureTooLarge();
    packing.Width = static_cast<int32_t>(right);
    packing.Height = static_cast<int32_t>(bottom);
    return packing;
}

// How the sheet data reads:
// - frames: every picture once, in definition and image order, then every
//   played frame of every animation. A frame's filename is its index,
//   which is where Phaser's Aseprite loader looks a tag's frames up (what
//   Aseprite writes with --filename-format "{frame}").
// - An image's frame is untrimmed, at its own size, 100 ms like a frame
//   Aseprite makes. An animation's frame is trimmed from the animation's
//   canvas (AnimationCanvas), so a player that honours spriteSourceSize
//   keeps every frame's base point on the same spot; frames that show the
//   same image share its rectangle, as Aseprite's merged duplicates do,
//   and one whose image has no picture shows a 1 x 1 transparent cell.
// - meta.frameTags names them: "def<D>_img<I>" over an image's one frame,
//   "def<D>_anim<A>" over an animation's frames; an animation without
//   frames has no tag.
// - The base point travels as Aseprite's slices carry pivots: one slice,
//   "base", with a key for every frame whose bounds are the frame's place
//   in its source (spriteSourceSize) and whose pivot is the base point
//   relative to them; it may lie outside the bounds, as a base point may.
//   Loaders that know no slices pass over meta.slices.
TSpriteSheet MakeSpriteSheet(const TAsYpf& Ypf, const TSheetPictures& Pictures)
{
    using Json = nlohmann::ordered_json;
    const auto picture = [&](size_t d, size_t i) -> const TRgbaPicture* {
        if (d >= Pictures.size() || i >= Pictures[d].size() || !Pictures[d][i] || Pictures[d][i]->Empty())
            return nullptr;
        return &*Pictures[d][i];
    };

    // What is packed: each picture, then the blank cell when a frame needs it.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::map<std::pair<size_t, size_t>, size_t> cell; // image -> its place in sizes
    for (size_t d = 0; d < Pictures.size(); ++d)
        for (size_t i = 0; i < Pictures[d].size(); ++i)
            if (const TRgbaPicture* p = picture(d, i)) {
                cell[{d, i}] = sizes.size();
                sizes.emplace_back(p->Width, p->Height);
            }
    std::optional<size_t> blank;
    for (int32_t d = 0; d < Ypf.Count() && !blank; ++d)
        for (const TAsYpfAnimationDef& animation : Ypf.GetDefinition(d).AnimationDefs)
            for (size_t f = 0; f < PlayedFrameCount(animation) && !blank; ++f)
                if (!picture(static_cast<size_t>(d), animation.Frames[f].ImageDefIndex)) {
                    blank = sizes.size();
                    sizes.emplace_back(1, 1);
                }
    const TSheetPacking packing = PackSheet(sizes);

    TSpriteSheet sheet;
    sheet.Atlas.Width = packing.Width;
    sheet.Atlas.Height = packing.Height;
    sheet.Atlas.Pixels.assign(static_cast<size_t>(packing.Width) * static_cast<size_t>(packing.Height) * 4, 0);
    for (const auto& [image, k] : cell)
        CopyInto(sheet.Atlas, packing.Places[k].X, packing.Places[k].Y, TRgbaView(*picture(image.first, image.second)));

    Json frames = Json::array(), tags = Json::array(), keys = Json::array();
    const auto rect = [](int64_t x, int64_t y, int64_t w, int64_t h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; };
    // Source is the frame's own canvas: Placed at (X, Y) in it, with the
    // base point at Base inside the picture.
    const auto frame = [&](size_t k, int64_t sourceW, int64_t sourceH, int64_t x, int64_t y, int64_t baseX, int64_t baseY,
                           uint32_t duration) {
        const TSheetRect& at = packing.Places[k];
        const size_t index = frames.size();
        const bool trimmed = x != 0 || y != 0 || at.Width != sourceW || at.Height != sourceH;
        frames.push_back({{"filename", std::to_string(index)},
                          {"frame", rect(at.X, at.Y, at.Width, at.Height)},
                          {"rotated", false},
                          {"trimmed", trimmed},
                          {"spriteSourceSize", rect(x, y, at.Width, at.Height)},
                          {"sourceSize", {{"w", sourceW}, {"h", sourceH}}},
                          {"duration", duration}});
        keys.push_back({{"frame", index}, {"bounds", rect(x, y, at.Width, at.Height)}, {"pivot", {{"x", baseX}, {"y", baseY}}}});
        return index;
    };
    const auto tag = [&](const std::string& name, size_t from, size_t to) {
        tags.push_back({{"name", name}, {"from", from}, {"to", to}, {"direction", "forward"}});
    };

    for (const auto& [image, k] : cell) {
        const TRgbaPicture& p = *picture(image.first, image.second);
        const size_t index = frame(k, p.Width, p.Height, 0, 0, p.BaseX, p.BaseY, 100);
        tag(ImageStem(static_cast<int32_t>(image.first), static_cast<int32_t>(image.second)), index, index);
    }
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const std::vector<TAsYpfAnimationDef>& animations = Ypf.GetDefinition(d).AnimationDefs;
        for (size_t a = 0; a < animations.size(); ++a) {
            const size_t played = PlayedFrameCount(animations[a]);
            if (played == 0)
                continue;
            const TAnimationCanvas canvas = AnimationCanvas(Ypf, d, static_cast<int32_t>(a));
            const size_t first = frames.size();
            for (size_t f = 0; f < played; ++f) {
                const TAsYpfAnimationFrameDef& shown = animations[a].Frames[f];
                if (const TRgbaPicture* p = picture(static_cast<size_t>(d), shown.ImageDefIndex))
                    frame(cell.at({static_cast<size_t>(d), shown.ImageDefIndex}), canvas.Width, canvas.Height,
                          int64_t{canvas.BaseX} - p->BaseX, int64_t{canvas.BaseY} - p->BaseY, p->BaseX, p->BaseY, shown.Time);
                else
                    frame(*blank, canvas.Width, canvas.Height, 0, 0, canvas.BaseX, canvas.BaseY, shown.Time);
            }
            tag(AnimationStem(d, static_cast<int32_t>(a)), first, frames.size() - 1);
        }
    }

    Json meta = {{"app", "kelvandor"},
                 {"version", KELVANDOR_VERSION},
                 {"image", SheetImageFileName},
                 {"format", "RGBA8888"},
                 {"size", {{"w", packing.Width}, {"h", packing.Height}}},
                 {"scale", "1"},
                 {"frameTags", std::move(tags)},
                 {"slices", Json::array({{{"name", "base"}, {"color", "#0000ffff"}, {"keys", std::move(keys)}}})}};
    sheet.Json = Json{{"frames", std::move(frames)}, {"meta", std::move(meta)}}.dump(1) + "\n";
    return sheet;
}

namespace {

using Json = nlohmann::json;

// A whole number from the file, or nothing: floats, strings and values
// beyond 64 bits are no coordinate.
std::optional<int64_t> WholeNumber(const Json& Object, const char* Key)
{
    if (!Object.is_object())
        return std::nullopt;
    const auto at = Object.find(Key);
    if (at == Object.end())
        return std::nullopt;
    if (at->is_number_unsigned())
        return at->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(at->get<int64_t>()) : std::nullopt;
    if (at->is_number_integer())
        return at->get<int64_t>();
    return std::nullopt;
}

// An edited sheet's data may be laid out afresh but not grow without
// bound: a frame takes a few hundred bytes as written.
constexpr size_t MaxSheetBytesPerImage = 4096;

} // namespace

TSheetRects ReadSheetRects(const std::vector<uint8_t>& Text, const std::vector<std::vector<bool>>& Wanted,
                           int64_t AtlasWidth, int64_t AtlasHeight, std::vector<std::string>& Problems)
{
    TSheetRects rects;
    const std::string name = SheetDataFileName;
    const auto problem = [&](const std::string& text) { Problems.push_back(name + ": " + text); };
    size_t images = 0;
    for (const std::vector<bool>& definition : Wanted)
        images += static_cast<size_t>(std::count(definition.begin(), definition.end(), true));
    const size_t limit = (size_t{1} << 20) + MaxSheetBytesPerImage * 4 * (images + 1);
    if (Text.size() > limit) {
        problem(TrFormat("{} bytes, more than the data of this sprite's sheet can need (at most {})", Text.size(), limit));
        return rects;
    }
    Json data;
    if (std::string error; !ParseLimitedJson(Text, data, error)) {
        problem(error);
        return rects;
    }
    const Json* frames = data.is_object() && data.contains("frames") && data["frames"].is_array() ? &data["frames"] : nullptr;
    const Json* meta = data.is_object() && data.contains("meta") ? &data["meta"] : nullptr;
    const Json* tags = meta != nullptr && meta->is_object() && meta->contains("frameTags") && (*meta)["frameTags"].is_array()
                           ? &(*meta)["frameTags"]
                           : nullptr;
    if (frames == nullptr || tags == nullptr) {
        problem(Tr("not the sheet data export writes: it needs a \"frames\" array and \"meta\" with a \"frameTags\" array"));
        return rects;
    }
    // A name given twice leaves unknown which of its frames is meant.
    std::map<std::string, const Json*> byName;
    std::set<std::string> twice;
    for (const Json& tag : *tags)
        if (tag.is_object() && tag.contains("name") && tag["name"].is_string())
            if (const std::string tagName = tag["name"].get<std::string>();
                !byName.emplace(tagName, &tag).second && twice.insert(tagName).second)
                problem(TrFormat("the frame tag {} appears twice", NameInMessage(FromUtf8(CutForMessage(tagName)))));

    for (size_t d = 0; d < Wanted.size(); ++d)
        for (size_t i = 0; i < Wanted[d].size(); ++i) {
            if (!Wanted[d][i])
                continue;
            const std::string tagName = ImageStem(static_cast<int32_t>(d), static_cast<int32_t>(i));
            const auto tag = byName.find(tagName);
            if (tag == byName.end()) {
                problem(TrFormat("the frame tag {} of definition {}, image {} is missing", tagName, d, i));
                continue;
            }
            if (twice.contains(tagName))
                continue;
            const std::optional<int64_t> from = WholeNumber(*tag->second, "from");
            if (!from || *from < 0 || static_cast<uint64_t>(*from) >= frames->size()) {
                problem(TrFormat("the frame tag {} does not name one of the {} frames", tagName, frames->size()));
                continue;
            }
            // An image is one frame; a tag over several would leave all
            // but its first unread.
            if (const std::optional<int64_t> to = WholeNumber(*tag->second, "to"); to && *to != *from) {
                problem(TrFormat("the frame tag {} spans frames {} to {}; an image's tag names one frame", tagName, *from, *to));
                continue;
            }
            const Json& entry = (*frames)[static_cast<size_t>(*from)];
            const Json* box = entry.is_object() && entry.contains("frame") ? &entry["frame"] : nullptr;
            const std::optional<int64_t> x = box ? WholeNumber(*box, "x") : std::nullopt, y = box ? WholeNumber(*box, "y") : std::nullopt,
                                         w = box ? WholeNumber(*box, "w") : std::nullopt, h = box ? WholeNumber(*box, "h") : std::nullopt;
            if (!x || !y || !w || !h) {
                problem(TrFormat("frame {} ({}) needs a \"frame\" of whole numbers x, y, w and h", *from, tagName));
                continue;
            }
            // Each value is weighed alone before any sum, so none can wrap.
            if (*x < 0 || *y < 0 || *w <= 0 || *h <= 0 || *x > AtlasWidth || *y > AtlasHeight || *w > AtlasWidth - *x ||
                *h > AtlasHeight - *y) {
                problem(TrFormat("frame {} ({}) at {},{} sized {}x{} does not lie inside the {}x{} atlas {}", *from, tagName,
                                 *x, *y, *w, *h, AtlasWidth, AtlasHeight, SheetImageFileName));
                continue;
            }
            rects[{static_cast<int32_t>(d), static_cast<int32_t>(i)}] = {static_cast<int32_t>(*x), static_cast<int32_t>(*y),
                                                                         static_cast<int32_t>(*w), static_cast<int32_t>(*h)};
        }
    return rects;
}

} // namespace kelvandor
