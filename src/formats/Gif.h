#pragma once
// Animations as animated GIF, for the places that show no WebP: the same
// canvas, frames and times as the WebP export, with what GIF cannot hold
// (partial alpha, more than 255 colours a frame) brought within its reach.

#include "formats/asypf.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvandor {

struct RgbColour {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;

    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// "#RRGGBB", hexadecimal digits of either case; nothing for any other text.
[[nodiscard]] std::optional<RgbColour> ParseRgbColour(std::string_view Text);

struct TGifOptions {
    // A GIF pixel is opaque or transparent. Pixels of partial alpha are
    // blended over Matte when one is given (for a page of a known colour);
    // without one, alpha of 128 or more is opaque and less is transparent.
    std::optional<RgbColour> Matte;
};

// GIF keeps a frame's time in hundredths of a second, and browsers and
// most players show a frame of 0 or 1 hundredth for about 100 ms: a frame
// given fewer hundredths than this does not play at its time.
inline constexpr uint64_t MinPlayedGifDelay = 2;

struct GifAnimation {
    std::vector<uint8_t> Bytes;
    // Played frames that showed more than 255 colours and were reduced.
    size_t QuantisedFrames = 0;
    // Played frames given fewer than MinPlayedGifDelay hundredths, which
    // players commonly stretch to about 100 ms.
    size_t ShortFrames = 0;
};

// Animation AAnimationIndex of definition AIndex as an animated GIF: the
// canvas, played frames and loop rule of EncodeAnimationWebp (looping
// forever through the NETSCAPE2.0 extension, or without it, which plays
// once), one GIF frame per played frame, each the whole canvas, cleared
// before the next so that nothing shows through its transparent pixels. Times go in GIF's hundredths of a second, rounded
// on the running total so that the whole stays exact; a time beyond the
// format's 16 bits is continued by frames that change nothing. Pixels of
// alpha 0 are transparent; partial alpha follows Options. A frame of more
// than 255 colours is reduced to 255 (the 256th index is transparency),
// any other keeps its colours exactly. The errors are EncodeAnimationWebp's,
// with 65535 pixels a side in place of WebP's limit.
[[nodiscard]] GifAnimation EncodeAnimationGif(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex,
                                              const TGifOptions& Options = {});

} // namespace kelvandor
