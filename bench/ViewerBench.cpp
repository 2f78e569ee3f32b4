// The viewer with 1,000,000 members.
//
// BM_FirstPaint: from starting a process to the first rows of the member
// list painted, for the 1,000,000-member archive beside the demo archive,
// alternating (see TPair). The child starts the viewer as its program entry
// does and, once the list's viewport has painted rows, prints its resident
// set and ends; the parent times it from the spawn to that line. It needs an
// X display:
//
//   xvfb-run -s "-screen 0 1280x1024x24" build/bench/kelvandor_viewer_bench
//
// BM_PageFirstPaint: the same for the page (build-web/page, made by
// web/build.sh) in headless Chromium, beside the viewer in turns, on the same
// 1,000,000-member archive: from choosing the archive in the loaded page to
// its first rows painted (bench/web/page-first-paint.mjs), and the memory of
// the tab's renderer process beside the viewer's, both as proportional set
// sizes (a browser's processes share much of their memory). The page paints
// its first rows while it still reads the index; loaded_ms is the time
// until the whole index is in (the list complete, every call answered),
// loaded_ratio that beside the viewer's first paint.
//
// BM_FilterKeystroke and BM_SortByName: what one typed filter (after the
// bar's pause) and one header click cost the main window over 1,000,000
// members, repaint included. BM_PageFilterKeystroke: the same filters in
// the page, from Enter in its filter box to the filtered rows painted
// (bench/web/page-filter-keystroke.mjs).

#include "BenchSupport.h"

#include "archive/asdat.h"
#include "ui/ArchivePreload.h"
#include "ui/ErrorBoundary.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/TextForm.h"
#include "ui/ypf.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QTimer>
#include <QHeaderView>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

using namespace kelvandor;
using namespace kelvandor::bench;
using namespace kelvandor::ui;

