#include "DragDrop.h"

#include "ErrorBoundary.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <filesystem>

namespace kelvandor::ui {

namespace {

// The local paths a drag carries, in the order given.
QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// A path whose status cannot be read counts as a folder, as it does with
// the desktop's attribute query.
bool IsFolder(const QString& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(path.toStdU16String()), ec);
    return ec || status.type() == std::filesystem::file_type::not_found || std::filesystem::is_directory(status);
}

} // namespace

TDragDrop::TDragDrop(QWidget* AOwner) : QObject(AOwner) {}

TDragDrop::~TDragDrop()
{
    Unhook();
}

void TDragDrop::Unhook()
{
    if (FControl != nullptr) {
        FControl->removeEventFilter(this);
        FControl->setAcceptDrops(FOrgAcceptDrops);
    }
}

void TDragDrop::SetControl(QWidget* Value)
{
    if (Value == nullptr)
        Value = qobject_cast<QWidget*>(parent());
    if (Value == FControl)
        return;
    Unhook();
    FControl = Value;
    if (FControl == nullptr)
        return;
    FOrgAcceptDrops = FControl->acceptDrops();
    FControl->installEventFilter(this);
    FControl->setAcceptDrops(true);
}

void TDragDrop::Loaded()
{
    if (FControl == nullptr)
        SetControl(nullptr);
}

bool TDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FControl)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The copy cursor only for drags that carry local files.
        auto* drag = static_cast<QDropEvent*>(event);
        if (!LocalPaths(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = LocalPaths(drop->mimeData());
        // The drop is finished whatever the handlers do.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        Guarded([&] { DropFiles(paths); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void TDragDrop::DropFiles(const QStringList& paths)
{
    FFileName.clear();
    FDirectories.clear();
    FFiles.clear();
    // Paths arrive whole: a path cut to a fixed length would name another file.
    for (const QString& path : paths) {
        if (IsFolder(path)) {
            if (!FAllowDir)
                continue;
            if (OnDropFile)
                OnDropFile(this, path, false);
            FDirectories << path;
        } else {
            if (!FAllowFile)
                continue;
            if (OnDropFile)
                OnDropFile(this, path, true);
            FFiles << path;
        }
    }
    // A file wins over any folder, whatever the order of the drop.
    if (FAllowFile && !FFiles.isEmpty()) {
        FFileName = FFiles.first();
        if (OnDropFilesComplete)
            OnDropFilesComplete(this);
    } else if (FAllowDir && !FDirectories.isEmpty()) {
        FFileName = FDirectories.first();
        if (OnDropFilesComplete)
            OnDropFilesComplete(this);
    }
    FDirectories.clear();
    FFiles.clear();
}

} // namespace kelvandor::ui
