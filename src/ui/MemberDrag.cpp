#include "MemberDrag.h"

#include "ErrorBoundary.h"
#include "FileListModel.h"
#include "Paths.h"
#include "UiServices.h"

#include "archive/FileWriter.h"
#include "archive/Strings.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QAbstractItemView>

#include <map>

namespace kelvandor::ui {

namespace {


const QString UriList = QStringLiteral("text/uri-list");

// Shows what went wrong with a drag once the event loop is back: a box
// while the other program waits for the drop would hold its drag.
void ReportAfterDrag(const QStringList& refused, std::exception_ptr failure) noexcept
{
    if (refused.isEmpty() && failure == nullptr)
        return;
    try {
        QTimer::singleShot(0, qApp, [refused, failure] {
            if (failure != nullptr)
                ShowException(failure);
            if (!refused.isEmpty())
                WithErrorBox([&] {
                    Services().ShowWarning(
                        nullptr, NameListText(QStringLiteral("次のファイルは渡しませんでした。"), refused, refused.size()));
                });
        });
    } catch (...) {
        // Out of memory: nothing is left to report with.
    }
}

} // namespace

// --- TDragFolder ------------------------------------------------------------

TDragFolder::TDragFolder() = default;
TDragFolder::~TDragFolder() = default;

QString TDragFolder::Path() const
{
    return FDir != nullptr ? FDir->path() : QString();
}

QString TDragFolder::NextDrag()
{
    if (FDir == nullptr) {
        // Only this user can read what was dragged (the folder is 0700).
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvandor-XXXXXX"));
        if (!dir->isValid())
            throw EFCreateError(QDir::tempPath().toStdString(), dir->errorString().toStdString());
        FDir = std::move(dir);
    }
    return QString::number(++FDrags);
}

// --- TMemberMimeData --------------------------------------------------------

TMemberMimeData::TMemberMimeData(TDragFolder& folder, std::vector<TFile> files, QStringList refused)
    : FFolder(folder), FFiles(std::move(files)), FRefused(std::move(refused))
{
}

TMemberMimeData::~TMemberMimeData()
{
    ReportAfterDrag(FRefused, FFailure);
}

QStringList TMemberMimeData::formats() const
{
    return FFiles.empty() ? QStringList() : QStringList{UriList};
}

bool TMemberMimeData::hasFormat(const QString& mimeType) const
{
    return !FFiles.empty() && mimeType == UriList;
}

QVariant TMemberMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType != UriList || FFiles.empty())
        return {};
    if (!FWritten) {
        FWritten = true;
        // This runs inside the drag protocol: a failure is kept and reported
        // after the drag, and the target gets no files at all rather than
        // some of them.
        try {
            WriteFiles();
        } catch (...) {
            FFailure = std::current_exception();
            FUrls.clear();
        }
    }
    if (FUrls.isEmpty())
        return {};
    // A list of URLs; QMimeData turns it into the uri-list bytes when asked.
    QVariantList urls;
    urls.reserve(FUrls.size());
    for (const QUrl& url : FUrls)
        urls << url;
    return urls;
}

void TMemberMimeData::WriteFiles() const
{
    const QString drag = FFolder.NextDrag();
    const TOutputFolder root(ToPath(FFolder.Path()));
    QList<QUrl> urls;
    for (const TFile& file : FFiles) {
        const QString relative = drag + QLatin1Char('/') + file.Relative;
        root.WriteFile(ToPath(relative), TSubfolders::Create,
                       [&file](TStream& target) { file.Member.SaveToStream(target); });
        urls << QUrl::fromLocalFile(FFolder.Path() + QLatin1Char('/') + relative);
    }
    FUrls = std::move(urls);
}

// --- TMemberDrag ------------------------------------------------------------

TMemberDrag::TMemberDrag(QAbstractItemView* list, TFileListModel* model, const TAsDat& dat)
    : QObject(list), FDat(dat)
{
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setDefaultDropAction(Qt::CopyAction);
    model->DragData = [this](const std::vector<int32_t>& members) {
        QMimeData* data = nullptr;
        WithErrorBox([&] { data = DragData(members); });
        return data;
    };
}

QMimeData* TMemberDrag::DragData(const std::vector<int32_t>& members)
{
    std::vector<TMemberMimeData::TFile> files;
    QStringList refused;
    // Names that clash go into folders of their own: "0/a.ypf", "1/a.ypf".
    std::map<std::filesystem::path, int> uses;
    for (const int32_t index : members) {
        TAsDatItem member = FDat.Items(index);
        std::filesystem::path name;
        try {
            name = CheckedMemberPath(ExtractFileName(member.FileName)).filename();
        } catch (const EUnsafeName& e) {
            refused << QStringLiteral("%1 (%2)").arg(QString::fromStdU16String(member.FileName), QString::fromUtf8(e.what()));
            continue;
        }
        const int use = uses[name]++;
        files.push_back({std::move(member),
                         QString::number(use) + QLatin1Char('/') + QString::fromStdU16String(name.u16string())});
    }
    if (files.empty() && refused.isEmpty())
        return nullptr;
    if (files.empty()) {
        ReportAfterDrag(refused, nullptr);
        return nullptr;
    }
    return new TMemberMimeData(FFolder, std::move(files), std::move(refused));
}

} // namespace kelvandor::ui
