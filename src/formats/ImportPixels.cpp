/*
 * Turns an edited picture into the pixel bytes of one sprite image, keeping the form the image was
 * stored in. The picture is first narrowed to 5-bit alpha and RGB565, and whether the image can
 * hold it is judged at that precision. Encode then gathers the values to store, which are palette
 * indices, colours or nothing, and passes them to the raw or run-length encoder. Refusals and
 * notes go into lists the caller owns, so one encoder can work through many images and collect the
 * problems of them all.
 */
#include "ImportPixels.h"

#include "archive/Translation.h"
#include "formats/Rgb565.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kelvandor {

namespace {

std::string Hex(const uint8_t* Rgb)
{
    // Seven characters, such as #FF8000, and the terminating zero fill the buffer exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", Rgb[0], Rgb[1], Rgb[2]);
    return text;
}

// Pixels are numbered row by row, so pixel 13 of a picture 5 wide is at (3, 2). Width must not be
// 0, which holds wherever there is a pixel to name.
std::string At(size_t p, int32_t Width)
{
    return "(" + std::to_string(p % static_cast<size_t>(Width)) + ", " + std::to_string(p / static_cast<size_t>(Width)) + ")";
}

} // namespace

bool operator==(const TQuantized& a, const TQuantized& b)
{
    if (a.Width != b.Width || a.Height != b.Height || a.Alpha != b.Alpha)
        return false;
    // A colour under alpha 0 is never seen, so a difference there does not count. Equal Alpha
    // vectors also mean that p is in range for both pictures.
    for (size_t p = 0; p < a.Size(); ++p)
        if (a.Alpha[p] != 0 && a.Colour[p] != b.Colour[p])
            return false;
    return true;
}

TQuantized Quantize(const TRgbaPicture& Picture)
{
    TQuantized q;
    q.Width = Picture.Width;
    q.Height = Picture.Height;
    const size_t n = Picture.Pixels.size() / 4;
    q.Alpha.resize(n);
    q.Colour.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* px = Picture.Pixels.data() + 4 * p;
        q.Alpha[p] = Narrow5(px[3]);
        q.Colour[p] = QuantizeRgb565(px[0], px[1], px[2]);
    }
    return q;
}

std::optional<YpfEncodedImage> TImageEncoder::Encode(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture,
                                                     const TQuantized& Want, const TQuantized& Own,
                                                     const std::vector<int16_t>& WantIndex, TQuantized& Drawn)
{
    const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
    const bool raw = D.IsRaw(), colours = D.HasPixelData();
    const size_t n = Want.Size();
    // Finds the first pixel in row order that breaks a rule, so a refusal names one place instead
    // of listing them all.
    const auto first = [&](auto&& bad) {
        for (size_t p = 0; p < n; ++p)
            if (bad(p))
                return std::optional<size_t>(p);
        return std::optional<size_t>();
    };
    // Set before any check, so Drawn means something only when a value is returned.
    Drawn = Want;
    if (raw && !colours) {
        // Draws nothing, whatever its size: only its bounds can change.
        if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0; })) {
            Refuse(TrFormat("{}: this raw image has no pixel data and draws nothing, so its picture must stay "
                            "transparent; the pixel at {} is not",
                            Name, At(*p, Want.Width)));
            return std::nullopt;
        }
        // An empty encoding is a success with no bytes to store, unlike nullopt, which means
        // refused.
        return YpfEncodedImage{};
    }
    if (raw) {
        // 31 is full 5-bit alpha. The test uses the narrowed value, while the message shows the
        // 8-bit alpha the user's picture holds.
        if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 31; })) {
            Refuse(TrFormat("{}: a raw image is opaque, but the pixel at {} has alpha {}", Name, At(*p, Want.Width),
                            Picture.Pixels[4 * *p + 3]));
            return std::nullopt;
        }
    }
    if (!colours) {
        // Black is judged after narrowing, so a very dark colour that becomes 0 in RGB565 passes.
        if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0 && Want.Colour[q] != 0; })) {
            Refuse(TrFormat("{}: this image is a shadow, drawn black under its alpha, but the pixel at {} is {}", Name,
                            At(*p, Want.Width), Hex(Picture.Pixels.data() + 4 * *p)));
            return std::nullopt;
        }
    }

    YpfImagePixels pixels{Want.Width, Want.Height, Want.Alpha, {}};
    if (colours && FYpf.Header().HasPalette) {
        // Indices the picture itself gave are taken as they are, with no colour search. The -1 of
        // a hidden pixel becomes 0, since as uint16_t it would turn into 65535.
        if (!WantIndex.empty())
            std::transform(WantIndex.begin(), WantIndex.end(), std::back_inserter(pixels.Values),
                           [](int16_t k) { return static_cast<uint16_t>(std::max<int16_t>(k, 0)); });
        else if (!PaletteIndices(d, i, Name, Picture, Want, Own, pixels.Values))
            return std::nullopt;
        // The chosen entry's colour may differ from the one asked for, as after a move to the
        // nearest, so Drawn takes it from the palette.
        for (size_t p = 0; p < n; ++p)
            if (raw || Want.Alpha[p] != 0)
                Drawn.Colour[p] = FPalette[pixels.Values[p]];
    } else if (colours) {
        pixels.Values = Want.Colour;
    }
    if (raw)
        return EncodeRaw(pixels, FYpf.Header().HasPalette);
    if (!colours)
        std::fill(Drawn.Colour.begin(), Drawn.Colour.end(), uint16_t{0});
    return EncodeRunLength(pixels, FYpf.Header().HasPalette);
}

