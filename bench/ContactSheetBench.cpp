// The contact sheet of 2,000 sprites beside `export --all-sprites` of the
// same archive: both run as kelvandor-cli, in turns inside every iteration
// (see TPair), each starting from an empty output.
//
// The archive is made once per process by the tests' sprite writer: every
// sprite two definitions of three 48 x 48 run-length images at mixed
// alphas and an animation of three frames, as a character's sprite is.

#include "BenchSupport.h"
#include "SpriteWriter.h"
#include "Writers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

using namespace kelvandor::bench;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

const std::string Cli = KELVANDOR_CLI;
constexpr int32_t Sprites = 2'000;

const fs::path& SpriteArchive()
{
    static const fs::path path = [] {
        std::vector<w::DatMember> members;
        for (int32_t m = 0; m < Sprites; ++m) {
            w::ImageBlockBuilder block(false);
            w::YpfFile file;
            for (int d = 0; d < 2; ++d) {
                w::YpfDefinition& definition = file.Definitions.emplace_back();
                for (int i = 0; i < 3; ++i)
                    definition.ImageDefs.push_back(
                        block.RunLength(-24, -40, w::RandomRuns(48, 48, false, static_cast<uint32_t>(m * 6 + d * 3 + i))));
                definition.Animations = {{.Frames = {{0, 100}, {1, 100}, {2, 150}}}};
            }
            file.ImageBlock = block.Take();
            char name[32];
            std::snprintf(name, sizeof name, "chr%02d\\_%05d.ypf", m % 50, m);
            members.push_back({w::Ascii(name), w::YpfBytes(file)});
        }
        const fs::path archive = FixtureDir() / "sprites.dat";
        w::WriteFile(archive, w::DatFromMembers(members));
        return archive;
    }();
    return path;
}

void BM_ContactSheet_BesideExportAllSprites(benchmark::State& state)
{
    const fs::path archive = SpriteArchive();
    const fs::path sheet = FixtureDir() / "sheet.png";
    const fs::path folder = FixtureDir() / "export";
    const auto fresh = [&] {
        fs::remove_all(folder);
        fs::remove(sheet);
        fs::remove(FixtureDir() / "sheet.json");
        ::sync();
    };
    const auto contact = [&] {
        return Timed([&] { RunProgram({Cli, "export", archive.string(), "--all-sprites", "--contact-sheet", sheet.string()}); });
    };
    const auto exportAll = [&] {
        return Timed([&] { RunProgram({Cli, "export", archive.string(), "--all-sprites", "-o", folder.string()}); });
    };
    // One untimed round: the archive's pages come into the cache.
    fresh();
    (void)contact();
    (void)exportAll();
    TPair pair(state);
    for (auto _ : state) {
        fresh();
        pair.Run(contact, exportAll);
    }
    fresh();
    state.SetItemsProcessed(state.iterations() * Sprites);
    state.counters["sprites"] = Sprites;
}

} // namespace

BENCHMARK(BM_ContactSheet_BesideExportAllSprites)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
