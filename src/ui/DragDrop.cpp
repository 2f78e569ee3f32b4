#include "DragDrop.h"

#include "ErrorBoundary.h"
#include "Paths.h"

#include <QApplication>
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
    const auto status = std::filesystem::status(ToPath(path), ec);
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
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    if (FControl != nullptr)
        FControl->setAcceptDrops(FOrgAcceptDrops);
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
    // Watched at the application, so that widgets inside the control that
    // take drops of their own (a line edit takes text) do not swallow files.
    qApp->installEventFilter(this);
    FControl->setAcceptDrops(true);
}

void TDragDrop::Loaded()
{
    if (FControl == nullptr)
        SetControl(nullptr);
}

bool IsOwnFileDrag(const QObject* source, const QWidget* control, const QMimeData* data)
{
    const auto* widget = qobject_cast<const QWidget*>(source);
    return widget != nullptr && control != nullptr && data != nullptr && widget->window() == control->window() &&
           data->hasUrls();
}

bool TDragDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (FControl == nullptr || widget == nullptr || (widget != FControl && !FControl->isAncestorOf(widget)))
        return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    if (IsOwnFileDrag(drop->source(), FControl, drop->mimeData())) {
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        return true;
    }
    const QStringList paths = LocalPaths(drop->mimeData());
    if (paths.isEmpty()) {
        // Other drags are left to the widgets inside that take them.
        if (widget != FControl)
            return QObject::eventFilter(watched, event);
        drop->ignore();
        return true;
    }
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // The copy cursor only for drags that carry local files.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    case QEvent::Drop: {
        // The drop is finished whatever the handlers do.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        std::exception_ptr failure;
        try {
            DropFiles(paths);
        } catch (...) {
            failure = std::current_exception();
        }
        // The source program's drag ends when this event returns; the end of
        // the drop, and any error box, come after it.
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                if (failure)
                    ShowException(failure);
                else
                    WithErrorBox([this] { DropFilesComplete(); });
            },
            Qt::QueuedConnection);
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
}

void TDragDrop::DropFilesComplete()
{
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