// A palette index for every pixel that shows (every pixel of a raw
// image): an unchanged colour keeps its index, so duplicate entries
// stay apart; another takes the first entry of its colour, or with
// Nearest the nearest. False, with the problem noted, for a colour the
// palette lacks.
bool TImageEncoder::PaletteIndices(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture,
                                   const TQuantized& Want, const TQuantized& Own, std::vector<uint16_t>& Indices)
{
    const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
    const size_t n = Want.Size();
    // Pixel p is the same place in both pictures only when their sizes agree. Otherwise the list
    // stays empty and every showing pixel is looked up by colour.
    const std::vector<int16_t> ownIndex = Own.Width == Want.Width && Own.Height == Want.Height ? OwnIndices(d, i, Own)
                                                                                               : std::vector<int16_t>{};
    if (!FLookup)
        FLookup.emplace(FPalette);
    Indices.assign(n, 0);
    int64_t moved = 0;
    std::vector<size_t> missing; // the first few pixels whose colour the palette lacks
    int64_t missingCount = 0;
    for (size_t p = 0; p < n; ++p) {
        if (!D.IsRaw() && Want.Alpha[p] == 0)
            continue;
        // If entries 3 and 9 hold the same colour, an unchanged pixel drawn from 9 stays on 9,
        // where a search by colour would give 3.
        int index = !ownIndex.empty() && ownIndex[p] >= 0 && Own.Alpha[p] != 0 && Own.Colour[p] == Want.Colour[p]
                        ? ownIndex[p]
                        : FLookup->Find(Want.Colour[p]);
        if (index < 0) {
            // The count goes on after the list is full, so the message can give the true total.
            // The index left at 0 does no harm, as the function then returns false.
            if (!FNearest) {
                if (missing.size() < ListedInALine)
                    missing.push_back(p);
                ++missingCount;
                continue;
            }
            // The search starts from the picture's 8-bit colour, which is finer than the narrowed
            // one.
            index = FLookup->Nearest(Picture.Pixels.data() + 4 * p);
            ++moved;
        }
        Indices[p] = static_cast<uint16_t>(index);
    }
    if (missingCount == 1) {
        Refuse(TrFormat("{}: the colour {} of the pixel at {} is not in the palette", Name,
                        Hex(Picture.Pixels.data() + 4 * missing[0]), At(missing[0], Want.Width)),
               TImportProblemKind::ColourNotInPalette);
        return false;
    }
    if (missingCount > 1) {
        std::string listed;
        for (const size_t p : missing)
            listed += (listed.empty() ? "" : ", ") + TrFormat("{} at {}", Hex(Picture.Pixels.data() + 4 * p), At(p, Want.Width));
        // With 7 missing pixels, five are listed and the dots stand for the other two.
        if (missingCount > static_cast<int64_t>(missing.size()))
            listed = TrFormat("{}, ...", listed);
        Refuse(TrFormat("{}: {} pixels have colours not in the palette ({})", Name, missingCount, listed),
               TImportProblemKind::ColourNotInPalette);
        return false;
    }
    if (moved > 0)
        FNotes.push_back(TrPluralFormat("{}: {} pixel moved to the nearest palette colour",
                                        "{}: {} pixels moved to the nearest palette colour", moved, Name, moved));
    return true;
}

std::vector<int16_t> TImageEncoder::OwnIndices(int32_t d, int32_t i, const TQuantized& Own) const
{
    // Pixels that no span covers, or whose span carries no indices, keep the -1. Own must have the
    // image's own size, because its width turns span positions into offsets: at width 10, a span
    // of 4 at X 3, Y 2 fills 23 to 26.
    std::vector<int16_t> index(Own.Size(), -1);
    FYpf.VisitPixels(d, i, [&](const TAsYpfSpan& s) {
        if (s.Indices == nullptr)
            return;
        for (int32_t k = 0; k < s.Count; ++k)
            index[static_cast<size_t>(s.Y) * static_cast<size_t>(Own.Width) + static_cast<size_t>(s.X + k)] = s.Indices[k];
    });
    return index;
}

bool TImageEncoder::OnSpritePalette(const TIndexedPicture& Picture) const
{
    // A shorter palette can still match, since only the entries it holds are compared.
    if (Picture.Palette.empty() || Picture.Palette.size() > 256)
        return false;
    const auto matches = [&Picture](const TRgb565Palette& Palette) {
        const auto widened = WidenedPalette(Palette);
        for (size_t k = 0; k < Picture.Palette.size(); ++k)
            if (!std::equal(widened[k].begin(), widened[k].end(), Picture.Palette[k].begin()))
                return false;
        return true;
    };
    // One of the two palettes must match in full; entries taken partly from each do not count.
    return matches(FYpf.Header().Palette) || matches(FPalette);
}

std::vector<int16_t> TImageEncoder::ShownIndices(const TIndexedPicture& Picture)
{
    std::vector<int16_t> shown(Picture.Indices.size());
    // An entry whose alpha narrows to 0 counts as transparent even if its 8-bit alpha is slightly
    // above 0. Each index must lie within the picture's palette.
    for (size_t p = 0; p < shown.size(); ++p)
        shown[p] = Narrow5(Picture.Palette[Picture.Indices[p]][3]) == 0 ? int16_t{-1} : int16_t{Picture.Indices[p]};
    return shown;
}

} // namespace kelvandor
