// The members as thumbnails, against the list, in the same run.
//
// BM_ThumbnailFirstScreen: the 2,000-sprite archive of the contact-sheet
// benchmark (WriteCharacterArchive) in the main window at 1100 x 760. One
// filter change (the 100 members whose names hold "_019", none of them on
// the first screen before) painted by the list, beside the same change in
// the grid until every cell on screen shows its picture, with nothing
// drawn before (the thumbnails are forgotten first). ratio: the grid's
// median over the list's (goal: at most 3). switch_ms and switch_ratio:
// from 表示 → サムネイル, nothing drawn, to the first screen of pictures.
//
// BM_ThumbnailScroll: 1,000,000 members, one in a hundred a sprite, the
// rest 8-byte members; the list and the grid each in a child process of
// their own, scrolled from top to bottom in 400 steps (as the scroll bar's
// thumb dragged down moves it), every step painted and timed. Reports the
// frames' medians and 95th percentiles and their ratios, the share of
// frames over 16.7 ms, and the resident memory each process holds after
// the scroll: grid_over_list_MiB is what the grid holds beyond the list
// (goal: at most the thumbnails' cache, 64 MiB).
//
// BM_PageThumbnailFirstScreen: the page (build-web/page, made by
// web/build.sh) in headless Chromium, the same filter change in its grid,
// from Enter until every cell on screen has its picture
// (bench/web/page-thumbnails.mjs), beside the viewer's grid in turns; ratio is
// the page's over the viewer's (goal: at most 2); ahead_ms: the page's time
// until its worker had drawn the screen ahead too.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/kelvandor_thumbnail_bench
//   build/bench/kelvandor_thumbnail_bench --write-sprite-archive FILE   (the 2,000 sprites, to keep)

#include "BenchSupport.h"
#include "SpriteFixtures.h"

#include "formats/ThumbnailStore.h"
#include "ui/ErrorBoundary.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/ReportView.h"
#include "ui/ThumbnailLoader.h"
#include "ui/ThumbnailView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

using namespace kelvandor;
using namespace kelvandor::bench;
using namespace kelvandor::ui;
namespace fs = std::filesystem;
namespace w = kelvandor::writers;

namespace {

constexpr std::string_view ScrollFlag = "--scroll";
const QString Pattern = QStringLiteral("_019");
constexpr int ScrollSteps = 400;

const fs::path& CharacterArchive()
{
    static const fs::path path = [] {
        const fs::path file = FixtureDir() / "sprites.dat";
        WriteCharacterArchive(file);
        return file;
    }();
    return path;
}

// 1,000,000 members, every hundredth a small sprite of one 32 x 40 image
// (fifty sprites' bytes in turn), the others 8 bytes; names as in the
// list's benchmark archive, half of them Hangul.
const fs::path& MostlyOtherArchive()
{
    static const fs::path path = [] {
        std::vector<w::Bytes> sprites;
        for (uint32_t k = 0; k < 50; ++k) {
            w::ImageBlockBuilder block(false);
            w::YpfFile file;
            file.Definitions = {{.ImageDefs = {block.RunLength(-16, -40, w::RandomRuns(32, 40, false, k))}}};
            file.ImageBlock = block.Take();
            sprites.push_back(w::YpfBytes(file));
        }
        const std::vector<w::Bytes> prefixes = {w::Ascii("monster"), w::Encode(u"몬스터"), w::Ascii("item"), w::Encode(u"아이템")};
        std::vector<w::DatEntry> entries;
        w::Bytes tail;
        uint32_t offset = 4 + 36 * (IndexMembers + 1);
        for (int32_t i = 0; i < IndexMembers; ++i) {
            const bool sprite = i % 100 == 50;
            w::Bytes name = prefixes[static_cast<size_t>(i) % prefixes.size()];
            char digits[24];
            std::snprintf(digits, sizeof digits, "_%07d%s", i, sprite ? ".ypf" : ".bin");
            name.insert(name.end(), digits, digits + std::strlen(digits));
            entries.push_back({offset, std::move(name)});
            const w::Bytes bytes = sprite ? sprites[static_cast<size_t>(i / 100) % sprites.size()] : w::Bytes(8, 0x5A);
            tail.insert(tail.end(), bytes.begin(), bytes.end());
            offset += static_cast<uint32_t>(bytes.size());
        }
        entries.push_back({offset, {}});
        const fs::path file = FixtureDir() / "mostly-other.dat";
        w::WriteFile(file, w::DatFromEntries(entries, tail));
        return file;
    }();
    return path;
}

// The main window on an archive, shown at 1100 x 760.
class TWindow {
public:
    explicit TWindow(const fs::path& archive)
        : FForm(std::make_unique<TfrmDD>(QStringList{QString::fromStdString(archive.string())}))
    {
        FForm->show();
        // After the first show, which gives the window its designed size.
        FForm->resize(1100, 760);
        for (int k = 0; k < 20; ++k)
            QApplication::processEvents();
    }
    TfrmDD& Form() { return *FForm; }
    TThumbnailView& Grid() { return *FForm->Thumbnails()->View(); }

