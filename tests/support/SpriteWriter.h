#pragma once
// A byte-level writer for YPF sprite files: the records as the file lays
// them out, an image block builder, and run-length and raw pixel encoders.
// The tests, the fuzz seeds and the demo generator all write sprites here.

#include "Writers.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kelvandor::writers {

// One image definition as stored. A field is written only when the file
// carries it: RleTotal and OffsetToOffsetsPart with Flags bit 3 clear,
// OffsetToImageData and SizeOfImageData with bit 2, the Unknown1_* fields
// with bit 0, Offset when Size > 0.
struct YpfImageDef {
    int16_t StartY = 0;
    int16_t StartX = 0;
    int16_t EndY = 0;
    int16_t EndX = 0;
    int32_t Flags = 0;
    int32_t RleTotal = 0; // T: row table and run data together, in bytes
    int32_t OffsetToOffsetsPart = 0;
    int32_t OffsetToImageData = 0;
    int32_t SizeOfImageData = 0;
    int8_t Unknown1_1 = 0;
    int16_t Unknown1_2 = 0;
    int16_t Unknown1_3 = 0;
    int32_t OffsetToUnknown1_4 = 0;
    int32_t SizeOfUnknown1_4 = 0;
    int32_t Size = 0;
    int32_t Offset = 0;
};

struct YpfFrame {
    uint16_t ImageDefIndex = 0;
    uint32_t Time = 0;
    int32_t Size = 0;
    int32_t Offset = 0;
};

struct YpfAnimation {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::array<uint8_t, 12> Unknown1{};
    std::vector<YpfFrame> Frames{};
};

struct YpfSection3Item {
    uint8_t Unknown1 = 0; // Unknown5 is written when this is not 0
    uint8_t ScaleX = 0;
    uint8_t ScaleY = 0;
    uint16_t ImageDefIndex = 0;
    int32_t Unknown5 = 0;
    int32_t Size = 0;
    int32_t Offset = 0;
};

struct YpfSection3 {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::vector<YpfSection3Item> Items{};
};

struct YpfBasePoint {
    uint16_t Index = 0;
    uint16_t X = 0;
    uint16_t Y = 0;
    int32_t Size = 0;
    int32_t Offset = 0;
};

struct YpfDefinition {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::vector<YpfImageDef> ImageDefs{};
    std::vector<YpfAnimation> Animations{};
    std::vector<YpfSection3> Section3{};
    std::vector<YpfBasePoint> BasePoints{};
};

struct YpfFile {
    uint16_t Version = 17;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t Field_000C = 0;
    uint32_t PaletteFlags = 0; // bit 0: the palette follows
    std::array<uint16_t, 256> Palette{};
    // Unset: the image block follows the definitions directly. Set beyond
    // the definitions: zeros fill the gap. Set before their end: the block
    // still follows them, so the loaded block begins inside the definitions.
    std::optional<int32_t> OffsetToImageData;
    std::vector<YpfDefinition> Definitions{};
    Bytes ImageBlock;
};

// Where the writer put each image record (per definition) and each frame
// record (per definition, per animation), as file positions.
struct YpfPlaces {
    std::vector<std::vector<int64_t>> ImageDefs;
    std::vector<std::vector<std::vector<int64_t>>> Frames;
};

void PutImageDef(ByteWriter& w, const YpfImageDef& d);
// frames, when given, gets the position of each frame record in w.
void PutAnimation(ByteWriter& w, const YpfAnimation& a, std::vector<int64_t>* frames = nullptr);
void PutSection3Item(ByteWriter& w, const YpfSection3Item& i);
void PutSection3(ByteWriter& w, const YpfSection3& s);
void PutBasePoint(ByteWriter& w, const YpfBasePoint& b);
// places, when given, gets one more definition's records, as positions in w.
void PutDefinition(ByteWriter& w, const YpfDefinition& d, YpfPlaces* places = nullptr);
[[nodiscard]] Bytes YpfBytes(const YpfFile& file, YpfPlaces* places = nullptr);

// --- Pixels -----------------------------------------------------------------

// A run header: alpha (0-31) in bits 7-3 of the first byte, the length's
// top three bits in bits 2-0, its low eight bits in the second byte.
[[nodiscard]] Bytes RunHeader(uint8_t alpha, uint16_t length);

[[nodiscard]] constexpr uint16_t Rgb565(uint8_t r5, uint8_t g6, uint8_t b5)
{
    return static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
}

// A picture to encode: per pixel an alpha (0-31) and a colour value, a
// palette index (0-255) or an RGB565 word.
struct SpritePicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Colour;

    SpritePicture() = default;
    SpritePicture(int32_t width, int32_t height);
    [[nodiscard]] size_t At(int32_t x, int32_t y) const { return static_cast<size_t>(y) * Width + x; }
};

// RGB565 words as an image block holds them: little-endian, one after
// another.
[[nodiscard]] Bytes Words(std::initializer_list<uint16_t> values);

// Runs of one to five pixels, each of one alpha out of an assorted set,
// transparent ones among them; colours are palette indices or any RGB565
// word. The same seed gives the same picture.
[[nodiscard]] SpritePicture RandomRuns(int32_t width, int32_t height, bool palette, uint32_t seed);

// Lays images out in one image block and gives their definitions.
class ImageBlockBuilder {
public:
    // palette: colour values take one byte (a palette index), else two.
    explicit ImageBlockBuilder(bool palette) : FPalette(palette) {}

    // Appends bytes as they are; returns their offset in the block.
    int32_t Append(const Bytes& bytes);

    // Run-length coded: each row a sequence of runs of equal alpha (at most
    // 2047 pixels; a transparent tail is left out), then one colour value
    // per pixel of alpha above 0. Without colours the image has no pixel
    // data (Flags 0) and darkens what lies under it.
    YpfImageDef RunLength(int16_t startX, int16_t startY, const SpritePicture& picture, bool withColours = true);
    // Stored plain (Flags 12): every pixel's colour value, alpha ignored.
    YpfImageDef Raw(int16_t startX, int16_t startY, const SpritePicture& picture);

    [[nodiscard]] const Bytes& Data() const { return FBlock.Data(); }
    [[nodiscard]] Bytes Take() { return FBlock.Take(); }

private:
    void PutColour(ByteWriter& w, uint16_t value) const;

    bool FPalette;
    ByteWriter FBlock;
};

} // namespace kelvandor::writers
