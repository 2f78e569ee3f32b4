// Loading YPF sprite files: header, records and their byte layout, the image
// block, failures and what a failed load leaves behind.

#include "archive/Errors.h"
#include "archive/asdat.h"
#include "formats/asypf.h"

#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kelvandor {
// Sits in the namespace of the type so that argument-dependent lookup finds it from inside
// GoogleTest; from the unnamed namespace below it would not be found, and a failed comparison
// would print raw bytes.
void PrintTo(const TAsYpfImageDef& d, std::ostream* os)
{
    *os << "{Y " << d.StartY << ".." << d.EndY << " X " << d.StartX << ".." << d.EndX << " Flags " << d.Flags
        << " RLE " << d.SizeOfRLEPart << "/" << d.OffsetToOffsetsPart << "/" << d.OffsetToRLEPart << " Img "
        << d.OffsetToImageData << "/" << d.SizeOfImageData << " U " << d.Unknown1_1 << "," << d.Unknown1_2 << ","
        << d.Unknown1_3 << "," << d.OffsetToUnknown1_4 << "," << d.SizeOfUnknown1_4 << " SO " << d.Size << "/"
        << d.Offset << "}";
}
} // namespace kelvandor

using namespace kelvandor;
using namespace kelvandor::writers;

namespace {

void Load(TAsYpf& ypf, const Bytes& bytes)
{
    TMemoryStream stream(bytes);
    ypf.LoadFromStream(stream);
}

// The message of what Load throws, or nothing when it loads.
std::optional<std::string> LoadError(TAsYpf& ypf, const Bytes& bytes)
{
    return kelvandor::testing::ThrownMessage([&] { Load(ypf, bytes); });
}

const std::string ReadError = "ストリームからの読み取りエラー";
const std::string RangeError = "範囲チェックエラー";
const std::string Unsupported = "未対応のファイルです";

// The 20-byte header of a file without palette or definitions.
ByteWriter Header20(int32_t offsetToImageData, uint32_t paletteFlags = 0)
{
    ByteWriter w;
    // Version 17, width, height, a 32-bit field, the palette flags, the image block offset and the
    // definition count: 2 + 2 + 2 + 4 + 4 + 4 + 2 = 20 bytes. With no palette and no definitions,
    // offset 20 is therefore the end of the file.
    w.U16(17).U16(640).U16(480).U32(0xFFFFFFFE).U32(paletteFlags).I32(offsetToImageData).U16(0);
    return w;
}

// A file with something in every kind of record and a palette.
YpfFile RichFile()
{
    YpfFile f;
    f.Width = 100;
    f.Height = 200;
    f.Field_000C = 7;
    f.PaletteFlags = 1;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    YpfDefinition a;
    a.Size = 4;
    a.Offset = 8;
    // Flags 5 and 12 between them cover the optional parts: bit 0 the Unknown1 fields, bit 2 the
    // pixel data, bit 3 a raw image without run-length fields. The offsets need not make sense, as
    // loading does not check them against the block: bytes 9 to 18 lie beyond its 6, and the file
    // still loads.
    a.ImageDefs = {{.StartY = -3, .StartX = -4, .EndY = 5, .EndX = 6, .Flags = 5, .RleTotal = 40, .OffsetToOffsetsPart = 2,
                    .OffsetToImageData = 9, .SizeOfImageData = 10, .Unknown1_1 = -2, .Unknown1_2 = 300, .Unknown1_3 = -300,
                    .OffsetToUnknown1_4 = 11, .SizeOfUnknown1_4 = 12, .Size = 1, .Offset = 2},
                   {.EndY = 1, .EndX = 1, .Flags = 12, .OffsetToImageData = 0, .SizeOfImageData = 1}};
    a.Animations = {{.Size = 2, .Offset = 3, .Unknown1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                     .Frames = {{.ImageDefIndex = 1, .Time = 100}, {.ImageDefIndex = 0, .Time = 250, .Size = 5, .Offset = 6}}},
                    {}};
    a.Section3 = {{.Size = 1, .Offset = 1, .Items = {{.Unknown1 = 3, .ScaleX = 4, .ScaleY = 5, .ImageDefIndex = 6, .Unknown5 = -7}}}};
    a.BasePoints = {{.Index = 0xFFFF, .X = 0xFFFF, .Y = 3}};
    YpfDefinition b;
    // A negative size, like 0, means that no Offset is stored; it comes back as -1. The third
    // definition below is empty throughout, which leaves 12 bytes: its size and four counts of
    // zero.
    b.Size = -1;
    b.ImageDefs = {{.StartY = 1, .EndY = 2, .EndX = 3, .Flags = 0, .RleTotal = 8, .OffsetToOffsetsPart = 0}};
    f.Definitions = {a, b, YpfDefinition{}};
    f.ImageBlock = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    return f;
}

// --- Header ---------------------------------------------------------------

struct HeaderCase {
    const char* desc;
    Bytes file;
    std::optional<std::string> error;
    bool hasPalette = false;
    int64_t blockSize = 0;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.desc; }

class YpfHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(YpfHeader, LoadsOrFails)
{
    const HeaderCase& c = GetParam();
    TAsYpf ypf;
    EXPECT_EQ(LoadError(ypf, c.file), c.error);
    if (c.error)
        return;
    EXPECT_EQ(ypf.Count(), 0);
    EXPECT_EQ(ypf.Header().HasPalette, c.hasPalette);
    EXPECT_EQ(ypf.ImageBlockSize(), c.blockSize);
    EXPECT_EQ(ypf.Header().Width, 640);
    EXPECT_EQ(ypf.Header().Height, 480);
    EXPECT_EQ(ypf.Header().Field_000C, -2); // 32 bits kept in the signed field
}

Bytes WithPalette()
{
    ByteWriter w;
    // The palette starts at 2 + 2 + 2 + 4 + 4 = 14 and takes 512 bytes, which moves the offset
    // field to 526 and the end of the count to 532. The stored offset 532 then leaves the three
    // bytes of 9 as the block.
    w.U16(17).U16(640).U16(480).U32(0xFFFFFFFE).U32(1).Zeros(512).I32(532).U16(0).Raw({9, 9, 9});
    return w.Take();
}

// The offsets probe both ends of a 20-byte file: 20 is the end itself and gives an empty block, 21
// lies past it and is a range error, -1 lies before the start and is a read error. Version 273 is
// 0x0111, whose low byte is the accepted 17, so a loader comparing one byte would let it through.
// The two-byte file shows that the version is judged before anything further is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, YpfHeader,
    ::testing::Values(
        HeaderCase{"20 bytes, image block at 20: empty block", Header20(20).Take(), {}, false, 0},
        HeaderCase{"image block at 16 takes the last 4 bytes", Header20(16).Take(), {}, false, 4},
        HeaderCase{"image block at 21 begins after the end", Header20(21).Take(), RangeError},
        HeaderCase{"image block before the start of the stream", Header20(-1).Take(), ReadError},
        HeaderCase{"image block at 0 takes the whole file", Header20(0).Take(), {}, false, 20},
        HeaderCase{"flag word 1: palette at 14, offset at 526", WithPalette(), {}, true, 3},
        HeaderCase{"every flag bit but bit 0: no palette", Header20(20, 0xFFFFFFFE).Take(), {}, false, 0},
        HeaderCase{"version 273", ByteWriter().Raw({0x11, 0x01}).Zeros(18).Take(), Unsupported},
        HeaderCase{"version 16", ByteWriter().Raw({0x10, 0x00}).Zeros(18).Take(), Unsupported},
        HeaderCase{"empty file", {}, ReadError},
        HeaderCase{"one byte", {0x11}, ReadError},
        HeaderCase{"a wrong version in a short file is still a wrong version", {0x12, 0x00}, Unsupported}));