    // Until every cell on screen shows its picture, then painted.
    void UntilDrawn()
    {
        QElapsedTimer limit;
        limit.start();
        Grid().viewport()->repaint();
        while (!Grid().ScreenComplete() && limit.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            Grid().viewport()->repaint();
        }
        Grid().viewport()->repaint();
        QApplication::processEvents();
    }
    void Settle()
    {
        UntilDrawn();
        while (!Grid().Loader()->Idle())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    // The list: the filter changed, the rows painted.
    double ListFilter()
    {
        FForm->ShowThumbnails(false);
        FForm->ApplyFilter(QString());
        QApplication::processEvents();
        return Timed([&] {
            FForm->ApplyFilter(Pattern);
            FForm->lvFileList->viewport()->repaint();
            QApplication::processEvents();
        });
    }

    // The grid: the same change, nothing drawn before, until its first
    // screen of pictures is painted.
    double GridFilter()
    {
        FForm->ShowThumbnails(true);
        FForm->ApplyFilter(QString());
        Settle();
        Grid().ArchiveChanged();
        return Timed([&] {
            FForm->ApplyFilter(Pattern);
            UntilDrawn();
        });
    }

    // From the list, nothing drawn, to the grid's first screen of pictures.
    double Switch()
    {
        FForm->ShowThumbnails(false);
        FForm->ApplyFilter(Pattern);
        Settle();
        Grid().ArchiveChanged();
        QApplication::processEvents();
        return Timed([&] {
            FForm->ShowThumbnails(true);
            UntilDrawn();
        });
    }

private:
    std::unique_ptr<TfrmDD> FForm;
};

void BM_ThumbnailFirstScreen(benchmark::State& state)
{
    TWindow window(CharacterArchive());
    (void)window.ListFilter();
    (void)window.GridFilter();
    std::vector<double> switches;
    TPair pair(state);
    for (auto _ : state) {
        pair.Run([&] { return window.GridFilter(); }, [&] { return window.ListFilter(); });
        switches.push_back(window.Switch());
    }
    state.counters["switch_ms"] = Median(switches) * 1e3;
    state.counters["shown"] = window.Form().Model()->rowCount();
    state.counters["cells_on_screen"] = window.Grid().RowsOnScreen().second - window.Grid().RowsOnScreen().first;
    state.counters["threads"] = window.Grid().Loader()->Threads();
}

// --- scrolling a million members (each view in a child of its own) --------

// The child: the window on the archive, the view chosen, scrolled top to
// bottom; prints its resident set, then each step's seconds, one a line.
int Scroll(const std::string& view, const std::string& archive)
{
    int argc = 1;
    char name[] = "kelvandor_thumbnail_bench";
    char* argv[] = {name, nullptr};
    TApplication app(argc, argv);
    TWindow window(archive);
    const bool grid = view == "grid";
    window.Form().ShowThumbnails(grid);
    if (grid)
        window.UntilDrawn();
    QAbstractItemView* shown = grid ? static_cast<QAbstractItemView*>(&window.Grid()) : window.Form().lvFileList;
    QScrollBar* bar = shown->verticalScrollBar();
    std::vector<double> frames;
    for (int step = 1; step <= ScrollSteps; ++step) {
        const int value = static_cast<int>(int64_t{bar->maximum()} * step / ScrollSteps);
        frames.push_back(Timed([&] {
            bar->setValue(value);
            shown->viewport()->repaint();
            QApplication::processEvents();
        }));
    }
    if (grid)
        window.Settle();
    std::printf("%lld\n", static_cast<long long>(ProcStatusBytes("VmRSS")));
    for (const double f : frames)
        std::printf("%.9f\n", f);
    return 0;
}

struct TScrollRun {
    int64_t RssBytes = 0;
    std::vector<double> Frames;
};

TScrollRun RunScroll(const std::string& view)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const TChildRun run = RunChild({self, std::string(ScrollFlag), view, MostlyOtherArchive().string()});
    TScrollRun parsed;
    std::istringstream lines(run.Output);
    if (run.Status != 0 || !(lines >> parsed.RssBytes))
        return {};
    for (double f = 0; lines >> f;)
        parsed.Frames.push_back(f);
    return parsed;
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_ThumbnailScroll(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    (void)MostlyOtherArchive();
    std::vector<double> gridFrames, listFrames, gridRss, listRss;
    TPair pair(state);
    bool failed = false;
    for (auto _ : state) {
        pair.Run(
            [&] {
                const TScrollRun run = RunScroll("grid");
                failed |= run.Frames.size() != ScrollSteps;
                gridFrames.insert(gridFrames.end(), run.Frames.begin(), run.Frames.end());
                gridRss.push_back(static_cast<double>(run.RssBytes));
                return Median(run.Frames);
            },
            [&] {
                const TScrollRun run = RunScroll("list");
                failed |= run.Frames.size() != ScrollSteps;
                listFrames.insert(listFrames.end(), run.Frames.begin(), run.Frames.end());
                listRss.push_back(static_cast<double>(run.RssBytes));
                return Median(run.Frames);
            });
    }
    if (failed) {
        state.SkipWithError("a view did not scroll");
        return;
    }
    const auto over = [](const std::vector<double>& frames) {
        return static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 1.0 / 60; })) /
               static_cast<double>(frames.size());
    };
    state.counters["grid_frame_ms"] = Median(gridFrames) * 1e3;
    state.counters["list_frame_ms"] = Median(listFrames) * 1e3;
    state.counters["grid_p95_ms"] = Percentile(gridFrames, 0.95) * 1e3;
    state.counters["list_p95_ms"] = Percentile(listFrames, 0.95) * 1e3;
    state.counters["p95_ratio"] = Percentile(gridFrames, 0.95) / Percentile(listFrames, 0.95);
    state.counters["grid_over_16ms"] = over(gridFrames);
    state.counters["list_over_16ms"] = over(listFrames);
    state.counters["grid_rss_MiB"] = Median(gridRss) / MiB;
    state.counters["list_rss_MiB"] = Median(listRss) / MiB;
    state.counters["grid_over_list_MiB"] = (Median(gridRss) - Median(listRss)) / MiB;
}

