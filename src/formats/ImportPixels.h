#pragma once
// How an import makes an edited picture an image's pixels: the picture at
// the sprite's precision, checked against what the image can hold (a raw
// image is opaque, a shadow black), given palette indices in a palette
// sprite, and encoded as the image was stored.

#include "formats/Import.h"
#include "formats/Palette.h"
#include "formats/Png.h"
#include "formats/YpfEncode.h"
#include "formats/asypf.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor {

// How many pixels or palette entries a line of an import lists before it
// only says there are more.
inline constexpr size_t ListedInALine = 5;

// A picture at the sprite's precision: 5-bit alpha, and an RGB565 colour
// that counts only where the alpha is above 0.
struct TQuantized {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Colour;

    [[nodiscard]] size_t Size() const { return Alpha.size(); }
    friend bool operator==(const TQuantized& a, const TQuantized& b);
};
[[nodiscard]] TQuantized Quantize(const TRgbaPicture& Picture);

// The images of one sprite given new pixels. Problems found are added to
// Problems, what was changed to make a picture fit to Notes.
class TImageEncoder {
public:
    // Palette is the palette the new file has, which may change until the
    // first picture is encoded.
    TImageEncoder(const TAsYpf& Ypf, const TRgb565Palette& Palette, bool Nearest, std::vector<TImportProblem>& Problems,
                  std::vector<std::string>& Notes)
        : FYpf(Ypf), FPalette(Palette), FNearest(Nearest), FProblems(Problems), FNotes(Notes)
    {
    }

    // The new pixel bytes of image i of definition d for a changed picture
    // (Picture as decoded, Want at the sprite's precision, Own the image's
    // own, WantIndex the palette index of each pixel where the picture
    // said it), with Drawn set to what they draw; nothing, with the problem
    // noted, when the image cannot take it. Name is what messages call
    // the picture.
    [[nodiscard]] std::optional<YpfEncodedImage> Encode(int32_t d, int32_t i, const std::string& Name,
                                                        const TRgbaPicture& Picture, const TQuantized& Want,
                                                        const TQuantized& Own, const std::vector<int16_t>& WantIndex,
                                                        TQuantized& Drawn);

    // The palette index each pixel of the image is drawn from; -1 where
    // none is.
    [[nodiscard]] std::vector<int16_t> OwnIndices(int32_t d, int32_t i, const TQuantized& Own) const;
    // Whether an indexed picture's palette is the sprite's, as the export
    // wrote it or as the import's palette file makes it: each entry it
    // holds the sprite's entry of that index, whatever its transparency.
    [[nodiscard]] bool OnSpritePalette(const TIndexedPicture& Picture) const;
    // An indexed picture's indices where its pixels show; -1 where its
    // entry is transparent.
    [[nodiscard]] static std::vector<int16_t> ShownIndices(const TIndexedPicture& Picture);

private:
    bool PaletteIndices(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture, const TQuantized& Want,
                        const TQuantized& Own, std::vector<uint16_t>& Indices);
    void Refuse(std::string Text, TImportProblemKind Kind = TImportProblemKind::Other)
    {
        FProblems.push_back({Kind, std::move(Text)});
    }

    const TAsYpf& FYpf;
    const TRgb565Palette& FPalette;
    std::optional<PaletteLookup> FLookup; // on FPalette, once it is final
    bool FNearest;
    std::vector<TImportProblem>& FProblems;
    std::vector<std::string>& FNotes;
};

} // namespace kelvandor