TEST(YpfLoad, PaletteEntriesAreLittleEndianPairs)
{
    ByteWriter w;
    w.U16(17).U16(0).U16(0).U32(0).U32(1);
    // Entry i has low byte i and high byte 255 - i, so entry 1 is stored as 0x01, 0xFE and reads
    // as 0xFE01. Swapped bytes would give 0x01FE.
    for (int i = 0; i < 256; ++i)
        w.U8(static_cast<uint8_t>(i)).U8(static_cast<uint8_t>(255 - i));
    w.I32(532).U16(0);
    TAsYpf ypf;
    Load(ypf, w.Take());
    EXPECT_EQ(ypf.Header().Palette[0], 0xFF00);
    EXPECT_EQ(ypf.Header().Palette[1], 0xFE01);
    EXPECT_EQ(ypf.Header().Palette[255], 0x00FF);
}

TEST(YpfLoad, AWrongVersionLeavesALoadedObjectAsItWas)
{
    TAsYpf ypf;
    Load(ypf, YpfBytes(RichFile()));
    const TAsYpfHeader header = ypf.Header();
    const TAsYpfDefinition first = ypf.Definitions(0);
    const int64_t block = ypf.ImageBlockSize();
    for (Bytes bad : {Bytes{0x11, 0x01}, Bytes{0x10, 0x00}}) {
        // Padded to 600 bytes, more than the 532 of a header with palette, so that the error comes
        // from the version and not from a short read.
        bad.resize(600, 0);
        EXPECT_THROW(Load(ypf, bad), EUnsupportedFile);
        EXPECT_EQ(ypf.Header(), header);
        ASSERT_EQ(ypf.Count(), 3);
        EXPECT_EQ(ypf.Definitions(0), first);
        EXPECT_EQ(ypf.ImageBlockSize(), block);
    }
}

