// Reading PNG files: every colour type and depth to 8-bit RGBA with the
// samples as stored (16-bit ones scaled, no gamma applied), palette
// indices checked against the palette, and a file cut after its last row
// still read whole; and the picture encoder's files read back.

#include "archive/Errors.h"
#include "formats/Png.h"

#include "PngChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kelvandor;
using namespace kelvandor::writers;

namespace {

// PNG stores 16-bit samples high byte first, so 0x80DA becomes the bytes 80 DA.
Bytes Be16(std::initializer_list<uint16_t> samples)
{
    Bytes out;
    for (const uint16_t v : samples) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// A 16-bit sample that lies within a third of a step of v x 257, the exact
// 16-bit form of the 8-bit v: scaled, it must come back as v.
uint16_t Near257(uint8_t v, int off)
{
    // The sum is made in int and clamped, so an offset at either end of the range cannot wrap
    // round. `Near257(64, -80)` is 16368, or 0x3FF0: a decoder that just dropped the low byte
    // would give 63, while rounding gives 64. The offsets in the table reach 100 at most, less
    // than half of 257, so the nearest 8-bit value is always v.
    return static_cast<uint16_t>(std::clamp(v * 257 + off, 0, 65535));
}

struct DecodeCase {
    const char* desc;
    // A function, so the file is built inside the running test and not when the cases are
    // registered.
    std::function<Bytes()> png;
    int32_t width;
    int32_t height;
    // Four bytes for each pixel, row after row, whatever colour type the file has.
    Bytes rgba;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.desc; }

class PngDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PngDecode, GivesTheSamplesAsStored)
{
    const DecodeCase& c = GetParam();
    const TRgbaPicture picture = DecodePng(c.png());
    EXPECT_EQ(picture.Width, c.width);
    EXPECT_EQ(picture.Height, c.height);
    EXPECT_EQ(picture.Pixels, c.rgba);
}

// The 1-bit case takes its pixels from the top bit down: 101 gives white, black, white, and the
// other five bits are padding. Grey samples fill all three colour channels, and types without
// alpha come out with 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngDecode,
    ::testing::Values(
        DecodeCase{"8-bit RGBA",
                   [] { return PngFile({PngHeader(2, 1, 8, PngColour::Rgba), PngImageData({{1, 2, 3, 4, 250, 128, 7, 255}}), PngEnd()}); },
                   2, 1, {1, 2, 3, 4, 250, 128, 7, 255}},
        DecodeCase{"16-bit RGBA without gAMA, under partial alpha",
                   [] {
                       return PngFile({PngHeader(2, 1, 16, PngColour::Rgba),
                                       PngImageData({Be16({Near257(128, 90), Near257(64, -80), Near257(200, 0), Near257(100, 40),
                                                           Near257(255, -60), Near257(1, 85), Near257(0, 70), Near257(255, 0)})}),
                                       PngEnd()});
                   },
                   2, 1, {128, 64, 200, 100, 255, 1, 0, 255}},
        DecodeCase{"16-bit RGBA with a gAMA of 1/2.2, which is not applied",
                   [] {
                       // gAMA holds the gamma times 100000 as a four-byte number: 0x0000B18F is
                       // 45455. The expected values are the plain scaled samples, so a decoder
                       // that applied it would fail here.
                       return PngFile({PngHeader(1, 1, 16, PngColour::Rgba), PngChunk("gAMA", {0, 0, 0xB1, 0x8F}),
                                       PngImageData({Be16({Near257(128, 0), Near257(30, 0), Near257(220, 0), Near257(40, 0)})}), PngEnd()});
                   },
                   1, 1, {128, 30, 220, 40}},
        DecodeCase{"16-bit RGB, opaque",
                   [] { return PngFile({PngHeader(1, 1, 16, PngColour::Rgb), PngImageData({Be16({Near257(10, 50), 65535, 0})}), PngEnd()}); },
                   1, 1, {10, 255, 0, 255}},
        DecodeCase{"16-bit grey and alpha",
                   [] {
                       return PngFile({PngHeader(2, 1, 16, PngColour::GreyAlpha),
                                       PngImageData({Be16({Near257(77, -100), Near257(33, 33), Near257(190, 0), 65535})}), PngEnd()});
                   },
                   2, 1, {77, 77, 77, 33, 190, 190, 190, 255}},
        DecodeCase{"1-bit grey",
                   [] { return PngFile({PngHeader(3, 1, 1, PngColour::Grey), PngImageData({{0b10100000}}), PngEnd()}); },
                   3, 1, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        DecodeCase{"4-bit palette with tRNS",
                   [] {
                       // The high half of a byte comes first, so 0x21 0x00 is the indices 2, 1, 0
                       // and one unused half. tRNS covers the first two entries; entry 2 has no
                       // value there and is opaque. The fully transparent pixel keeps its colour
                       // 10, 20, 30.
                       return PngFile({PngHeader(3, 1, 4, PngColour::Palette), PngChunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}),
                                       PngChunk("tRNS", {0, 128}), PngImageData({{0x21, 0x00}}), PngEnd()});
                   },
                   3, 1, {70, 80, 90, 255, 40, 50, 60, 128, 10, 20, 30, 0}},
        DecodeCase{"a file that ends after its last row, without IEND",
                   [] { return PngFile({PngHeader(2, 2, 8, PngColour::Rgba), PngImageData({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}})}); },
                   2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));

struct RefusalCase {
    const char* desc;
    std::function<Bytes()> png;
    // Just the start is compared, so a case can give "PNG: " alone where the rest of the wording
    // does not matter.
    const char* message; // the start of it
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.desc; }

class PngRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PngRefusal, SaysWhy)
{
    // Stays in place when nothing is thrown, so a picture decoded by mistake fails the check with
    // this text.
    std::string message = "(decoded)";
    try {
        (void)DecodePng(GetParam().png());
    } catch (const Exception& e) {
        message = e.what();
    }
    // `rfind` with position 0 can match at the very start alone, which makes this a test for a
    // prefix.
    EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
}

// In the first case six PLTE bytes make two colours, so index 2 is the first one out of range. In
// the last, 8193 x 8192 is 67117056 pixels, and a row of 8193 one-bit pixels takes 1025 bytes.
// That file has data for a single row, so the size has to be refused before missing rows are
// noticed; its message is the one here without the "PNG: " prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngRefusal,
    ::testing::Values(
        RefusalCase{"a palette index past the palette",
                    [] {
                        return PngFile({PngHeader(3, 2, 8, PngColour::Palette), PngChunk("PLTE", {1, 2, 3, 4, 5, 6}),
                                        PngImageData({{0, 1, 0}, {1, 2, 0}}), PngEnd()});
                    },
                    "PNG: the pixel at (1, 1) has palette index 2, but the palette holds 2 colours"},
        RefusalCase{"rows cut short",
                    [] {
                        Bytes png = PngFile({PngHeader(64, 64, 8, PngColour::Rgba), PngZeroImageData(64, 256)});
                        // There is no IEND to absorb the cut, so it goes past the chunk's
                        // four-byte checksum into the image data. This is the counterpart of the
                        // decode case whose file ends after a complete last row.
                        png.resize(png.size() - 20);
                        return png;
                    },
                    "PNG: "},
        RefusalCase{"no PNG at all", [] { return Ascii("not a PNG"); }, "PNG: "},
        RefusalCase{"more pixels than a picture holds",
                    [] { return PngFile({PngHeader(8193, 8192, 1, PngColour::Grey), PngZeroImageData(1, 1025)}); },
                    "画像が大きすぎます"}));

} // namespace
