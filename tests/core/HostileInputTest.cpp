// Files made to hurt: huge counts, images that claim far more than they
// hold, members that point past the file, pictures that claim far more
// pixels than their bytes. Each fails with its message or
// draws only what exists, and a recording allocator shows that no single
// allocation outgrows the file by more than a fixed bound.

#include "archive/Errors.h"
#include "archive/asdat.h"
#include "formats/Compose.h"
#include "formats/Import.h"
#include "formats/asypf.h"
#include "formats/astbl.h"

#include "PngChunks.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cstdlib>
#include <new>

namespace {

// The largest single allocation made while recording is on.
std::atomic<bool> g_Recording{false};
std::atomic<size_t> g_Largest{0};

void Note(size_t size)
{
    if (!g_Recording.load(std::memory_order_relaxed))
        return;
    size_t seen = g_Largest.load(std::memory_order_relaxed);
    while (size > seen && !g_Largest.compare_exchange_weak(seen, size)) {
    }
}

class Recording {
public:
    Recording()
    {
        g_Largest = 0;
        g_Recording = true;
    }
    ~Recording() { g_Recording = false; }
    [[nodiscard]] size_t Largest() const { return g_Largest; }
};

} // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    Note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

// Sprite arrays are sized from 16-bit counts before their entries are read
// (a failed load leaves every array at its count), so they may reach
// 65535 records whatever the file's length: a fixed bound, far below what
// a 32-bit count could ask for.
constexpr size_t SpriteArrayBound = 65535 * sizeof(TAsYpfDefinition);
constexpr size_t SmallConstant = 64 * 1024;

TEST(HostileArchive, ACountOf2To31Minus1FailsAtOnceWithoutAHugeAllocation)
{
    TempDir dir;
    const Bytes file = ByteWriter().I32(INT32_MAX).Zeros(36 * 3).Take();
    WriteFile(dir / "a.dat", file);
    TAsDat dat;
    Recording r;
    EXPECT_EQ(ThrownMessage([&] { dat.LoadFromFile(dir / "a.dat"); }), "ストリームからの読み取りエラー");
    EXPECT_LE(r.Largest(), file.size() + SmallConstant);
    EXPECT_EQ(dat.Count(), 0);
}

TEST(HostileArchive, AMemberPastTheEndFailsItsCopyWithBoundedMemory)
{
    TempDir dir;
    // Member 0 claims 4 GB from offset 100; member 1 starts past the file.
    const Bytes file = DatFromEntries({{100, Ascii("huge")}, {0xFFFFFF00u, Ascii("far")}, {0xFFFFFFFFu, {}}}, Bytes(200, 1));
    WriteFile(dir / "a.dat", file);
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    for (int32_t i = 0; i < 2; ++i) {
        TMemoryStream sink;
        Recording r;
        EXPECT_EQ(ThrownMessage([&] { dat[i].SaveToStream(sink); }), "ストリームからの読み取りエラー") << i;
        EXPECT_LE(r.Largest(), 2 * file.size() + SmallConstant) << i;
        EXPECT_LE(sink.Size(), static_cast<int64_t>(file.size()));
    }
    TAsTbl table;
    Recording r;
    EXPECT_EQ(ThrownMessage([&] { table.LoadFromDat(dat, 0); }), "ストリームからの読み取りエラー");
    EXPECT_LE(r.Largest(), 2 * file.size() + SmallConstant);
}

TEST(HostileTable, AHugeCountFailsWithTheReadError)
{
    const Bytes file = ByteWriter().U16(1).I32(INT32_MAX).Zeros(12).Take();
    TAsTbl table;
    TMemoryStream s(file);
    Recording r;
    EXPECT_EQ(ThrownMessage([&] { table.LoadFromStream(s); }), "ストリームからの読み取りエラー");
    EXPECT_LE(r.Largest(), file.size() + SmallConstant);
}

// A short sprite file whose count at one level is 65535.
struct CountCase {
    const char* desc;
    Bytes file;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.desc; }

Bytes ShortSprite(const std::function<void(ByteWriter&)>& definitions)
{
    ByteWriter w;
    w.U16(17).U16(0).U16(0).U32(0).U32(0).I32(0);
    definitions(w);
    return w.Take();
}

class HostileSpriteCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(HostileSpriteCounts, FailWithTheReadErrorAndBoundedMemory)
{
    const Bytes& file = GetParam().file;
    TAsYpf ypf;
    TMemoryStream s(file);
    Recording r;
    EXPECT_EQ(ThrownMessage([&] { ypf.LoadFromStream(s); }), "ストリームからの読み取りエラー");
    EXPECT_LE(r.Largest(), SpriteArrayBound);
    EXPECT_LT(file.size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSpriteCounts,
    ::testing::Values(
        CountCase{"definitions", ShortSprite([](ByteWriter& w) { w.U16(65535); })},
        CountCase{"image definitions", ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(65535); })},
        CountCase{"animations", ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(0).U16(65535); })},
        CountCase{"frames", ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(0).U16(1).I32(0).Zeros(12).U16(65535); })},
        CountCase{"third-section entries", ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(0).U16(0).U16(65535); })},
        CountCase{"third-section items",
                  ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(0).U16(0).U16(1).I32(0).U16(65535); })},
        CountCase{"base points", ShortSprite([](ByteWriter& w) { w.U16(1).I32(0).U16(0).U16(0).U16(0).U16(65535); })}));