// --- Records --------------------------------------------------------------

struct ImageDefCase {
    const char* desc;
    YpfImageDef stored;
    // Bounds, flags and size take 8 + 4 + 4 = 16 bytes. Without bit 3 there are 8 more for the
    // run-length fields, with bit 2 another 8 for the pixel data, with bit 0 another 13 for the
    // Unknown1 fields, and with a size above 0 another 4 for Offset. Flags 5 with size 3 make 16 +
    // 8 + 8 + 13 + 4 = 49.
    size_t bytes;
    // The loader turns the stored total into two values: SizeOfRLEPart is the total less 4 bytes
    // per row, OffsetToRLEPart the table offset plus the same amount. For rows 10 to 14, total 100
    // and offset 40, that is 100 - 16 = 84 and 40 + 16 = 56. Rows 14 to 10 count as -4 and give
    // 116 and 24.
    TAsYpfImageDef loaded;
};
void PrintTo(const ImageDefCase& c, std::ostream* os) { *os << c.desc; }

class YpfImageDefLayout : public ::testing::TestWithParam<ImageDefCase> {};

// The image definition under test is followed by a second one and by a base
// point; both come back unchanged only if the first took exactly its bytes.
TEST_P(YpfImageDefLayout, TakesItsBytesAndFillsItsFields)
{
    const ImageDefCase& c = GetParam();
    ByteWriter measured;
    PutImageDef(measured, c.stored);
    ASSERT_EQ(measured.Length(), c.bytes) << "the fixture does not have the layout it claims";

    const YpfImageDef sentinel{.StartY = 0x1234, .StartX = -0x1234, .EndY = 0x2345, .EndX = 0x3456, .Flags = 8, .Size = 77, .Offset = 88};
    YpfFile f;
    f.Definitions = {{.ImageDefs = {c.stored, sentinel}, .BasePoints = {{.Index = 1, .X = 2, .Y = 3}}}};
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    const TAsYpfDefinition& d = ypf.Definitions(0);
    ASSERT_EQ(d.ImageDefs.size(), 2u);
    EXPECT_EQ(d.ImageDefs[0], c.loaded);
    EXPECT_EQ(d.ImageDefs[1], (TAsYpfImageDef{.StartY = 0x1234, .StartX = -0x1234, .EndY = 0x2345, .EndX = 0x3456, .Flags = 8,
                                              .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1,
                                              .Size = 77, .Offset = 88}));
    ASSERT_EQ(d.BasePointDefs.size(), 1u);
    EXPECT_EQ(d.BasePointDefs[0].Y, 3);
}

