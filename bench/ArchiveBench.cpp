// Archive benchmarks. Each measurement sits beside a baseline that does only
// the part of the work no reader can avoid: reading the same index bytes, or
// writing the same member files from memory. The two alternate inside every
// iteration, so a machine that others share slows both alike; the reported
// time is the archive's, and the counters give the baseline and the ratio.
//
// Fixtures are made once per process by our own writers in a temporary
// folder that is removed at exit.

#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/asdat.h"

#include "BenchSupport.h"
#include "Writers.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

using namespace kelvandor;
using namespace kelvandor::bench;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

constexpr int32_t IndexMembers = 1'000'000;
constexpr int32_t ExtractMembers = 20'000;
constexpr int64_t ExtractBytes = 200'000'000;
constexpr int64_t ExtractMeanSize = ExtractBytes / ExtractMembers;
// Runs the index measurement in a fresh process, so nothing the benchmark
// itself allocated counts towards the peak.
constexpr std::string_view IndexMemoryFlag = "--measure-index-memory";

constexpr double MiB = 1024.0 * 1024.0;

w::Bytes Digits(int32_t value, const char* suffix)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "_%06d%s", value, suffix);
    return w::Bytes(text, text + n);
}

// --- A 1,000,000-member index ---------------------------------------------

// Half the names are ASCII, half begin with Hangul in EUC-KR, as in the
// game's own archives. Every member holds 16 bytes.
const fs::path& IndexArchive()
{
    static const fs::path path = [] {
        const std::vector<w::Bytes> hangul = {w::Encode(u"캐릭터"), w::Encode(u"몬스터"), w::Encode(u"아이템"),
                                              w::Encode(u"배경지도")};
        const std::vector<w::Bytes> ascii = {w::Ascii("char"), w::Ascii("monster"), w::Ascii("item"),
                                             w::Ascii("map")};
        constexpr uint32_t memberSize = 16;
        std::vector<w::DatEntry> entries;
        entries.reserve(IndexMembers + 1);
        uint32_t offset = 4 + 36 * (IndexMembers + 1);
        for (int32_t i = 0; i < IndexMembers; ++i) {
            w::Bytes name = (i % 2 == 0 ? ascii : hangul)[static_cast<size_t>(i / 2) % 4];
            const w::Bytes tail = Digits(i, i % 3 == 0 ? ".ypf" : ".tbl");
            name.insert(name.end(), tail.begin(), tail.end());
            entries.push_back({offset, std::move(name)});
            offset += memberSize;
        }
        entries.push_back({offset, {}});
        const fs::path file = FixtureDir() / "index.dat";
        w::WriteFile(file, w::DatFromEntries(entries, w::Bytes(size_t{IndexMembers} * memberSize, 0x5A)));
        return file;
    }();
    return path;
}

// The same two reads as the loader (the count, then the whole index in one
// block) into a fresh array, with no names decoded and no members made.
double ReadIndexBytes(const fs::path& path)
{
    std::unique_ptr<uint8_t[]> index;
    const double seconds = Timed([&] {
        TFileStream stream(path, TFileStream::Mode::OpenReadDenyWrite);
        int32_t n = 0;
        stream.ReadBuffer(&n, sizeof n);
        const auto bytes = int64_t{36} * n;
        index.reset(new uint8_t[static_cast<size_t>(bytes)]);
        stream.ReadBuffer(index.get(), bytes);
        benchmark::DoNotOptimize(index.get());
    });
    index.reset(); // freeing is not reading
    return seconds;
}

double LoadIndex(const fs::path& path)
{
    auto dat = std::make_unique<TAsDat>();
    const double seconds = Timed([&] {
        dat->LoadFromFile(path);
        benchmark::DoNotOptimize(dat->Count());
    });
    dat.reset(); // freeing is not loading
    return seconds;
}

void BM_LoadIndex(benchmark::State& state)
{
    const fs::path& path = IndexArchive();
    (void)GetEucKrEncoding(); // created once per run, not per load
    TPair pair(state);
    for (auto _ : state)
        pair.Run([&] { return LoadIndex(path); }, [&] { return ReadIndexBytes(path); });
    state.SetItemsProcessed(state.iterations() * IndexMembers);
}

