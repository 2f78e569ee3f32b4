#pragma once
// What the benchmark programs share: a temporary folder removed at exit, the
// 1,000,000-member archive, timing an archive's work beside a baseline in
// alternating turns, and running a child process to time it or read its
// peak memory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor::bench {

constexpr int32_t IndexMembers = 1'000'000;
constexpr double MiB = 1024.0 * 1024.0;

// The process's temporary folder: made on first use, removed at exit.
[[nodiscard]] const std::filesystem::path& FixtureDir();

// 1,000,000 members of 8 bytes each (44 MB): half the names ASCII, half
// beginning with Hangul in EUC-KR, as in the game's own archives. Written
// once per process by the tests' archive writer.
[[nodiscard]] const std::filesystem::path& IndexArchive();
void WriteIndexArchive(const std::filesystem::path& path);

// A small deterministic generator, so every run measures the same bytes.
[[nodiscard]] uint64_t NextRandom(uint64_t& state);

template <class F>
double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[nodiscard]] double Median(std::vector<double> values);

// Times the archive's work and its baseline in turns, the order swapped
// every iteration. Beside the archive's time it reports medians: the
// archive's, the baseline's and that of the per-iteration ratios, since on a
// shared machine a burst of other work lands on single iterations.
class TPair {
public:
    explicit TPair(benchmark::State& state) : FState(state) {}
    ~TPair();
    // Each callable times its own part and returns the seconds taken.
    template <class Archive, class Baseline>
    void Run(Archive&& archive, Baseline&& baseline)
    {
        double archiveSeconds = 0;
        double baselineSeconds = 0;
        if (FArchive.size() % 2 == 0) {
            baselineSeconds = baseline();
            archiveSeconds = archive();
        } else {
            archiveSeconds = archive();
            baselineSeconds = baseline();
        }
        FArchive.push_back(archiveSeconds);
        FBaseline.push_back(baselineSeconds);
        FState.SetIterationTime(archiveSeconds);
    }

private:
    benchmark::State& FState;
    std::vector<double> FArchive;
    std::vector<double> FBaseline;
};

// A field of /proc/self/status in bytes (VmRSS, VmHWM), or -1.
[[nodiscard]] int64_t ProcStatusBytes(std::string_view field);

struct TChildRun {
    int Status = -1;         // exit status, -1 when it did not exit
    double Seconds = 0;      // from the spawn to its exit
    int64_t PeakRssBytes = 0; // the child's own peak resident set
    std::string Output;      // what it wrote to standard output, unless redirected
};

// Runs argv[0] with its standard output into a pipe (kept in Output), or
// into the file stdoutPath when one is given. The child's peak is only its
// own when this process is small: a spawned child starts in its parent's
// memory, and the kernel counts that memory's peak as the child's.
[[nodiscard]] TChildRun RunChild(const std::vector<std::string>& argv, const char* stdoutPath = nullptr);

// Runs a program with its standard output thrown away and waits for it;
// throws unless it exits with status 0.
void RunProgram(const std::vector<std::string>& argv);

// The same through a fresh, small copy of this program, so the peak is the
// child's own; the time is still taken from the spawn to the exit. main()
// hands "--run-measured" to RunMeasuredMain.
constexpr std::string_view RunMeasuredFlag = "--run-measured";
[[nodiscard]] TChildRun RunMeasured(const std::vector<std::string>& argv, const std::string& stdoutPath);
int RunMeasuredMain(int argc, char** argv);

} // namespace kelvandor::bench
