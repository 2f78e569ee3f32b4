#pragma once
// RGB565 colour arithmetic shared by drawing, export and import: widening
// the 5- and 6-bit channels to 8 bits and narrowing them back, the
// sprite's alpha blend, and finding a colour in a 256-entry palette.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace kelvandor {

// 5 and 6-bit channels to 8 bits, the top bits repeated below, so 0 stays
// 0 and the largest value becomes 255.
[[nodiscard]] constexpr uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
[[nodiscard]] constexpr uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// 8-bit channels to the sprite's 5 and 6 bits, rounded to nearest: the
// inverse of Widen5 and Widen6, so a widened value comes back exactly.
[[nodiscard]] constexpr uint8_t Narrow5(uint32_t v) { return static_cast<uint8_t>((v * 31 + 127) / 255); }
[[nodiscard]] constexpr uint8_t Narrow6(uint32_t v) { return static_cast<uint8_t>((v * 63 + 127) / 255); }

// An 8-bit colour rounded to the nearest RGB565 word.
[[nodiscard]] constexpr uint16_t QuantizeRgb565(uint8_t R, uint8_t G, uint8_t B)
{
    return static_cast<uint16_t>((Narrow5(R) << 11) | (Narrow6(G) << 5) | Narrow5(B));
}

// x div 31 for 0 <= x <= 31 x 63, the largest product a channel forms, as
// a multiply and a shift that vector units can do 8 or 16 lanes at a time
// where they multiply 16-bit lanes into their high halves (x86 does).
[[nodiscard]] constexpr uint16_t Div31Wide(uint16_t x)
{
    return static_cast<uint16_t>((uint32_t{x} * 2115u) >> 16);
}

// The same in 16-bit lanes only, for vector units without that multiply
// (WebAssembly's): x = 32q + r is 31q + (q + r), and q + r, at most 92,
// divided by 31 is ((q + r + 1) x 33) >> 10.
[[nodiscard]] constexpr uint16_t Div31Narrow(uint16_t x)
{
    const auto q = static_cast<uint16_t>(x >> 5);
    const auto y = static_cast<uint16_t>(q + (x & 31) + 1);
    return static_cast<uint16_t>(q + ((y * 33) >> 10));
}

[[nodiscard]] constexpr uint16_t Div31(uint16_t x)
{
#if defined(__wasm__)
    return Div31Narrow(x);
#else
    return Div31Wide(x);
#endif
}

// Alpha-blends two RGB565 words at alpha a (0 to 31), weight 31 - a for
// the destination: each channel is (a * s) div 31 + ((31 - a) * d) div 31,
// the two quotients truncated separately.
[[nodiscard]] constexpr uint16_t BlendRgb565Alpha(uint16_t Source, uint16_t Destination, uint16_t a)
{
    const uint16_t b = static_cast<uint16_t>(31 - a);
    const uint16_t r = Div31(static_cast<uint16_t>(a * (Source >> 11))) + Div31(static_cast<uint16_t>(b * (Destination >> 11)));
    const uint16_t g = Div31(static_cast<uint16_t>(a * ((Source >> 5) & 0x3F))) +
                       Div31(static_cast<uint16_t>(b * ((Destination >> 5) & 0x3F)));
    const uint16_t bl = Div31(static_cast<uint16_t>(a * (Source & 0x1F))) + Div31(static_cast<uint16_t>(b * (Destination & 0x1F)));
    return static_cast<uint16_t>((r << 11) | (g << 5) | bl);
}

// The blend of a run: alpha is H >> 3; bits 2-0 of the run header byte H
// are ignored.
[[nodiscard]] constexpr uint16_t BlendRgb565(uint16_t Source, uint16_t Destination, uint8_t H)
{
    return BlendRgb565Alpha(Source, Destination, static_cast<uint16_t>(H >> 3));
}

// Colour values for a palette: the first entry of each RGB565 colour, and
// the entry nearest an 8-bit colour. The palette must outlive the lookup.
class PaletteLookup {
public:
    explicit PaletteLookup(const std::array<uint16_t, 256>& Palette) : FPalette(Palette)
    {
        FFirst.fill(-1);
        for (int k = 255; k >= 0; --k)
            FFirst[FPalette[static_cast<size_t>(k)]] = static_cast<int16_t>(k);
    }

    // The first entry of exactly this colour, or -1.
    [[nodiscard]] int Find(uint16_t Colour) const { return FFirst[Colour]; }

    // The entry nearest an 8-bit colour, by the squared distance of the
    // widened channels; the first of equals.
    [[nodiscard]] int Nearest(const uint8_t* Rgb) const
    {
        const uint32_t key = (uint32_t{Rgb[0]} << 16) | (uint32_t{Rgb[1]} << 8) | Rgb[2];
        if (const auto found = FNearest.find(key); found != FNearest.end())
            return found->second;
        int best = 0;
        int64_t bestDistance = INT64_MAX;
        for (int k = 0; k < 256; ++k) {
            const uint16_t c = FPalette[static_cast<size_t>(k)];
            const int64_t dr = int64_t{Widen5(c >> 11)} - Rgb[0], dg = int64_t{Widen6((c >> 5) & 0x3F)} - Rgb[1],
                          db = int64_t{Widen5(c & 0x1F)} - Rgb[2];
            const int64_t distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        FNearest.emplace(key, best);
        return best;
    }

private:
    const std::array<uint16_t, 256>& FPalette;
    std::array<int16_t, 65536> FFirst{};
    mutable std::map<uint32_t, int> FNearest; // each colour searched once
};

} // namespace kelvandor