// What the flags leave out is not stored, whatever the writer was given: flags 13 drops both
// values of 99, and a missing Offset or OffsetToImageData reads as -1. In the wrapping case
// INT32_MIN - 4 becomes INT32_MAX - 3 and INT32_MAX + 4 becomes INT32_MIN + 3; plain signed
// arithmetic would overflow there, which C++ leaves undefined.
INSTANTIATE_TEST_SUITE_P(
    Cases, YpfImageDefLayout,
    ::testing::Values(
        ImageDefCase{"flags 8, size 0: 16 bytes", {.Flags = 8, .Size = 0}, 16,
                     {.Flags = 8, .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Offset = -1}},
        ImageDefCase{"flags 5 (4 + 1), size 3: 49 bytes",
                     {.StartY = 1, .StartX = 2, .EndY = 3, .EndX = 4, .Flags = 5, .RleTotal = 20, .OffsetToOffsetsPart = 6,
                      .OffsetToImageData = 7, .SizeOfImageData = 8, .Unknown1_1 = 9, .Unknown1_2 = 10, .Unknown1_3 = 11,
                      .OffsetToUnknown1_4 = 12, .SizeOfUnknown1_4 = 13, .Size = 3, .Offset = 14},
                     49,
                     {.StartY = 1, .StartX = 2, .EndY = 3, .EndX = 4, .Flags = 5, .SizeOfRLEPart = 12, .OffsetToOffsetsPart = 6,
                      .OffsetToRLEPart = 14, .OffsetToImageData = 7, .SizeOfImageData = 8, .Unknown1_1 = 9, .Unknown1_2 = 10,
                      .Unknown1_3 = 11, .OffsetToUnknown1_4 = 12, .SizeOfUnknown1_4 = 13, .Size = 3, .Offset = 14}},
        ImageDefCase{"flags 13 (8 + 4 + 1), size 3: 41 bytes",
                     {.Flags = 13, .RleTotal = 99, .OffsetToOffsetsPart = 99, .OffsetToImageData = 7, .SizeOfImageData = 8,
                      .Unknown1_1 = 1, .OffsetToUnknown1_4 = 2, .SizeOfUnknown1_4 = 3, .Size = 3, .Offset = 4},
                     41,
                     {.Flags = 13, .OffsetToImageData = 7, .SizeOfImageData = 8, .Unknown1_1 = 1, .OffsetToUnknown1_4 = 2,
                      .SizeOfUnknown1_4 = 3, .Size = 3, .Offset = 4}},
        ImageDefCase{"flags 0, rows 10 to 14: SizeOfRLEPart 84, OffsetToRLEPart 56",
                     {.StartY = 10, .EndY = 14, .Flags = 0, .RleTotal = 100, .OffsetToOffsetsPart = 40}, 24,
                     {.StartY = 10, .EndY = 14, .SizeOfRLEPart = 84, .OffsetToOffsetsPart = 40, .OffsetToRLEPart = 56,
                      .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Offset = -1}},
        ImageDefCase{"rows 14 to 10: a negative count enters unchanged",
                     {.StartY = 14, .EndY = 10, .Flags = 0, .RleTotal = 100, .OffsetToOffsetsPart = 40}, 24,
                     {.StartY = 14, .EndY = 10, .SizeOfRLEPart = 116, .OffsetToOffsetsPart = 40, .OffsetToRLEPart = 24,
                      .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Offset = -1}},
        ImageDefCase{"derived fields wrap modulo 2^32",
                     {.StartY = 0, .EndY = 1, .Flags = 0, .RleTotal = INT32_MIN, .OffsetToOffsetsPart = INT32_MAX}, 24,
                     {.EndY = 1, .SizeOfRLEPart = INT32_MAX - 3, .OffsetToOffsetsPart = INT32_MAX, .OffsetToRLEPart = INT32_MIN + 3,
                      .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Offset = -1}},
        ImageDefCase{"flag bit 1 changes no layout and is kept", {.Flags = 2, .RleTotal = 0, .OffsetToOffsetsPart = 5}, 24,
                     {.Flags = 2, .OffsetToOffsetsPart = 5, .OffsetToRLEPart = 5, .OffsetToImageData = -1,
                      .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Offset = -1}},
        ImageDefCase{"0xFFFF coordinates read as -1, Unknown1_1 0x80 as -128",
                     {.StartY = -1, .StartX = -1, .EndY = -1, .EndX = -1, .Flags = 9, .Unknown1_1 = -128, .Unknown1_2 = -2,
                      .Unknown1_3 = -3},
                     29,
                     {.StartY = -1, .StartX = -1, .EndY = -1, .EndX = -1, .Flags = 9, .OffsetToImageData = -1,
                      .SizeOfImageData = -1, .Unknown1_1 = -128, .Unknown1_2 = -2, .Unknown1_3 = -3, .Offset = -1}},
        ImageDefCase{"size -5 has no offset", {.Flags = 8, .Size = -5}, 16,
                     {.Flags = 8, .OffsetToImageData = -1, .SizeOfImageData = -1, .OffsetToUnknown1_4 = -1, .Size = -5,
                      .Offset = -1}}));

TEST(YpfLoad, AnimationsAre18Or22BytesWithoutFrames)
{
    // Size, twelve unknown bytes and the frame count make 4 + 12 + 2 = 18; Offset adds 4 if the
    // size is above 0. The 9 given here is not written for sizes 0 and -3.
    for (int32_t size : {0, -3, 1}) {
        ByteWriter w;
        PutAnimation(w, {.Size = size, .Offset = 9});
        EXPECT_EQ(w.Length(), size > 0 ? 22u : 18u) << size;
    }
    YpfFile f;
    f.Definitions = {{.Animations = {{.Size = 0, .Unknown1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF}},
                                     {.Size = 1, .Offset = -9,
                                      .Frames = {{.ImageDefIndex = 0xFFFF, .Time = 0xFFFFFFFF},
                                                 {.ImageDefIndex = 2, .Time = 30, .Size = 4, .Offset = 5}}}},
                      .BasePoints = {{.Index = 7}}}};
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    const auto& a = ypf.Definitions(0).AnimationDefs;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], (TAsYpfAnimationDef{.Size = 0, .Offset = -1, .Unknown1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF}}));
    EXPECT_EQ(a[1].Size, 1);
    EXPECT_EQ(a[1].Offset, -9);
    EXPECT_EQ(a[1].Frames, (std::vector<TAsYpfAnimationFrameDef>{{0xFFFF, 0xFFFFFFFF, 0, -1}, {2, 30, 4, 5}}));
    EXPECT_EQ(ypf.Definitions(0).BasePointDefs.at(0).Index, 7);
}

