#include "FileWatch.h"

#include "ErrorBoundary.h"
#include "UiServices.h"

#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>

namespace kelvandor::ui {

namespace {

// One box for failed reloads at a time, whichever window's file failed.
// While it is open, files can fail again (the box runs its own event loop,
// and the watches go on): those failures are counted into the open box
// rather than stacking boxes that close only newest first.
bool g_ReloadBoxOpen = false;
int g_FailuresSinceBox = 0;

} // namespace

TFileWatch::TFileWatch(QWidget* window)
    : QObject(window), FWindow(window), FWatcher(new QFileSystemWatcher(this)), FSettle(new QTimer(this))
{
    FSettle->setSingleShot(true);
    FSettle->setInterval(SettleMs);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        FChanged = true;
        FSettle->start();
    });
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FSettle->start(); });
    connect(FSettle, &QTimer::timeout, this, [this] { Settled(); });
    FWindow->installEventFilter(this);
}

void TFileWatch::Watch(const QString& Path)
{
    Stop();
    FPath = QFileInfo(Path).absoluteFilePath();
    FLoaded = StampOf();
    Arm();
}

void TFileWatch::Stop()
{
    FSettle->stop();
    if (const QStringList paths = FWatcher->files() + FWatcher->directories(); !paths.isEmpty())
        FWatcher->removePaths(paths);
    FPath.clear();
    FChanged = false;
    FFailing = false;
}

void TFileWatch::Arm()
{
    const QString folder = QFileInfo(FPath).absolutePath();
    if (!FWatcher->directories().contains(folder))
        FWatcher->addPath(folder);
    if (!FWatcher->files().contains(FPath) && QFileInfo::exists(FPath))
        FWatcher->addPath(FPath);
}

TFileWatch::TStamp TFileWatch::StampOf() const
{
    const QFileInfo info(FPath);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified(), info.metadataChangeTime()};
}

void TFileWatch::Settled()
{
    if (!Watching())
        return;
    Arm();
    const TStamp now = StampOf();
    // A file that has gone is waited for: the last good content stays, and
    // the folder's watch sees it come back.
    if (!now.Exists)
        return;
    if (!FChanged && now == FLoaded)
        return;
    FChanged = false;
    FLoaded = now;
    try {
        if (Reload)
            Reload();
        FFailing = false;
    } catch (...) {
        if (g_ReloadBoxOpen) {
            FFailing = true;
            ++g_FailuresSinceBox;
            Services().SetOpenErrorNote(
                QStringLiteral("このあとも %1 回、読み込みに失敗しました。\n最後は %2: %3")
                    .arg(g_FailuresSinceBox)
                    .arg(QFileInfo(FPath).fileName(), ErrorBoxText(ExceptionMessage(std::current_exception()))));
            return;
        }
        // One box per run of failures: a file saved again and again in a
        // broken state does not bring up a box for every save.
        if (!FFailing) {
            FFailing = true;
            g_ReloadBoxOpen = true;
            g_FailuresSinceBox = 0;
            // The box names the file: nothing else on screen says which
            // watched file failed.
            const QString text = ErrorBoxText(
                QStringLiteral("%1: %2").arg(QFileInfo(FPath).fileName(), ExceptionMessage(std::current_exception())));
            try {
                Services().ShowError(FWindow, text, ExceptionDetails(std::current_exception()));
            } catch (...) {
                // Nothing more can be done if even the box fails.
            }
            g_ReloadBoxOpen = false;
        }
    }
}

bool TFileWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow && event->type() == QEvent::Hide && !FWindow->isVisible())
        Stop();
    return QObject::eventFilter(watched, event);
}

} // namespace kelvandor::ui