namespace {

constexpr std::string_view FirstPaintFlag = "--first-paint";

// This process's proportional set size in bytes (shared pages counted in
// shares), as the page's benchmark counts a browser's renderer; -1 unknown.
int64_t ProportionalBytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    int64_t kib = 0;
    while (rollup >> key >> kib) {
        if (key == "Pss:")
            return kib * 1024;
        rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

// Ends the event loop once the list's viewport has painted rows: the paint
// event is followed by the flush to the screen, so a zero timer posted from
// it fires after both.
class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(TfrmDD* form) : FForm(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!FSeen && event->type() == QEvent::Paint && FForm->lvFileList->model()->rowCount() > 0) {
            FSeen = true;
            QTimer::singleShot(0, [] {
                std::printf("%lld %lld\n", static_cast<long long>(ProcStatusBytes("VmRSS")),
                            static_cast<long long>(ProportionalBytes()));
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TfrmDD* FForm;
    bool FSeen = false;
};

// The viewer's start-up, as its program entry does it, until rows show.
int FirstPaint(int argc, char** argv)
{
    char* programArgs[] = {argv[0], argv[argc - 1], nullptr};
    std::unique_ptr<TArchivePreload> preload = PreloadArchiveArgument(2, programArgs);
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvandor"));
    auto* frmDD = new TfrmDD({QString::fromLocal8Bit(argv[argc - 1])}, std::move(preload));
    auto* frmypf = new Tfrmypf(frmDD);
    auto* frmText = new TfrmText(frmDD);
    frmDD->SetPreviewWindows(frmypf, frmText);
    TPaintWatch watch(frmDD);
    frmDD->lvFileList->viewport()->installEventFilter(&watch);
    frmDD->show();
    const int rc = QApplication::exec();
    delete frmDD;
    return rc;
}

struct TPaintRun {
    double Seconds = 0;
    int64_t RssBytes = 0;
    int64_t PssBytes = 0; // the proportional set: shared pages counted in shares
};

TPaintRun RunFirstPaint(const std::string& archive)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const TChildRun run = RunChild({self, std::string(FirstPaintFlag), archive});
    if (run.Status != 0 || run.Output.empty())
        return {};
    char* end = nullptr;
    const long long rss = std::strtoll(run.Output.c_str(), &end, 10);
    return {run.Seconds, rss, std::strtoll(end, nullptr, 10)};
}

void BM_FirstPaint(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    const std::string big = IndexArchive().string();
    const std::string demo = KELVANDOR_DEMO;
    // Libraries, fonts and both files in the cache first.
    (void)RunFirstPaint(demo);
    (void)RunFirstPaint(big);
    std::vector<double> bigRss;
    std::vector<double> demoRss;
    bool failed = false;
    TPair pair(state);
    for (auto _ : state) {
        pair.Run(
            [&] {
                const TPaintRun run = RunFirstPaint(big);
                failed |= run.RssBytes == 0;
                bigRss.push_back(static_cast<double>(run.RssBytes));
                return run.Seconds;
            },
            [&] {
                const TPaintRun run = RunFirstPaint(demo);
                failed |= run.RssBytes == 0;
                demoRss.push_back(static_cast<double>(run.RssBytes));
                return run.Seconds;
            });
    }
    if (failed) {
        state.SkipWithError("the viewer did not paint its rows");
        return;
    }
    state.counters["rss_MiB"] = Median(bigRss) / MiB;
    state.counters["demo_rss_MiB"] = Median(demoRss) / MiB;
    // What holding the large archive open costs beyond the demo's.
    state.counters["archive_MiB"] = (Median(bigRss) - Median(demoRss)) / MiB;
}

struct TPageRun {
    double Seconds = 0;
    double LoadedSeconds = 0;
    int64_t RssBytes = 0;
};

TPageRun RunPageFirstPaint(const std::string& archive)
{
    const TChildRun run =
        RunChild({KELVANDOR_NODE, KELVANDOR_SOURCE "/bench/web/page-first-paint.mjs", KELVANDOR_PAGE, archive});
    if (run.Status != 0 || run.Output.empty())
        return {};
    // "first-rows-seconds loaded-seconds pss-bytes"
    std::istringstream line(run.Output);
    TPageRun parsed;
    line >> parsed.Seconds >> parsed.LoadedSeconds >> parsed.RssBytes;
    return line ? parsed : TPageRun{};
}

void BM_PageFirstPaint(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    if (!std::filesystem::exists(KELVANDOR_PAGE "/index.html")) {
        state.SkipWithError("no page: build it with web/build.sh");
        return;
    }
    const std::string big = IndexArchive().string();
    (void)RunFirstPaint(big);
    (void)RunPageFirstPaint(big);
    std::vector<double> pageRss;
    std::vector<double> viewerRss;
    std::vector<double> pageLoaded;
    std::vector<double> viewerSeconds;
    bool failed = false;
    TPair pair(state);
    for (auto _ : state) {
        pair.Run(
            [&] {
                const TPageRun run = RunPageFirstPaint(big);
                failed |= run.RssBytes == 0;
                pageRss.push_back(static_cast<double>(run.RssBytes));
                pageLoaded.push_back(run.LoadedSeconds);
                return run.Seconds;
            },
            [&] {
                const TPaintRun run = RunFirstPaint(big);
                failed |= run.RssBytes == 0;
                viewerRss.push_back(static_cast<double>(run.RssBytes));
                viewerSeconds.push_back(run.Seconds);
                return run.Seconds;
            });
    }
    if (failed) {
        state.SkipWithError("the page or the viewer did not paint its rows");
        return;
    }
    state.counters["loaded_ms"] = Median(pageLoaded) * 1e3;
    state.counters["loaded_ratio"] = Median(pageLoaded) / Median(viewerSeconds);
    state.counters["page_pss_MiB"] = Median(pageRss) / MiB;
    state.counters["viewer_pss_MiB"] = Median(viewerRss) / MiB;
    state.counters["pss_ratio"] = Median(pageRss) / Median(viewerRss);
}

constexpr int PageKeystrokes = 10;

void BM_PageFilterKeystroke(benchmark::State& state, const char* pattern)
{
    if (!std::filesystem::exists(KELVANDOR_PAGE "/index.html")) {
        state.SkipWithError("no page: build it with web/build.sh");
        return;
    }
    // One browser for every keystroke: the page opens the archive once.
    const TChildRun run = RunChild({KELVANDOR_NODE, KELVANDOR_SOURCE "/bench/web/page-filter-keystroke.mjs", KELVANDOR_PAGE,
                                    IndexArchive().string(), pattern, std::to_string(PageKeystrokes)});
    std::vector<double> seconds;
    std::istringstream lines(run.Output);
    for (double value = 0; lines >> value;)
        seconds.push_back(value);
    if (run.Status != 0 || seconds.size() != PageKeystrokes) {
        state.SkipWithError("the page did not filter its rows");
        return;
    }
    size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(seconds[next++ % seconds.size()]);
}

// The main window with the large archive open, shown, for the measurements
// that act on it.
class TOpenWindow {
public:
    TOpenWindow()
    {
        FForm = std::make_unique<TfrmDD>(QStringList{QString::fromStdString(IndexArchive().string())});
        FForm->show();
        QApplication::processEvents();
    }
    TfrmDD& Form() { return *FForm; }

    // Runs f, then lets the window repaint; the seconds both took.
    template <class F>
    double Repainted(F&& f)
    {
        return Timed([&] {
            f();
            FForm->lvFileList->viewport()->repaint();
            QApplication::processEvents();
        });
    }

private:
    std::unique_ptr<TfrmDD> FForm;
};

void BM_FilterKeystroke(benchmark::State& state, QString pattern)
{
    TOpenWindow window;
    int shown = 0;
    for (auto _ : state) {
        const double seconds = window.Repainted([&] { window.Form().ApplyFilter(pattern); });
        shown = window.Form().Model()->rowCount();
        state.SetIterationTime(seconds);
        // Back to every member, untimed, so each keystroke filters all.
        window.Form().ApplyFilter(QString());
    }
    state.counters["rows_shown"] = shown;
}

void BM_SortByName(benchmark::State& state)
{
    TOpenWindow window;
    for (auto _ : state) {
        const double seconds = window.Repainted([&] { window.Form().SortBy(TFileListModel::ColFileName); });
        state.SetIterationTime(seconds);
        // Descending, then archive order again: the next click sorts anew.
        window.Form().SortBy(TFileListModel::ColFileName);
        window.Form().SortBy(TFileListModel::ColFileName);
    }
}

} // namespace

BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PageFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_FilterKeystroke, plain_text, QStringLiteral("monster_0012"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FilterKeystroke, hangul, QStringLiteral("몬스터"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FilterKeystroke, wildcards, QStringLiteral("*_00?1*.ypf"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_PageFilterKeystroke, plain_text, "monster_0012")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PageKeystrokes);
BENCHMARK_CAPTURE(BM_PageFilterKeystroke, hangul, "몬스터")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PageKeystrokes);
BENCHMARK_CAPTURE(BM_PageFilterKeystroke, wildcards, "*_00?1*.ypf")
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(PageKeystrokes);

int main(int argc, char** argv)
{
    if (argc == 3 && argv[1] == FirstPaintFlag)
        return FirstPaint(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The window measurements need no screen of their own.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    TApplication app(qtArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