TEST(YpfLoad, Section3ItemsCarryUnknown5OnlyWhenTheirFirstByteIsSet)
{
    ByteWriter w;
    PutSection3Item(w, {.Unknown1 = 0, .Size = 0});
    EXPECT_EQ(w.Length(), 9u);
    YpfFile f;
    f.Definitions = {{.Section3 = {{.Size = 2, .Offset = 3,
                                    .Items = {{.Unknown1 = 2, .ScaleX = 200, .ScaleY = 100, .ImageDefIndex = 0xFFFF, .Unknown5 = -9},
                                              {.Unknown1 = 0, .ScaleX = 1, .ScaleY = 2, .ImageDefIndex = 3, .Unknown5 = 55, .Size = 1, .Offset = 8}}},
                                   {}},
                      .BasePoints = {{.Index = 7}}}};
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    const auto& s = ypf.Definitions(0).Section3Defs;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Size, 2);
    EXPECT_EQ(s[0].Offset, 3);
    // A first byte of 2 loads as true, so the flag is not limited to 1. The second item's 55 was
    // not written because its first byte is 0, and Unknown5 loads as 0.
    EXPECT_EQ(s[0].Items, (std::vector<TAsYpfSection3ItemDef>{{true, 200, 100, 0xFFFF, -9, 0, -1}, {false, 1, 2, 3, 0, 1, 8}}));
    EXPECT_EQ(s[1], (TAsYpfSection3Def{0, -1, {}}));
    EXPECT_EQ(ypf.Definitions(0).BasePointDefs.at(0).Index, 7);
}

TEST(YpfLoad, BasePointsWidenWithoutSignAndIndexKeepsItsBits)
{
    YpfFile f;
    f.Definitions = {{.Size = 5, .Offset = 6, .BasePoints = {{.Index = 0xFFFF, .X = 0xFFFF, .Y = 0xFFFF}, {.Index = 0x8000, .X = 1, .Y = 2, .Size = 3, .Offset = 4}}}};
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    const TAsYpfDefinition& d = ypf.Definitions(0);
    EXPECT_EQ(d.Size, 5);
    EXPECT_EQ(d.Offset, 6);
    // The same 16 bits are read in two ways: 0xFFFF is -1 as an index but 65535 as X or Y, and
    // index 0x8000 becomes -32768.
    EXPECT_EQ(d.BasePointDefs, (std::vector<TAsYpfBasePointDef>{{-1, 65535, 65535, 0, -1}, {-32768, 1, 2, 3, 4}}));
}

TEST(YpfLoad, TheRichFileRoundTrips)
{
    TAsYpf ypf;
    Load(ypf, YpfBytes(RichFile()));
    EXPECT_EQ(ypf.Header().Width, 100);
    EXPECT_EQ(ypf.Header().Height, 200);
    EXPECT_EQ(ypf.Header().Field_000C, 7);
    EXPECT_TRUE(ypf.Header().HasPalette);
    EXPECT_EQ(ypf.Header().Palette[255], 0xFFFF);
    ASSERT_EQ(ypf.Count(), 3);
    EXPECT_EQ(ypf.ImageBlockSize(), 6);
    const TAsYpfDefinition& a = ypf.Definitions(0);
    EXPECT_EQ(a.ImageDefs.size(), 2u);
    EXPECT_EQ(a.ImageDefs[0].Unknown1_3, -300);
    EXPECT_EQ(a.AnimationDefs.size(), 2u);
    EXPECT_EQ(a.AnimationDefs[0].Frames.size(), 2u);
    EXPECT_TRUE(a.AnimationDefs[1].Frames.empty());
    EXPECT_EQ(a.Section3Defs.at(0).Items.at(0).Unknown5, -7);
    EXPECT_EQ(ypf.Definitions(1).Size, -1);
    EXPECT_EQ(ypf.Definitions(1).Offset, -1);
    // Nothing but zeros was stored for this definition, yet Offset is -1: the loader sets it when
    // the size it has read calls for none.
    EXPECT_EQ(ypf.Definitions(2), (TAsYpfDefinition{0, -1, {}, {}, {}, {}}));
    EXPECT_THROW((void)ypf.Definitions(3), EArgumentOutOfRange);
    EXPECT_THROW((void)ypf.Definitions(-1), EArgumentOutOfRange);
}