// --- the page beside the viewer --------------------------------------------

constexpr int PageRuns = 5;

// The page's times for the change, in a fresh browser: until the screen's
// pictures, and until the screen ahead's too; 0 when it failed.
struct TPageRun {
    double Screen = 0;
    double Ahead = 0;
};

TPageRun RunPageThumbnails()
{
    const TChildRun run = RunChild({KELVANDOR_NODE, KELVANDOR_SOURCE "/bench/web/page-thumbnails.mjs", KELVANDOR_PAGE,
                                    CharacterArchive().string(), Pattern.toStdString(), "1"});
    TPageRun times;
    std::istringstream line(run.Output);
    return run.Status == 0 && (line >> times.Screen >> times.Ahead) ? times : TPageRun{};
}

void BM_PageThumbnailFirstScreen(benchmark::State& state)
{
    if (!fs::exists(KELVANDOR_PAGE "/index.html")) {
        state.SkipWithError("no page: build it with web/build.sh");
        return;
    }
    TWindow window(CharacterArchive());
    (void)window.GridFilter();
    (void)RunPageThumbnails();
    bool failed = false;
    std::vector<double> ahead;
    TPair pair(state);
    for (auto _ : state)
        pair.Run(
            [&] {
                const TPageRun times = RunPageThumbnails();
                failed |= times.Screen == 0;
                ahead.push_back(times.Ahead);
                return times.Screen;
            },
            [&] { return window.GridFilter(); });
    if (failed)
        state.SkipWithError("the page did not draw its thumbnails");
    state.counters["ahead_ms"] = Median(ahead) * 1e3;
}

} // namespace

BENCHMARK(BM_ThumbnailFirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ThumbnailScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PageThumbnailFirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PageRuns);

int main(int argc, char** argv)
{
    if (argc == 4 && argv[1] == ScrollFlag)
        return Scroll(argv[2], argv[3]);
    // The 2,000-sprite archive, to keep (for a look at it in the viewer).
    if (argc == 3 && argv[1] == std::string_view("--write-sprite-archive")) {
        WriteCharacterArchive(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