// --- Peak memory of the loaded index --------------------------------------

// A field of /proc/self/status in bytes (VmRSS, VmHWM), or -1.
int64_t ProcStatusBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Runs in the fresh process: loads the index once and prints the growth of
// the resident set at its peak, the resident growth kept afterwards, the
// heap kept, and the process's own peak.
int MeasureIndexMemory(const char* archive)
{
    (void)GetEucKrEncoding(); // the converter's tables are not the index's
    // Restarts the peak from here, so start-up does not hide the load.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t rssBefore = ProcStatusBytes("VmRSS");
    const int64_t hwmBefore = ProcStatusBytes("VmHWM");
    const int64_t heapBefore = HeapInUse();
    TAsDat dat;
    dat.LoadFromFile(archive);
    const int64_t hwmAfter = ProcStatusBytes("VmHWM");
    const int64_t rssAfter = ProcStatusBytes("VmRSS");
    const int64_t heapAfter = HeapInUse();
    // A peak that predates the load would be no measure of it.
    if (rssBefore < 0 || hwmBefore - rssBefore > (1 << 20) || dat.Count() != IndexMembers)
        return 1;
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(hwmAfter - rssBefore),
                static_cast<long long>(rssAfter - rssBefore), static_cast<long long>(heapAfter - heapBefore),
                static_cast<long long>(hwmAfter));
    return 0;
}

std::optional<std::vector<long long>> RunMeasureProcess(const fs::path& archive)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag(IndexMemoryFlag);
    std::string path = archive.string();
    char* argv[] = {self.data(), flag.data(), path.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::vector<long long> values(4);
    if (std::sscanf(out.c_str(), "%lld %lld %lld %lld", &values[0], &values[1], &values[2], &values[3]) != 4)
        return std::nullopt;
    return values;
}

void BM_LoadIndex_PeakMemory(benchmark::State& state)
{
    const fs::path& path = IndexArchive();
    std::optional<std::vector<long long>> values;
    for (auto _ : state) {
        values = RunMeasureProcess(path);
        if (!values) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    state.counters["peak_MiB"] = static_cast<double>((*values)[0]) / MiB;
    state.counters["kept_rss_MiB"] = static_cast<double>((*values)[1]) / MiB;
    state.counters["kept_heap_MiB"] = static_cast<double>((*values)[2]) / MiB;
    state.counters["process_hwm_MiB"] = static_cast<double>((*values)[3]) / MiB;
}

// --- Extracting 20,000 members, 200 MB ------------------------------------

struct TExtractFixture {
    fs::path Archive;
    w::Bytes Data; // the members' bytes back to back, for the baseline
    std::vector<uint32_t> Offsets; // of each member within Data
    std::vector<uint32_t> Sizes;
    std::vector<std::string> Names; // file names inside the target folder
};

// Sizes spread from 1,000 to 19,000 bytes in pairs that sum to twice the
// mean, so the total is exactly 200 MB.
const TExtractFixture& ExtractFixture()
{
    static const TExtractFixture fixture = [] {
        TExtractFixture f;
        f.Data.resize(static_cast<size_t>(ExtractBytes));
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i + 8 <= f.Data.size(); i += 8) {
            const uint64_t r = NextRandom(seed);
            std::memcpy(f.Data.data() + i, &r, 8);
        }
        std::vector<w::DatEntry> entries;
        uint32_t dataOffset = 0;
        const uint32_t indexEnd = 4 + 36 * (ExtractMembers + 1);
        for (int32_t i = 0; i < ExtractMembers; ++i) {
            const int64_t spread = (int64_t{i / 2} * 7919) % 9001;
            const auto size = static_cast<uint32_t>(ExtractMeanSize + (i % 2 == 0 ? spread : -spread));
            const w::Bytes name = Digits(i, ".ypf");
            f.Names.emplace_back(name.begin() + 1, name.end());
            f.Offsets.push_back(dataOffset);
            f.Sizes.push_back(size);
            entries.push_back({indexEnd + dataOffset, w::Ascii(f.Names.back())});
            dataOffset += size;
        }
        if (dataOffset != ExtractBytes)
            throw std::logic_error("extraction fixture has the wrong total");
        entries.push_back({indexEnd + dataOffset, {}});
        f.Archive = FixtureDir() / "extract.dat";
        w::WriteFile(f.Archive, w::DatFromEntries(entries, f.Data));
        return f;
    }();
    return fixture;
}