TEST(YpfLoad, CountsOf65535AreAcceptedWhenTheDataAreThere)
{
    YpfFile f;
    // 65535 is the most a 16-bit count can hold, and a signed reading would make it -1. The last
    // definition also has 65535 images, and its last image carries the 42, so the check reaches
    // the very end of the records.
    f.Definitions.resize(65535);
    f.Definitions.back().ImageDefs.assign(65535, YpfImageDef{.Flags = 8});
    f.Definitions.back().ImageDefs.back().StartX = 42;
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    ASSERT_EQ(ypf.Count(), 65535);
    ASSERT_EQ(ypf.Definitions(65534).ImageDefs.size(), 65535u);
    EXPECT_EQ(ypf.Definitions(65534).ImageDefs.back().StartX, 42);
}

// --- Where the image block comes from ------------------------------------

// A 1x1 raw direct-colour image at block offset 0: drawing it shows the
// block's first two bytes.
uint16_t FirstBlockWord(const TAsYpf& ypf)
{
    Rgb565Bitmap surface(1, 1);
    ypf.Draw(surface, 0, 0, 0, 0);
    return surface.Pixel(0, 0);
}

YpfFile OnePixelFile(Bytes block)
{
    YpfFile f;
    // The definition claims two bytes at block offset 0 whatever block is passed. Tests below use
    // that with an empty block, letting the offset in the header point at other bytes of the
    // stream.
    f.Definitions = {{.ImageDefs = {{.EndY = 1, .EndX = 1, .Flags = 12, .OffsetToImageData = 0, .SizeOfImageData = 2}}}};
    f.ImageBlock = std::move(block);
    return f;
}

TEST(YpfLoad, AStreamPositionedAt100CountsTheImageBlockFrom100)
{
    // The records end at 20 + 12 + 24 = 56, which is the stored offset. Counted from the stream's
    // start, 56 would fall among the filler and the pixel would read 0xABAB; counted from 100 it
    // reaches byte 156, the 0x34.
    const Bytes file = YpfBytes(OnePixelFile({0x34, 0x12, 0xEE}));
    Bytes bytes(100, 0xAB);
    bytes.insert(bytes.end(), file.begin(), file.end());
    TMemoryStream stream(bytes);
    stream.SetPosition(100);
    TAsYpf ypf;
    ypf.LoadFromStream(stream);
    EXPECT_EQ(ypf.ImageBlockSize(), 3);
    EXPECT_EQ(FirstBlockWord(ypf), 0x1234);

    // A negative offset counts back from the start position, into bytes
    // before the file.
    YpfFile back = OnePixelFile({});
    // 100 - 100 = 0, so the block is the entire stream, filler and file: 100 + 56 = 156 bytes, the
    // first two of them 0xAB.
    back.OffsetToImageData = -100;
    const Bytes backFile = YpfBytes(back);
    Bytes before(100, 0xAB);
    before.insert(before.end(), backFile.begin(), backFile.end());
    TMemoryStream s2(before);
    s2.SetPosition(100);
    ypf.LoadFromStream(s2);
    EXPECT_EQ(ypf.ImageBlockSize(), static_cast<int64_t>(before.size()));
    EXPECT_EQ(FirstBlockWord(ypf), 0xABAB);

    // One byte further back is position -1, a read error as in the header cases and not the range
    // error of an offset past the end.
    back.OffsetToImageData = -101;
    const Bytes tooFar = YpfBytes(back);
    Bytes tooFarStream(100, 0xAB);
    tooFarStream.insert(tooFarStream.end(), tooFar.begin(), tooFar.end());
    TMemoryStream s3(tooFarStream);
    s3.SetPosition(100);
    EXPECT_THROW(ypf.LoadFromStream(s3), EReadError);
}

TEST(YpfLoad, TheImageBlockMayBeginInsideTheDefinitions)
{
    // 20 bytes of header and count, then the definition: its Size 0x5678 is
    // read a second time as the block's first word.
    YpfFile f = OnePixelFile({});
    f.Definitions[0].Size = 0x5678;
    // A size above 0 requires Offset in the record, so the definition is 4 bytes longer and the
    // file 60. From byte 20 on, that leaves a block of 40 bytes.
    f.Definitions[0].Offset = 1;
    f.OffsetToImageData = 20;
    TAsYpf ypf;
    const Bytes bytes = YpfBytes(f);
    Load(ypf, bytes);
    EXPECT_EQ(ypf.ImageBlockSize(), static_cast<int64_t>(bytes.size()) - 20);
    EXPECT_EQ(FirstBlockWord(ypf), 0x5678);
}