// One image definition over an image block of a few bytes.
TAsYpf SpriteWithImage(const YpfImageDef& def, const Bytes& block)
{
    YpfFile f;
    f.Definitions = {YpfDefinition{.ImageDefs = {def}}};
    f.ImageBlock = block;
    TAsYpf ypf;
    TMemoryStream s(YpfBytes(f));
    ypf.LoadFromStream(s);
    return ypf;
}

TEST(HostileSprite, ARunLengthImageOf30000RowsOf2047PixelRunsDrawsOnlyWhatExistsAndIsVisible)
{
    // Every row is one opaque run of 2047 pixels, which would ask for 61
    // million colour values; the block holds five.
    constexpr int32_t Rows = 30000;
    ByteWriter block;
    for (int32_t r = 0; r < Rows; ++r)
        block.I32(2 * r);
    for (int32_t r = 0; r < Rows; ++r)
        block.U8(0xFF).U8(0xFF);
    const auto pixelData = static_cast<int32_t>(block.Length());
    block.U16(0x001F).U16(0).U16(0).U16(0).U16(0);
    YpfImageDef def{.StartY = -3, .StartX = -5, .EndY = Rows - 3, .EndX = 2042, .Flags = 4,
                    .RleTotal = 4 * Rows + 2 * Rows, .OffsetToOffsetsPart = 0, .OffsetToImageData = pixelData,
                    .SizeOfImageData = 10};
    const Bytes bytes = block.Take();
    const TAsYpf ypf = SpriteWithImage(def, bytes);
    Rgb565Bitmap checker(DefaultPictureWidth, DefaultPictureHeight);
    DrawCheckerboard(checker);
    Recording r;
    const Rgb565Bitmap surface = ComposePicture(ypf, DefaultPictureWidth, DefaultPictureHeight, {224, 323}, 0, 0);
    // The surface itself, or the row lengths the file gives: nothing larger.
    EXPECT_LE(r.Largest(), std::max<size_t>(bytes.size(), size_t{DefaultPictureWidth} * DefaultPictureHeight * 2));
    // The five colours that exist land at the start of the first row; every
    // other pixel is the checkerboard.
    for (int32_t y = 0; y < DefaultPictureHeight; ++y)
        for (int32_t x = 0; x < DefaultPictureWidth; ++x) {
            uint16_t expected = checker.Pixel(x, y);
            if (y == 320 && x >= 219 && x < 224)
                expected = x == 219 ? 0x001F : 0;
            ASSERT_EQ(surface.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST(HostileSprite, ARawImageOf32767SquarePixelsDrawsOnlyThePixelsThatExist)
{
    Bytes pixels(64, 0);
    for (size_t i = 0; i < pixels.size(); i += 2)
        pixels[i + 1] = 0xF8; // red
    YpfImageDef def{.StartY = 0, .StartX = 0, .EndY = 32767, .EndX = 32767, .Flags = 12,
                    .OffsetToImageData = 0, .SizeOfImageData = 32767 * 32767 * 2};
    const TAsYpf ypf = SpriteWithImage(def, pixels);
    Rgb565Bitmap surface(64, 64);
    Recording r;
    ypf.Draw(surface, 0, 0, 0, 0);
    EXPECT_LE(r.Largest(), SmallConstant);
    for (int32_t x = 0; x < 32; ++x)
        EXPECT_EQ(surface.Pixel(x, 0), 0xF800) << x;
    for (int32_t x = 32; x < 64; ++x)
        EXPECT_EQ(surface.Pixel(x, 0), 0) << x;
    EXPECT_EQ(surface.Pixel(0, 1), 0);
}


// A picture for an import whose header claims far more pixels than its few
// bytes: refused from its header, before a pixel is decoded.
struct PictureBomb {
    const char* desc;
    uint32_t width;
    uint32_t height;
    uint8_t depth;
    PngColour colour;
    size_t rowBytes;
    const char* refusal; // its start
};

void PrintTo(const PictureBomb& c, std::ostream* os) { *os << c.desc; }

class HostilePicture : public ::testing::TestWithParam<PictureBomb> {};

TEST_P(HostilePicture, IsRefusedBeforeItsPixelsAreDecoded)
{
    const PictureBomb& c = GetParam();
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(0, 0, RandomRuns(6, 4, false, 1))}}};
    f.ImageBlock = block.Data();
    const Bytes sprite = YpfBytes(f);
    std::map<std::string, Bytes> files;
    TAsYpf ypf;
    TMemoryStream stream(sprite);
    ypf.LoadFromStream(stream);
    ASSERT_TRUE(ExportSprite(
        ypf, [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string&, const std::string&) {}));
    files["def0_img0.png"] = PngFile({PngHeader(c.width, c.height, c.depth, c.colour), PngZeroImageData(c.height, c.rowBytes), PngEnd()});
    ASSERT_LT(files["def0_img0.png"].size(), 300u * 1024);
    const auto read = [&files](const std::string& name) { return files.at(name); };
    Recording r;
    const std::optional<std::string> refusal = ThrownMessage([&] { (void)ImportSprite(sprite, read); });
    EXPECT_LE(r.Largest(), 20u * 1024 * 1024);
    ASSERT_TRUE(refusal) << "the picture was imported";
    EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << *refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePicture,
    ::testing::Values(PictureBomb{"8192 x 8192 zeros of 8-bit RGBA", 8192, 8192, 8, PngColour::Rgba, 32768,
                                  "def0_img0.png: 8192 x 8192 pixels from a "},
                      PictureBomb{"65535 x 1024, wider than the bounds reach", 65535, 1024, 1, PngColour::Grey, 8192,
                                  "def0_img0.png: the bounds 0..65535 by 0..1024 leave the 16-bit range"}));

} // namespace
