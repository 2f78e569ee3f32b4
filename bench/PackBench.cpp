// Repacking benchmarks, each beside the copy a user would make of the same
// data: pack of a 20,000-file, 200 MB tree beside `cp -r` of the tree,
// replace of one member in a 1 GB archive beside `cp` of the archive, and
// extract of the packed tree, and of 200,000 files of 1 KB, beside `cp -r`
// of the tree it came from. Both
// sides run as programs, kelvandor-cli as built and cp from the system, in
// turns inside every iteration (see TPair).
//
// Fixtures are made once per process by our own writers in a temporary
// folder that is removed at exit. Every side writes its pages back before it
// is timed, so on a busy disk a run at those sizes takes minutes: by default
// the tree is a quarter of it (5,000 files, 50 MB) and the archive 250 MB;
// the small files 50,000; KELVANDOR_BENCH_FULL=1 runs the full sizes.

#include "BenchSupport.h"
#include "Writers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

using namespace kelvandor::bench;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

const std::string Cli = KELVANDOR_CLI;

constexpr int32_t PackFolders = 100;
constexpr int32_t ReplaceMembers = 20'000;
constexpr int32_t ReplacedMember = ReplaceMembers / 2;
constexpr int64_t ReplacementSize = 123'457;

struct TSizes {
    int32_t PackFiles;
    int64_t PackBytes;
    int64_t ReplaceBytes;
    int32_t SmallFiles;
};
constexpr int64_t SmallFileSize = 1024;

const TSizes& Sizes()
{
    static const TSizes sizes = [] {
        const char* full = std::getenv("KELVANDOR_BENCH_FULL");
        if (full != nullptr && std::string_view(full) == "1")
            return TSizes{20'000, 200'000'000, 1'000'000'000, 200'000};
        return TSizes{5'000, 50'000'000, 250'000'000, 50'000};
    }();
    return sizes;
}

std::string MemberName(int32_t i)
{
    char text[32];
    std::snprintf(text, sizeof text, "_%06d.ypf", i);
    return text;
}

// Sizes spread around the mean in pairs that sum to twice it, so n of them
// (n even) add up to exactly total.
uint32_t SpreadSize(int32_t i, int64_t total, int32_t n)
{
    const int64_t mean = total / n;
    const int64_t spread = (int64_t{i / 2} * 7919) % (mean * 9 / 10);
    return static_cast<uint32_t>(mean + (i % 2 == 0 ? spread : -spread));
}

// Bytes to fill files with: a block of noise that each file takes its bytes
// from at its own place.
class TNoise {
public:
    TNoise() : FBytes(4 << 20)
    {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i + 8 <= FBytes.size(); i += 8) {
            const uint64_t r = NextRandom(state);
            std::memcpy(FBytes.data() + i, &r, 8);
        }
    }
    // count bytes (at most 2 MiB) starting at a place that follows from seed.
    [[nodiscard]] const char* At(int64_t seed, int64_t count) const
    {
        const int64_t room = static_cast<int64_t>(FBytes.size()) - count;
        return reinterpret_cast<const char*>(FBytes.data()) + (seed * 104729) % room;
    }
    void Write(std::ofstream& out, int64_t seed, int64_t count) const
    {
        for (int64_t done = 0; done < count;) {
            const int64_t chunk = std::min<int64_t>(count - done, 1 << 20);
            out.write(At(seed + done, chunk), chunk);
            done += chunk;
        }
    }

private:
    std::vector<uint8_t> FBytes;
};

const TNoise& Noise()
{
    static const TNoise noise;
    return noise;
}