TEST(YpfLoad, AGapBeforeTheImageBlockIsSkipped)
{
    YpfFile f = OnePixelFile({0xCD, 0xAB});
    // The file size less the 2 block bytes is where the block would otherwise start, 56. Pushed to
    // 66, it must still be 2 bytes long, so the ten bytes in between belong to neither the records
    // nor the block.
    const size_t natural = YpfBytes(f).size() - 2;
    f.OffsetToImageData = static_cast<int32_t>(natural + 10);
    TAsYpf ypf;
    Load(ypf, YpfBytes(f));
    EXPECT_EQ(ypf.ImageBlockSize(), 2);
    EXPECT_EQ(FirstBlockWord(ypf), 0xABCD);
}

TEST(YpfLoad, LoadFromDatAndLoadFromFileReadTheWholeMember)
{
    kelvandor::testing::TempDir dir;
    const Bytes sprite = YpfBytes(OnePixelFile({0x22, 0x11}));
    WriteFile(dir / "a.dat", DatFromMembers({{Ascii("x.bin"), {1, 2, 3}}, {Ascii("s.ypf"), sprite}}));
    WriteFile(dir / "s.ypf", sprite);
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    TAsYpf ypf;
    ypf.LoadFromDat(dat, 1);
    EXPECT_EQ(ypf.FileName(), u"s.ypf");
    EXPECT_EQ(FirstBlockWord(ypf), 0x1122);
    TAsYpf fromFile;
    fromFile.LoadFromFile(dir / "s.ypf");
    EXPECT_EQ(fromFile.ImageBlockSize(), 2);
    EXPECT_EQ(FirstBlockWord(fromFile), 0x1122);
}

// --- Reloading and failed loads -------------------------------------------

TEST(YpfLoad, ReloadingReplacesEverythingButAnUnusedPalette)
{
    YpfFile big = RichFile();
    big.Definitions.resize(10);
    TAsYpf ypf;
    Load(ypf, YpfBytes(big));
    ASSERT_EQ(ypf.Count(), 10);
    ASSERT_TRUE(ypf.Header().HasPalette);

    YpfFile small;
    small.Width = 3;
    small.Definitions.resize(3);
    // Definition 0 had animations, section 3 entries and base points and now has one image, so
    // animations kept from the first load would show below.
    small.Definitions[0].ImageDefs.resize(1);
    Load(ypf, YpfBytes(small));
    EXPECT_EQ(ypf.Count(), 3);
    EXPECT_FALSE(ypf.Header().HasPalette);
    EXPECT_EQ(ypf.Header().Width, 3);
    EXPECT_EQ(ypf.Header().Field_000C, 0);
    EXPECT_EQ(ypf.ImageBlockSize(), 0);
    EXPECT_EQ(ypf.Definitions(0).ImageDefs.size(), 1u);
    EXPECT_TRUE(ypf.Definitions(0).AnimationDefs.empty());
    // The old palette stays, unread, while HasPalette is false.
    EXPECT_EQ(ypf.Header().Palette[2], 2 * 257);
}

