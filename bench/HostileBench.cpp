// Hostile input costs what the file holds, not what it claims: each damaged
// load or claimed-huge draw beside an honest one of the same visible size.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/asypf.h"
#include "formats/astbl.h"

#include "SpriteWriter.h"
#include "Writers.h"

#include <benchmark/benchmark.h>

using namespace kelvandor;
using namespace kelvandor::writers;

namespace {

void LoadExpectingFailure(TAsFile& file, const Bytes& bytes)
{
    TMemoryStream s(bytes);
    try {
        file.LoadFromStream(s);
    } catch (const Exception&) {
        return;
    }
    throw std::logic_error("the damaged file loaded");
}

// A sprite whose definition count is 65535 with nothing after it.
void BM_SpriteWith65535DefinitionsClaimed(benchmark::State& state)
{
    const Bytes bytes = ByteWriter().U16(17).U16(0).U16(0).U32(0).U32(0).I32(0).U16(65535).Take();
    for (auto _ : state) {
        TAsYpf ypf;
        LoadExpectingFailure(ypf, bytes);
    }
}
BENCHMARK(BM_SpriteWith65535DefinitionsClaimed);

void BM_SpriteWithOneDefinition_Baseline(benchmark::State& state)
{
    YpfFile f;
    f.Definitions = {YpfDefinition{}};
    const Bytes bytes = YpfBytes(f);
    for (auto _ : state) {
        TAsYpf ypf;
        TMemoryStream s(bytes);
        ypf.LoadFromStream(s);
        benchmark::DoNotOptimize(ypf.Count());
    }
}
BENCHMARK(BM_SpriteWithOneDefinition_Baseline);

void BM_PortalTableWith2To31Minus1Claimed(benchmark::State& state)
{
    const Bytes bytes = ByteWriter().U16(1).I32(INT32_MAX).Zeros(60).Take();
    for (auto _ : state) {
        TAsTbl table;
        LoadExpectingFailure(table, bytes);
    }
}
BENCHMARK(BM_PortalTableWith2To31Minus1Claimed);

// 30000 rows of one opaque 2047-pixel run without pixel data (each pixel is
// blended from black, so every visible one costs a write), drawn at the
// viewer's size, beside an honest image of the picture's size.
TAsYpf Loaded(const YpfFile& f)
{
    TAsYpf ypf;
    TMemoryStream s(YpfBytes(f));
    ypf.LoadFromStream(s);
    return ypf;
}

void BM_RunLength30000RowsOf2047Claimed(benchmark::State& state)
{
    constexpr int32_t Rows = 30000;
    ByteWriter block;
    for (int32_t r = 0; r < Rows; ++r)
        block.I32(2 * r);
    for (int32_t r = 0; r < Rows; ++r)
        block.U8(0xFF).U8(0xFF);
    YpfFile f;
    f.Definitions = {YpfDefinition{.ImageDefs = {YpfImageDef{.StartY = -323, .StartX = -224, .EndY = Rows - 323,
                                                             .EndX = 2047 - 224, .Flags = 0, .RleTotal = 6 * Rows}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    Rgb565Bitmap surface(DefaultPictureWidth, DefaultPictureHeight);
    for (auto _ : state) {
        ypf.Draw(surface, 224, 323, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RunLength30000RowsOf2047Claimed);

void BM_RunLengthOpaque448x431_Baseline(benchmark::State& state)
{
    SpritePicture p(DefaultPictureWidth, DefaultPictureHeight);
    std::fill(p.Alpha.begin(), p.Alpha.end(), 31);
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {YpfDefinition{.ImageDefs = {block.RunLength(-224, -323, p)}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    Rgb565Bitmap surface(DefaultPictureWidth, DefaultPictureHeight);
    for (auto _ : state) {
        ypf.Draw(surface, 224, 323, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RunLengthOpaque448x431_Baseline);

} // namespace

BENCHMARK_MAIN();
