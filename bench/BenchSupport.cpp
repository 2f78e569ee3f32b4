/*
 * Builds the shared archive fixture, condenses paired timings into counters, and runs child
 * processes to collect their exit status, time and peak memory. RunChild does all the spawning:
 * RunProgram uses it directly, while RunMeasured goes through two levels, starting this executable
 * again so that RunMeasuredMain spawns the real command. The inner result comes back as one line
 * of text on the helper's standard output, which RunMeasured parses.
 */
#include "BenchSupport.h"

#include "TestSupport.h"
#include "Writers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace kelvandor::bench {

namespace {

// The zero padding gives every index below 1,000,000 six digits: 7 with ".ypf" becomes
// "_000007.ypf".
w::Bytes Digits(int32_t value, const char* suffix)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "_%06d%s", value, suffix);
    return w::Bytes(text, text + n);
}

} // namespace

const fs::path& FixtureDir()
{
    static const testing::TempDir dir;
    return dir.Path();
}

void WriteIndexArchive(const fs::path& path)
{
    const std::vector<w::Bytes> hangul = {w::Encode(u"캐릭터"), w::Encode(u"몬스터"), w::Encode(u"아이템"),
                                          w::Encode(u"배경지도")};
    const std::vector<w::Bytes> ascii = {w::Ascii("char"), w::Ascii("monster"), w::Ascii("item"), w::Ascii("map")};
    constexpr uint32_t memberSize = 8;
    std::vector<w::DatEntry> entries;
    entries.reserve(IndexMembers + 1);
    // Member data starts after a 4-byte count and 36 bytes per entry, the closing entry included:
    // 4 + 36 * 1,000,001 = 36,000,040.
    uint32_t offset = 4 + 36 * (IndexMembers + 1);
    for (int32_t i = 0; i < IndexMembers; ++i) {
        // Parity picks the table and i / 2 the word, so 0 and 1 take the first word of each table,
        // 2 and 3 the second, and 8 starts over.
        w::Bytes name = (i % 2 == 0 ? ascii : hangul)[static_cast<size_t>(i / 2) % 4];
        const w::Bytes tail = Digits(i, i % 3 == 0 ? ".ypf" : ".tbl");
        name.insert(name.end(), tail.begin(), tail.end());
        entries.push_back({offset, std::move(name)});
        offset += memberSize;
    }
    // Entries carry no size, so this nameless one marks where the last member ends, at 44,000,040.
    entries.push_back({offset, {}});
    w::WriteFile(path, w::DatFromEntries(entries, w::Bytes(size_t{IndexMembers} * memberSize, 0x5A)));
}

const fs::path& IndexArchive()
{
    static const fs::path path = [] {
        const fs::path file = FixtureDir() / "index.dat";
        WriteIndexArchive(file);
        return file;
    }();
    return path;
}

// Xorshift: the state must start nonzero, since zero would only ever yield zero.
uint64_t NextRandom(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Sorts its own copy, so the caller's samples keep their iteration order, which the ratios in
// ~TPair depend on.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

TPair::~TPair()
{
    if (FArchive.empty())
        return;
    std::vector<double> ratios;
    for (size_t i = 0; i < FArchive.size(); ++i)
        ratios.push_back(FArchive[i] / FBaseline[i]);
    // The ratio is not archive_ms over baseline_ms: times 2, 4, 9 against 1, 4, 3 give ratios 2,
    // 1, 3 with median 2, while the medians give 4 / 3.
    FState.counters["archive_ms"] = Median(FArchive) * 1000.0;
    FState.counters["baseline_ms"] = Median(FBaseline) * 1000.0;
    FState.counters["ratio"] = Median(ratios);
}

int64_t ProcStatusBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

TChildRun RunChild(const std::vector<std::string>& argv, const char* stdoutPath)
{
    TChildRun run;
    int fds[2] = {-1, -1};
    if (stdoutPath == nullptr && ::pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds the write end open, the read loop below would never see end of
    // file.
    if (fds[1] >= 0)
        ::close(fds[1]);
    char buffer[4096];
    // Drains the pipe before waiting, because a child blocked on a full pipe would never exit.
    for (ssize_t n; spawned == 0 && fds[0] >= 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.Output.append(buffer, static_cast<size_t>(n));
    if (fds[0] >= 0)
        ::close(fds[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux reports ru_maxrss in KiB.
    run.PeakRssBytes = int64_t{usage.ru_maxrss} * 1024;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TChildRun RunMeasured(const std::vector<std::string>& argv, const std::string& stdoutPath)
{
    std::vector<std::string> helper = {fs::read_symlink("/proc/self/exe").string(), std::string(RunMeasuredFlag),
                                       stdoutPath};
    helper.insert(helper.end(), argv.begin(), argv.end());
    const TChildRun outer = RunChild(helper);
    TChildRun run;
    long long peak = 0;
    if (outer.Status == 0 &&
        std::sscanf(outer.Output.c_str(), "%d %lf %lld", &run.Status, &run.Seconds, &peak) == 3)
        run.PeakRssBytes = peak;
    return run;
}

// Returns 0 even when the command fails, since the command's own status travels in the printed
// line.
int RunMeasuredMain(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::vector<std::string> command(argv + 3, argv + argc);
    const TChildRun run = RunChild(command, argv[2]);
    std::printf("%d %.9f %lld\n", run.Status, run.Seconds, static_cast<long long>(run.PeakRssBytes));
    return 0;
}

void RunProgram(const std::vector<std::string>& argv)
{
    // A program that could not start or was killed by a signal has status -1, so it throws too.
    if (RunChild(argv, "/dev/null").Status != 0)
        throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
}

} // namespace kelvandor::bench
