// import of an export whose files are far larger than their kind may be
// (8 GiB, sparse: sprite.json, sheet.json, palette.gpl, and a PNG with
// 8 GiB of zeros after its IEND) beside the import of the same export
// untouched. Each run is kelvandor-cli as a program; its time and its own
// peak resident set (see RunMeasured) are reported, so a refusal that
// reads the file first shows as gigabytes. The refusals exit 1, the PNG's
// import exits 0 and writes the sprite.

#include "BenchSupport.h"
#include "SpriteWriter.h"
#include "Writers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace kelvandor::bench;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

const std::string Cli = KELVANDOR_CLI;
constexpr uintmax_t EightGiB = uintmax_t{8} << 30;

// A palette sprite of two 64 x 64 run-length images and an animation.
const fs::path& Sprite()
{
    static const fs::path path = [] {
        w::ImageBlockBuilder block(true);
        w::YpfFile file;
        file.PaletteFlags = 1;
        for (size_t k = 0; k < file.Palette.size(); ++k)
            file.Palette[k] = static_cast<uint16_t>(k * 0x0841);
        file.Definitions = {{.ImageDefs = {block.RunLength(-32, -60, w::RandomRuns(64, 64, true, 1)),
                                           block.RunLength(-32, -60, w::RandomRuns(64, 64, true, 2))},
                             .Animations = {{.Frames = {{0, 100}, {1, 100}}}}}};
        file.ImageBlock = block.Take();
        const fs::path sprite = FixtureDir() / "s.ypf";
        w::WriteFile(sprite, w::YpfBytes(file));
        return sprite;
    }();
    return path;
}

// A fresh export of the sprite (as a sheet when asked), then Change.
fs::path Exported(const std::string& name, bool sheet, const std::function<void(const fs::path&)>& change)
{
    const fs::path folder = FixtureDir() / name;
    fs::remove_all(folder);
    std::vector<std::string> argv{Cli, "export", Sprite().string(), "-o", folder.string()};
    if (sheet)
        argv.emplace_back("--sheet");
    RunProgram(argv);
    change(folder);
    return folder;
}

void ImportBeside(benchmark::State& state, bool sheet, int status, const std::function<void(const fs::path&)>& change)
{
    const fs::path hostile = Exported("hostile", sheet, change);
    const fs::path honest = Exported("honest", sheet, [](const fs::path&) {});
    const fs::path out = FixtureDir() / "new.ypf";
    const auto import = [&](const fs::path& folder) {
        fs::remove(out);
        return std::vector<std::string>{Cli, "import", folder.string(), "--onto", Sprite().string(), "-o", out.string()};
    };
    int64_t hostilePeak = 0, honestPeak = 0;
    const auto measured = [&](const fs::path& folder, int want, int64_t& peak) {
        const TChildRun run = RunMeasured(import(folder), "/dev/null");
        if (run.Status != want)
            state.SkipWithError(("import exited " + std::to_string(run.Status)).c_str());
        peak = std::max(peak, run.PeakRssBytes);
        return run.Seconds;
    };
    TPair pair(state);
    for (auto _ : state)
        pair.Run([&] { return measured(hostile, status, hostilePeak); }, [&] { return measured(honest, 0, honestPeak); });
    state.counters["peak_MiB"] = static_cast<double>(hostilePeak) / MiB;
    state.counters["untouched_peak_MiB"] = static_cast<double>(honestPeak) / MiB;
    fs::remove_all(hostile);
    fs::remove_all(honest);
}

void Register(const char* name, bool sheet, int status, std::function<void(const fs::path&)> change)
{
    benchmark::RegisterBenchmark(name, [sheet, status, change](benchmark::State& s) { ImportBeside(s, sheet, status, change); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && argv[1] == RunMeasuredFlag)
        return RunMeasuredMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const auto grow = [](const char* file) {
        return [file](const fs::path& folder) { fs::resize_file(folder / file, EightGiB); };
    };
    Register("BM_Import_SparseSidecar8GiB", false, 1, grow("sprite.json"));
    Register("BM_Import_SparseSheetData8GiB", true, 1, grow("sheet.json"));
    Register("BM_Import_SparsePalette8GiB", false, 1, grow("palette.gpl"));
    Register("BM_Import_PictureWith8GiBAfterIend", false, 0, grow("def0_img0.png"));
    Register("BM_Import_SheetWith8GiBAfterIend", true, 0, grow("sheet.png"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
