#pragma once
// What the benchmark programs share: a temporary folder for fixtures, a
// deterministic generator, timing the product beside its baseline in turns,
// and running a program as a shell would.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kelvandor::bench {

namespace fs = std::filesystem;

// The process's temporary folder: made on first use, removed at exit.
class TFixtureDir {
public:
    TFixtureDir()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvandor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        FPath = pattern;
    }
    ~TFixtureDir()
    {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    [[nodiscard]] const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

inline const fs::path& FixtureDir()
{
    static TFixtureDir dir;
    return dir.Path();
}

// A small deterministic generator, so every run measures the same bytes.
inline uint64_t NextRandom(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Times the archive's work and its baseline in turns, the order swapped
// every iteration. Beside the archive's time it reports medians: the
// archive's, the baseline's and that of the per-iteration ratios, since on a
// shared machine a burst of other work lands on single iterations.
class TPair {
public:
    explicit TPair(benchmark::State& state) : FState(state) {}
    ~TPair()
    {
        if (FArchive.empty())
            return;
        std::vector<double> ratios;
        for (size_t i = 0; i < FArchive.size(); ++i)
            ratios.push_back(FArchive[i] / FBaseline[i]);
        FState.counters["archive_ms"] = Median(FArchive) * 1000.0;
        FState.counters["baseline_ms"] = Median(FBaseline) * 1000.0;
        FState.counters["ratio"] = Median(ratios);
    }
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
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    benchmark::State& FState;
    std::vector<double> FArchive;
    std::vector<double> FBaseline;
};

template <class F>
double Timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


// Runs a program with arguments, its output thrown away, and waits for it;
// throws unless it exits with status 0.
inline void RunProgram(const std::vector<std::string>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
}

} // namespace kelvandor::bench