// Every prefix of a valid file: a cut before the image block fails with the
// read error; a cut inside the block loads a shorter block. After a failure
// each header field and definition read holds its new value, the rest hold
// their old ones or zeros, and the image block is the old one.
TEST(YpfLoad, EveryCutFileFailsCleanlyAndStaysReadable)
{
    const YpfFile file = RichFile();
    const Bytes full = YpfBytes(file);
    TAsYpf complete;
    Load(complete, full);

    // Where each definition ends in the file.
    std::vector<size_t> defEnds;
    // Header up to the palette, palette, image offset and count: 532 bytes. RichFile sets palette
    // flag 1, without which the 512 would be missing.
    size_t at = 14 + 512 + 4 + 2;
    const size_t countEnd = at;
    for (const YpfDefinition& d : file.Definitions) {
        ByteWriter w;
        PutDefinition(w, d);
        at += w.Length();
        defEnds.push_back(at);
    }
    const size_t blockStart = at;

    // Width, number of definitions and block size all differ from RichFile's, so the checks can
    // tell an old value from a new one: 999 against 100, 5 against 3, 77 against 6.
    YpfFile old;
    old.Width = 999;
    old.Definitions.resize(5);
    old.ImageBlock = Bytes(77, 1);
    const Bytes oldBytes = YpfBytes(old);

    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TAsYpf ypf;
        Load(ypf, oldBytes);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto error = LoadError(ypf, prefix);
        // A cut exactly at blockStart still loads, with an empty block: the offset then equals the
        // end of the stream, which is allowed.
        if (cut >= blockStart) {
            ASSERT_EQ(error, std::nullopt);
            EXPECT_EQ(ypf.ImageBlockSize(), static_cast<int64_t>(cut - blockStart));
            for (int32_t i = 0; i < complete.Count(); ++i)
                EXPECT_EQ(ypf.Definitions(i), complete.Definitions(i));
            continue;
        }
        ASSERT_EQ(error, ReadError);
        EXPECT_EQ(ypf.ImageBlockSize(), 77);
        // Version and width fill bytes 0 to 3, so the new width arrives once 4 bytes are there;
        // with 3 the old 999 stays.
        EXPECT_EQ(ypf.Header().Width, cut >= 4 ? 100 : 999);
        // The count ends at 532. Before that, the 5 old definitions are untouched; from there on
        // the array has its new length of 3, even though the definitions themselves may not have
        // been read.
        if (cut < countEnd) {
            EXPECT_EQ(ypf.Count(), 5);
            continue;
        }
        ASSERT_EQ(ypf.Count(), complete.Count());
        for (int32_t i = 0; i < ypf.Count(); ++i) {
            const TAsYpfDefinition& d = ypf.Definitions(i);
            const size_t begin = i == 0 ? countEnd : defEnds[static_cast<size_t>(i - 1)];
            if (cut >= defEnds[static_cast<size_t>(i)])
                EXPECT_EQ(d, complete.Definitions(i)) << i;
            else if (cut <= begin)
                EXPECT_EQ(d, TAsYpfDefinition{}) << i;
            else {
                // The definition being read: each array is still empty (its
                // count not reached) or has its full count.
                const TAsYpfDefinition& c = complete.Definitions(i);
                // An array gets its length as soon as its count is read and before its elements
                // are, so a length in between would mean that elements were added one at a time.
                const auto emptyOrFull = [](size_t n, size_t full) { return n == 0 || n == full; };
                EXPECT_TRUE(emptyOrFull(d.ImageDefs.size(), c.ImageDefs.size()));
                EXPECT_TRUE(emptyOrFull(d.AnimationDefs.size(), c.AnimationDefs.size()));
                for (size_t k = 0; k < d.AnimationDefs.size(); ++k)
                    EXPECT_TRUE(emptyOrFull(d.AnimationDefs[k].Frames.size(), c.AnimationDefs[k].Frames.size()));
                EXPECT_TRUE(emptyOrFull(d.Section3Defs.size(), c.Section3Defs.size()));
                for (size_t k = 0; k < d.Section3Defs.size(); ++k)
                    EXPECT_TRUE(emptyOrFull(d.Section3Defs[k].Items.size(), c.Section3Defs[k].Items.size()));
                EXPECT_TRUE(emptyOrFull(d.BasePointDefs.size(), c.BasePointDefs.size()));
            }
        }
    }
}

TEST(YpfLoad, ACutInsideAnArrayLeavesItAtItsFullCountWithZerosBeyond)
{
    YpfFile f;
    f.Definitions = {{.BasePoints = {{.Index = 1, .X = 2, .Y = 3}, {.Index = 4, .X = 5, .Y = 6}, {.Index = 7, .X = 8, .Y = 9}}}};
    Bytes bytes = YpfBytes(f);
    // Cut inside the second base point's X.
    const size_t secondX = 20 + 4 + 2 + 2 + 2 + 2 + 10 + 2;
    // The second X starts after 20 bytes of header, 4 of size, 8 for four counts, 10 for the first
    // point and 2 for the second index, which is 44. One byte of it is kept, so the 16-bit read
    // comes up short.
    bytes.resize(secondX + 1);
    TAsYpf ypf;
    EXPECT_EQ(LoadError(ypf, bytes), ReadError);
    ASSERT_EQ(ypf.Count(), 1);
    // The first point is whole, and its size of 0 gave it Offset -1. The second has its index but
    // neither the half-read X nor anything after it; its Offset is 0 and not -1, since its size
    // was not reached. The third holds its initial zeros.
    EXPECT_EQ(ypf.Definitions(0).BasePointDefs,
              (std::vector<TAsYpfBasePointDef>{{1, 2, 3, 0, -1}, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
}

} // namespace