// A created file that hides its handle, so CopyFrom takes the buffered path
// instead of copying inside the kernel; everything else is TFileStream's.
class TBufferedTarget : public TStream {
public:
    explicit TBufferedTarget(const fs::path& path) : FFile(path, TFileStream::Mode::Create) {}
    int64_t Read(void* buffer, int64_t count) override { return FFile.Read(buffer, count); }
    void Write(const void* buffer, int64_t count) override { FFile.Write(buffer, count); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return FFile.Seek(offset, origin); }
    [[nodiscard]] int64_t Size() override { return FFile.Size(); }

private:
    TFileStream FFile;
};

// A fresh, empty folder for every extraction; making it and removing the
// previous one are not timed.
class TFreshFolder {
public:
    ~TFreshFolder() { Remove(); }
    const fs::path& Next()
    {
        Remove();
        FPath = FixtureDir() / ("out-" + std::to_string(++FCount));
        fs::create_directory(FPath);
        // Leaves no dirty pages behind to be written back while timing.
        ::sync();
        return FPath;
    }

private:
    void Remove()
    {
        if (!FPath.empty())
            fs::remove_all(FPath);
    }
    fs::path FPath;
    int FCount = 0;
};

enum class ExtractPath { SaveToFile, BufferedCopy };

// Every member of the archive into dir, under the baseline's file names:
// naming files is the caller's work, not the archive's.
double ExtractAll(const TAsDat& dat, const TExtractFixture& f, const fs::path& dir, ExtractPath how)
{
    return Timed([&] {
        for (int32_t i = 0; i < dat.Count(); ++i) {
            const TAsDatItem item = dat.Items(i);
            const fs::path target = dir / f.Names[static_cast<size_t>(i)];
            if (how == ExtractPath::SaveToFile) {
                item.SaveToFile(target);
            } else {
                TBufferedTarget stream(target);
                item.SaveToStream(stream);
            }
        }
    });
}

// The same files with the same names, written from memory.
double WriteFromMemory(const TExtractFixture& f, const fs::path& dir)
{
    return Timed([&] {
        for (size_t i = 0; i < f.Names.size(); ++i) {
            TFileStream target(dir / f.Names[i], TFileStream::Mode::Create);
            target.WriteBuffer(f.Data.data() + f.Offsets[i], f.Sizes[i]);
        }
    });
}

void Extract(benchmark::State& state, ExtractPath how)
{
    const TExtractFixture& f = ExtractFixture();
    TAsDat dat;
    dat.LoadFromFile(f.Archive);
    TFreshFolder folder;
    // One untimed round first: the first files made in a run take longer.
    (void)ExtractAll(dat, f, folder.Next(), how);
    (void)WriteFromMemory(f, folder.Next());
    TPair pair(state);
    for (auto _ : state)
        pair.Run([&] { return ExtractAll(dat, f, folder.Next(), how); },
                 [&] { return WriteFromMemory(f, folder.Next()); });
    state.SetBytesProcessed(state.iterations() * ExtractBytes);
    state.SetItemsProcessed(state.iterations() * ExtractMembers);
}

// SaveToFile as it is: copy_file_range between the archive and the target
// wherever the kernel allows it.
void BM_Extract_SaveToFile(benchmark::State& state)
{
    Extract(state, ExtractPath::SaveToFile);
}

// The same members through the 1 MiB copy buffer alone.
void BM_Extract_BufferedCopy(benchmark::State& state)
{
    Extract(state, ExtractPath::BufferedCopy);
}

} // namespace

BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_LoadIndex_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Extract_SaveToFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Extract_BufferedCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv)
{
    if (argc == 3 && argv[1] == IndexMemoryFlag)
        return MeasureIndexMemory(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
