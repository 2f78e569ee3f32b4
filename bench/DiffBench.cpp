// Comparisons beside the tools a user would reach for, each in turns inside
// every iteration (see TPair), both sides run as programs unless said:
// - diff of two 200 MB archives of 200,000 members, 1 % of them changed,
//   beside `cmp` of the first archive and an identical copy (which reads
//   both whole); with diff's peak resident memory;
// - snapshot of the 200 MB archive beside `sha256sum` of it;
// - diff --html of two archives of 1,000 sprites, every sprite changed,
//   beside export --all-sprites of the same 1,000 sprites;
// - in this process, the comparison of two 1,000,000-member archives (the
//   old one loaded, then compared with the new one already open) beside
//   loading one: what the viewer does to compare with the archive it shows.
//
// Fixtures are made once per process by the tests' writers in a temporary
// folder removed at exit. KELVANDOR_BENCH_SMALL=1 makes the large archives
// a tenth the size, for a quick look.

#include "BenchSupport.h"
#include "SpriteWriter.h"
#include "Writers.h"

#include "archive/asdat.h"
#include "formats/Comparison.h"
#include "formats/ComparisonView.h"
#include "formats/Sha256.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unistd.h>

using namespace kelvandor::bench;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

const std::string Cli = KELVANDOR_CLI;

int32_t Members()
{
    const char* small = std::getenv("KELVANDOR_BENCH_SMALL");
    return small != nullptr && std::string_view(small) == "1" ? 20'000 : 200'000;
}
// About 1,000 bytes a member: 200 MB for 200,000.
constexpr int64_t MeanSize = 1000;
// Every hundredth member differs in the new version.
constexpr int32_t ChangedEvery = 100;
constexpr int32_t SpriteTemplates = 64;

// A character's sprite, small: one definition of two 12 x 12 run-length
// images and an animation over them; variant changes one pixel of image 1
// and the animation's second time.
w::Bytes SmallSprite(int32_t seed, bool variant)
{
    w::ImageBlockBuilder block(false);
    w::YpfDefinition d;
    for (int i = 0; i < 2; ++i) {
        w::SpritePicture p = w::RandomRuns(12, 12, false, static_cast<uint32_t>(seed * 2 + i));
        if (variant && i == 1) {
            p.Alpha[p.At(5, 5)] = 31;
            p.Colour[p.At(5, 5)] ^= 0x1234;
        }
        d.ImageDefs.push_back(block.RunLength(-6, -12, p));
    }
    d.Animations = {{.Frames = {{0, 100}, {1, variant ? 140u : 120u}}}};
    w::YpfFile f;
    f.Definitions = {d};
    f.ImageBlock = block.Take();
    return w::YpfBytes(f);
}

// Bytes of a member that is no sprite: noise of a size spread around the
// mean; the variant has one byte flipped.
w::Bytes OtherMember(int32_t i, bool variant)
{
    uint64_t state = 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(i);
    const size_t size = static_cast<size_t>(MeanSize / 2 + static_cast<int64_t>(NextRandom(state) % MeanSize));
    w::Bytes bytes(size);
    for (size_t k = 0; k < size; k += 8) {
        const uint64_t r = NextRandom(state);
        std::memcpy(bytes.data() + k, &r, std::min<size_t>(8, size - k));
    }
    if (variant)
        bytes[size / 2] ^= 0xFF;
    return bytes;
}

struct TLargePair {
    fs::path Old, New, Copy;
    int64_t Bytes = 0;
};

// One archive in eight members a sprite (from a few templates), the rest
// other bytes; the new one with every hundredth member changed.
const TLargePair& LargeArchives()
{
    static const TLargePair pair = [] {
        std::vector<w::Bytes> sprites, variants;
        for (int32_t t = 0; t < SpriteTemplates; ++t) {
            sprites.push_back(SmallSprite(t, false));
            variants.push_back(SmallSprite(t, true));
        }
        std::vector<w::DatMember> old, now;
        for (int32_t i = 0; i < Members(); ++i) {
            char name[32];
            const bool sprite = i % 8 == 0;
            std::snprintf(name, sizeof name, sprite ? "chr%02d\\_%06d.ypf" : "data%02d\\_%06d.bin", i % 50, i);
            const bool changed = i % ChangedEvery == 7 || i % (ChangedEvery * 8) == 0;
            old.push_back({w::Ascii(name), sprite ? sprites[static_cast<size_t>(i / 8 % SpriteTemplates)] : OtherMember(i, false)});
            now.push_back({w::Ascii(name), !changed ? old.back().Data
                                           : sprite ? variants[static_cast<size_t>(i / 8 % SpriteTemplates)]
                                                    : OtherMember(i, true)});
        }
        TLargePair p{FixtureDir() / "old.dat", FixtureDir() / "new.dat", FixtureDir() / "copy.dat", 0};
        const w::Bytes oldBytes = w::DatFromMembers(old);
        w::WriteFile(p.Old, oldBytes);
        w::WriteFile(p.Copy, oldBytes);
        w::WriteFile(p.New, w::DatFromMembers(now));
        p.Bytes = static_cast<int64_t>(oldBytes.size());
        return p;
    }();
    return pair;
}