void WriteNoiseFile(const fs::path& path, int64_t seed, int64_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Noise().Write(out, seed, size);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// --- pack: 20,000 files, 200 MB ---------------------------------------------

// A hundred folders of files.
const fs::path& PackTree()
{
    static const fs::path tree = [] {
        const fs::path root = FixtureDir() / "tree";
        for (int32_t i = 0; i < Sizes().PackFiles; ++i) {
            const fs::path folder = root / ("chr" + std::to_string(i % PackFolders));
            if (i < PackFolders)
                fs::create_directories(folder);
            WriteNoiseFile(folder / MemberName(i), i, SpreadSize(i, Sizes().PackBytes, Sizes().PackFiles));
        }
        return root;
    }();
    return tree;
}

// Each side starts with nothing left to write back from the other, so the
// one that runs second is not slowed by the first's dirty pages.
template <class F>
double TimedAfterSync(F&& f)
{
    ::sync();
    return Timed(std::forward<F>(f));
}

// Outputs of the previous iteration are removed, and their pages written
// back, before the next is timed.
class TFreshOutputs {
public:
    ~TFreshOutputs() { Remove(); }
    void Next(std::initializer_list<fs::path> paths)
    {
        Remove();
        FPaths.assign(paths);
        ::sync();
    }

private:
    void Remove()
    {
        for (const fs::path& p : FPaths)
            fs::remove_all(p);
    }
    std::vector<fs::path> FPaths;
};

void BM_Pack_BesideCpR(benchmark::State& state)
{
    const fs::path& tree = PackTree();
    const fs::path archive = FixtureDir() / "packed.dat";
    const fs::path copy = FixtureDir() / "tree-copy";
    const auto pack = [&] {
        return TimedAfterSync([&] { RunProgram({Cli, "pack", tree.string(), "-o", archive.string()}); });
    };
    const auto cp = [&] { return TimedAfterSync([&] { RunProgram({"cp", "-r", tree.string(), copy.string()}); }); };
    TFreshOutputs outputs;
    // One untimed round first: the tree's pages come into the cache.
    outputs.Next({archive, copy});
    (void)pack();
    (void)cp();
    TPair pair(state);
    for (auto _ : state) {
        outputs.Next({archive, copy});
        pair.Run(pack, cp);
    }
    state.SetBytesProcessed(state.iterations() * Sizes().PackBytes);
    state.SetItemsProcessed(state.iterations() * Sizes().PackFiles);
    state.counters["files"] = Sizes().PackFiles;
}

// --- extract: the packed tree, and many small files --------------------------

// A hundred folders of files of 1 KB.
const fs::path& SmallTree()
{
    static const fs::path tree = [] {
        const fs::path root = FixtureDir() / "small-tree";
        for (int32_t i = 0; i < Sizes().SmallFiles; ++i) {
            const fs::path folder = root / ("chr" + std::to_string(i % PackFolders));
            if (i < PackFolders)
                fs::create_directories(folder);
            WriteNoiseFile(folder / MemberName(i), i, SmallFileSize);
        }
        return root;
    }();
    return tree;
}

// Extracting an archive packed from tree, beside copying the tree itself:
// the same files in the same folders either way.
void ExtractBesideCpR(benchmark::State& state, const fs::path& tree, int32_t files, int64_t bytes)
{
    const fs::path archive = FixtureDir() / (tree.filename().string() + ".dat");
    if (!fs::exists(archive))
        RunProgram({Cli, "pack", tree.string(), "-o", archive.string()});
    const fs::path out = FixtureDir() / "extracted";
    const fs::path copy = FixtureDir() / "tree-copy";
    const auto extract = [&] {
        return TimedAfterSync([&] { RunProgram({Cli, "extract", archive.string(), "-o", out.string()}); });
    };
    const auto cp = [&] { return TimedAfterSync([&] { RunProgram({"cp", "-r", tree.string(), copy.string()}); }); };
    TFreshOutputs outputs;
    // One untimed round first: the archive's and the tree's pages come into
    // the cache.
    outputs.Next({out, copy});
    (void)extract();
    (void)cp();
    TPair pair(state);
    for (auto _ : state) {
        outputs.Next({out, copy});
        pair.Run(extract, cp);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["files"] = files;
}

void BM_Extract_BesideCpR(benchmark::State& state)
{
    ExtractBesideCpR(state, PackTree(), Sizes().PackFiles, Sizes().PackBytes);
}

void BM_Extract_SmallFiles_BesideCpR(benchmark::State& state)
{
    ExtractBesideCpR(state, SmallTree(), Sizes().SmallFiles, Sizes().SmallFiles * SmallFileSize);
}

// --- replace: one member of a 1 GB archive ----------------------------------

// The index by the test writer, then the members' bytes streamed behind it.
const fs::path& ReplaceArchive()
{
    static const fs::path path = [] {
        const int64_t total = Sizes().ReplaceBytes;
        std::vector<w::DatEntry> entries;
        std::vector<uint32_t> sizes;
        auto offset = static_cast<uint32_t>(4 + 36 * (ReplaceMembers + 1));
        for (int32_t i = 0; i < ReplaceMembers; ++i) {
            sizes.push_back(SpreadSize(i, total, ReplaceMembers));
            entries.push_back({offset, w::Ascii(MemberName(i))});
            offset += sizes.back();
        }
        entries.push_back({offset, {}});
        const fs::path file = FixtureDir() / "large.dat";
        const w::Bytes index = w::DatFromEntries(entries);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
        for (int32_t i = 0; i < ReplaceMembers; ++i)
            Noise().Write(out, i, sizes[static_cast<size_t>(i)]);
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
        return file;
    }();
    return path;
}

void BM_Replace_BesideCp(benchmark::State& state)
{
    const fs::path& archive = ReplaceArchive();
    const fs::path replacement = FixtureDir() / "replacement.ypf";
    WriteNoiseFile(replacement, 777'777, ReplacementSize);
    const fs::path out = FixtureDir() / "replaced.dat";
    const fs::path copy = FixtureDir() / "copied.dat";
    const std::string set = MemberName(ReplacedMember) + "=" + replacement.string();
    const auto replace = [&] {
        return TimedAfterSync([&] { RunProgram({Cli, "replace", archive.string(), "-o", out.string(), "--set", set}); });
    };
    const auto cp = [&] { return TimedAfterSync([&] { RunProgram({"cp", archive.string(), copy.string()}); }); };
    TFreshOutputs outputs;
    outputs.Next({out, copy});
    (void)replace();
    (void)cp();
    TPair pair(state);
    for (auto _ : state) {
        outputs.Next({out, copy});
        pair.Run(replace, cp);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(archive)));
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
}

} // namespace

BENCHMARK(BM_Pack_BesideCpR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Replace_BesideCp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Extract_BesideCpR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_Extract_SmallFiles_BesideCpR)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

BENCHMARK_MAIN();
