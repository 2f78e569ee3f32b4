// kelvandor-cli list over the 1,000,000-member archive, beside md5sum of the
// same file: one pass over the same bytes is the floor no reader can beat.
// The two alternate inside every iteration (see TPair), both write to
// /dev/null, and each one's peak memory is its own resident set at its
// largest, read from wait4 in a small helper process (see RunMeasured).
//
// `kelvandor_cli_bench --write-index-archive FILE` writes the archive and
// stops. KELVANDOR_BENCH_CLI_BEFORE=/path/to/an/older/kelvandor-cli adds the same
// measurements for that program, so two builds compare in one run.

#include "BenchSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace kelvandor::bench;

namespace {

void ListBeside(benchmark::State& state, const std::string& cli, bool json)
{
    const std::string archive = IndexArchive().string();
    std::vector<std::string> list = {cli, "list", archive};
    if (json)
        list.emplace_back("--json");
    const std::vector<std::string> md5 = {"md5sum", archive};
    // The file in the page cache, and the program's libraries too.
    (void)RunMeasured(md5, "/dev/null");
    (void)RunMeasured(list, "/dev/null");
    int64_t listPeak = 0;
    int64_t md5Peak = 0;
    // One timed run of a program; its peak joins the largest seen.
    const auto measured = [&state](const std::vector<std::string>& argv, int64_t& peak) {
        const TChildRun run = RunMeasured(argv, "/dev/null");
        if (run.Status != 0)
            state.SkipWithError((argv[0] + " failed").c_str());
        peak = std::max(peak, run.PeakRssBytes);
        return run.Seconds;
    };
    TPair pair(state);
    for (auto _ : state)
        pair.Run([&] { return measured(list, listPeak); }, [&] { return measured(md5, md5Peak); });
    state.counters["peak_MiB"] = static_cast<double>(listPeak) / MiB;
    state.counters["md5sum_peak_MiB"] = static_cast<double>(md5Peak) / MiB;
    state.SetItemsProcessed(state.iterations() * IndexMembers);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && argv[1] == RunMeasuredFlag)
        return RunMeasuredMain(argc, argv);
    // The archive alone, for measuring by hand or with the viewer's script.
    if (argc == 3 && std::string(argv[1]) == "--write-index-archive") {
        WriteIndexArchive(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<std::pair<std::string, std::string>> programs = {{"", KELVANDOR_CLI}};
    if (const char* before = std::getenv("KELVANDOR_BENCH_CLI_BEFORE"); before != nullptr && *before != '\0')
        programs.emplace_back("_before", before);
    for (const auto& [suffix, cli] : programs) {
        const std::string path = cli;
        benchmark::RegisterBenchmark(("BM_List" + suffix).c_str(),
                                     [path](benchmark::State& s) { ListBeside(s, path, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark(("BM_ListJson" + suffix).c_str(),
                                     [path](benchmark::State& s) { ListBeside(s, path, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