void BM_Diff_BesideCmp(benchmark::State& state)
{
    const TLargePair& p = LargeArchives();
    const fs::path out = FixtureDir() / "diff.txt";
    int64_t peak = 0;
    const auto diff = [&] {
        const TChildRun run = RunMeasured({Cli, "diff", p.Old.string(), p.New.string(), "-q"}, out.string());
        if (run.Status != 1)
            throw std::runtime_error("diff did not find the changes");
        peak = std::max(peak, run.PeakRssBytes);
        return run.Seconds;
    };
    const auto cmp = [&] { return Timed([&] { RunProgram({"cmp", p.Old.string(), p.Copy.string()}); }); };
    // One untimed round: the archives' pages come into the cache.
    (void)diff();
    (void)cmp();
    {
        TPair pair(state);
        for (auto _ : state)
            pair.Run(diff, cmp);
    }
    state.SetBytesProcessed(state.iterations() * p.Bytes * 2);
    state.counters["members"] = Members();
    state.counters["archive_MiB"] = static_cast<double>(p.Bytes) / MiB;
    state.counters["peak_MiB"] = static_cast<double>(peak) / MiB;
}

void BM_Snapshot_BesideSha256sum(benchmark::State& state)
{
    const TLargePair& p = LargeArchives();
    const fs::path snapshot = FixtureDir() / "snapshot.json";
    int64_t peak = 0;
    const auto take = [&] {
        fs::remove(snapshot);
        const TChildRun run = RunMeasured({Cli, "snapshot", p.Old.string(), "-o", snapshot.string()}, "/dev/null");
        if (run.Status != 0)
            throw std::runtime_error("snapshot failed");
        peak = std::max(peak, run.PeakRssBytes);
        return run.Seconds;
    };
    const auto sha = [&] { return Timed([&] { RunProgram({"sha256sum", p.Old.string()}); }); };
    (void)take();
    (void)sha();
    {
        TPair pair(state);
        for (auto _ : state)
            pair.Run(take, sha);
    }
    state.SetBytesProcessed(state.iterations() * p.Bytes);
    state.counters["peak_MiB"] = static_cast<double>(peak) / MiB;
}

// --- The report -------------------------------------------------------------------

constexpr int32_t ReportSprites = 1'000;

// A character's sprite as the contact sheet's benchmark has them: two
// definitions of three 48 x 48 images and an animation each; the new
// version with image 1 of definition 0 repainted and a frame time changed.
w::Bytes CharacterSprite(int32_t m, bool updated)
{
    w::ImageBlockBuilder block(false);
    w::YpfFile file;
    for (int d = 0; d < 2; ++d) {
        w::YpfDefinition& definition = file.Definitions.emplace_back();
        for (int i = 0; i < 3; ++i) {
            w::SpritePicture p = w::RandomRuns(48, 48, false, static_cast<uint32_t>(m * 6 + d * 3 + i));
            if (updated && d == 0 && i == 1)
                for (int32_t x = 10; x < 30; ++x)
                    p.Colour[p.At(x, 20)] ^= 0x7BEF;
            definition.ImageDefs.push_back(block.RunLength(-24, -40, p));
        }
        definition.Animations = {{.Frames = {{0, 100}, {1, updated && d == 0 ? 120u : 100u}, {2, 150}}}};
    }
    file.ImageBlock = block.Take();
    return w::YpfBytes(file);
}

std::pair<fs::path, fs::path> SpriteArchives()
{
    static const std::pair<fs::path, fs::path> paths = [] {
        std::vector<w::DatMember> old, now;
        for (int32_t m = 0; m < ReportSprites; ++m) {
            char name[32];
            std::snprintf(name, sizeof name, "chr%02d\\_%05d.ypf", m % 50, m);
            old.push_back({w::Ascii(name), CharacterSprite(m, false)});
            now.push_back({w::Ascii(name), CharacterSprite(m, true)});
        }
        const std::pair<fs::path, fs::path> p{FixtureDir() / "sprites-old.dat", FixtureDir() / "sprites-new.dat"};
        w::WriteFile(p.first, w::DatFromMembers(old));
        w::WriteFile(p.second, w::DatFromMembers(now));
        return p;
    }();
    return paths;
}

