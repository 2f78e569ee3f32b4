// The contact sheet of 2,000 sprites beside `export --all-sprites` of the
// same archive: both run as kelvandor-cli, in turns inside every iteration
// (see TPair), each starting from an empty output.
//
// The archive is made once per process by the tests' sprite writer
// (WriteCharacterArchive): every sprite two definitions of three 48 x 48
// run-length images at mixed alphas and an animation of three frames, as a
// character's sprite is.

#include "BenchSupport.h"
#include "SpriteFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

using namespace kelvandor::bench;
namespace fs = std::filesystem;

namespace {

const std::string Cli = KELVANDOR_CLI;
constexpr int32_t Sprites = CharacterSprites;

const fs::path& SpriteArchive()
{
    static const fs::path path = [] {
        const fs::path archive = FixtureDir() / "sprites.dat";
        WriteCharacterArchive(archive, Sprites);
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