void BM_DiffHtml_BesideExportAllSprites(benchmark::State& state)
{
    const auto [old, now] = SpriteArchives();
    const fs::path report = FixtureDir() / "report", exported = FixtureDir() / "export";
    const auto fresh = [&] {
        fs::remove_all(report);
        fs::remove_all(exported);
        ::sync();
    };
    const auto html = [&] {
        return Timed([&] {
            const TChildRun run = RunChild({Cli, "diff", old.string(), now.string(), "-q", "--html", report.string()}, "/dev/null");
            if (run.Status != 1)
                throw std::runtime_error("diff --html failed");
        });
    };
    const auto exportAll = [&] { return Timed([&] { RunProgram({Cli, "export", now.string(), "--all-sprites", "-o", exported.string()}); }); };
    fresh();
    (void)html();
    (void)exportAll();
    {
        TPair pair(state);
        for (auto _ : state) {
            fresh();
            pair.Run(html, exportAll);
        }
    }
    int64_t reportBytes = 0;
    fresh();
    (void)html();
    for (const auto& entry : fs::recursive_directory_iterator(report))
        if (entry.is_regular_file())
            reportBytes += static_cast<int64_t>(entry.file_size());
    fresh();
    state.counters["sprites"] = ReportSprites;
    state.counters["report_MiB"] = static_cast<double>(reportBytes) / MiB;
}

// --- Two indexes of 1,000,000 members ----------------------------------------------------

// The million-member archive with every hundredth member's bytes changed in
// place (names and sizes as they were).
const fs::path& ChangedIndexArchive()
{
    static const fs::path path = [] {
        const fs::path file = FixtureDir() / "index-changed.dat";
        fs::copy_file(IndexArchive(), file);
        kelvandor::TAsDat dat;
        dat.LoadFromFile(file);
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        for (int32_t i = 0; i < dat.Count(); i += ChangedEvery) {
            out.seekp(dat.OffsetOf(i));
            out.put('\x7F');
        }
        return file;
    }();
    return path;
}

// Compare(previous, shown), given the old index loaded and the changed one
// on screen, timed with the old one's load, beside loading one; it returns
// what the counter named counted.
template <typename Compare>
void ComparedBesideLoadingOne(benchmark::State& state, const char* counted, Compare&& compareLoaded)
{
    const fs::path& old = IndexArchive();
    const fs::path& changed = ChangedIndexArchive();
    kelvandor::TAsDat shown;
    shown.LoadFromFile(changed);
    int64_t count = 0;
    const auto compare = [&] {
        return Timed([&] {
            kelvandor::TAsDat previous;
            previous.LoadFromFile(old);
            count = compareLoaded(previous, shown);
        });
    };
    const auto load = [&] {
        return Timed([&] {
            kelvandor::TAsDat one;
            one.LoadFromFile(old);
            benchmark::DoNotOptimize(one.Count());
        });
    };
    (void)compare();
    (void)load();
    {
        TPair pair(state);
        for (auto _ : state)
            pair.Run(compare, load);
    }
    state.counters["members"] = IndexMembers;
    state.counters[counted] = static_cast<double>(count);
}

void BM_CompareIndexes_BesideLoadingOne(benchmark::State& state)
{
    ComparedBesideLoadingOne(state, "changed", [](const kelvandor::TAsDat& previous, const kelvandor::TAsDat& shown) {
        const kelvandor::TComparison c =
            kelvandor::CompareInputs(kelvandor::ArchiveInput(previous), kelvandor::ArchiveInput(shown), {.Digest = {}, .Detail = true});
        return static_cast<int64_t>(c.Members.size());
    });
}

// What the viewer's "比較..." does before it shows anything: the old
// version read, compared with the archive open, and its list of rows made
// (TComparedList), beside opening the one archive.
void BM_ViewerComparison_BesideLoadingOne(benchmark::State& state)
{
    ComparedBesideLoadingOne(state, "rows", [](const kelvandor::TAsDat& previous, const kelvandor::TAsDat& shown) {
        const kelvandor::TComparedList list(previous, shown);
        return static_cast<int64_t>(list.ShownCount());
    });
}

} // namespace

BENCHMARK(BM_Diff_BesideCmp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Snapshot_BesideSha256sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DiffHtml_BesideExportAllSprites)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CompareIndexes_BesideLoadingOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ViewerComparison_BesideLoadingOne)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == RunMeasuredFlag)
        return RunMeasuredMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
