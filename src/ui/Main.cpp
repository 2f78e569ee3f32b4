#include "Main.h"

#include "AppInfo.h"
#include "DragDrop.h"
#include "ErrorBoundary.h"
#include "FileListModel.h"
#include "TextForm.h"
#include "UiServices.h"
#include "ypf.h"

#include "archive/SafePath.h"
#include "archive/Strings.h"
#include "formats/astbl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTreeView>

namespace kelvandor::ui {

namespace {

std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString ArchiveCaption(const std::filesystem::path& archive)
{
    const std::u16string path = archive.u16string();
    return QStringLiteral("%1 - [%2]").arg(ApplicationTitle(), QString::fromStdU16String(std::u16string(ExtractFileName(path))));
}

// The most names a report lists before it only counts the rest.
constexpr int MaxNamesShown = 20;

} // namespace

TfrmDD::TfrmDD(const QStringList& arguments, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmDD"));
    setFont(UiFont(TUiFont::PGothic));
    FDat = std::make_unique<TAsDat>();
    BuildList();
    BuildMenus();
    // Files dropped on the window open as archives, whatever their extension.
    ddFile = new TDragDrop(this);
    ddFile->OnDropFilesComplete = [this](TDragDrop* sender) { ddFileComplete(sender); };
    ddFile->Loaded();
    // Client area 498 x 350 below the menu bar, at its designed place.
    resize(498, 350 + menuBar()->sizeHint().height());
    move(221, 113);
    FormCreate(arguments);
}

TfrmDD::~TfrmDD()
{
    FormDestroy();
}

void TfrmDD::BuildList()
{
    lvFileList = new QTreeView(this);
    lvFileList->setObjectName(QStringLiteral("lvFileList"));
    lvFileList->setFont(UiFont(TUiFont::UiGothic));
    FModel = new TFileListModel(*FDat, this);
    lvFileList->setModel(FModel);
    lvFileList->setRootIsDecorated(false);
    lvFileList->setItemsExpandable(false);
    lvFileList->setUniformRowHeights(true);
    lvFileList->setAllColumnsShowFocus(true);
    lvFileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFileList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFileList->header()->setStretchLastSection(false);
    lvFileList->header()->setSectionsMovable(false);
    lvFileList->header()->resizeSection(TFileListModel::ColFileName, 200);
    lvFileList->header()->resizeSection(TFileListModel::ColOffset, 80);
    lvFileList->header()->resizeSection(TFileListModel::ColSize, 80);
    // The selection stays visible when the list loses the focus.
    QPalette palette = lvFileList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    lvFileList->setPalette(palette);
    setCentralWidget(lvFileList);

    connect(lvFileList, &QTreeView::doubleClicked, this, [this] { Guarded([this] { lvFileListDblClick(); }); });
    lvFileList->installEventFilter(this);
    lvFileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Guarded([&] {
            popFileListPopup();
            popFileList->exec(lvFileList->viewport()->mapToGlobal(pos));
        });
    });
}

void TfrmDD::BuildMenus()
{
    auto guarded = [this](void (TfrmDD::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    miFile = file->menuAction();
    miOpen = file->addAction(QStringLiteral("開く(&O)"), this, guarded(&TfrmDD::miOpenClick));
    miSaveAll = file->addAction(QStringLiteral("すべて保存(&A)"), this, guarded(&TfrmDD::miSaveAllClick));
    file->addSeparator();
    miExit = file->addAction(QStringLiteral("終了(&X)"), this, guarded(&TfrmDD::miExitClick));

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    H1 = help->menuAction();
    miVersion = help->addAction(QStringLiteral("バージョン情報(&V)"), this, guarded(&TfrmDD::miVersionClick));

    popFileList = new QMenu(this);
    miCopyFileName = popFileList->addAction(QStringLiteral("ファイル名をコピー(&C)"), this,
                                            guarded(&TfrmDD::miCopyFileNameClick));
    miSaveAs = popFileList->addAction(QStringLiteral("名前を付けて保存(&A)"), this, guarded(&TfrmDD::miSaveAsClick));
}

void TfrmDD::FormCreate(const QStringList& arguments)
{
    setWindowTitle(ApplicationTitle());
    if (arguments.isEmpty())
        return;
    const QString first = arguments.first();
    const QFileInfo info(first);
    if (!info.exists() || info.isDir())
        return;
    const std::u16string name = first.toStdU16String();
    if (!SameTextAscii(ExtractFileExt(name), u".dat"))
        return;
    // A failure is shown now, before the window appears; it then opens empty.
    Guarded([&] { OpenDat(first); });
}

void TfrmDD::FormDestroy()
{
    if (FModel != nullptr)
        FModel->SetRowCount(0);
    FDat.reset();
}

void TfrmDD::OpenDat(const QString& Path)
{
    try {
        FDat->LoadFromFile(ToPath(Path));
    } catch (...) {
        // The archive now holds no members; the list must not show rows of
        // the previous one.
        FModel->SetRowCount(FDat->Count());
        setWindowTitle(ApplicationTitle());
        throw;
    }
    FModel->SetRowCount(FDat->Count());
    lvFileList->viewport()->update();
    setWindowTitle(ArchiveCaption(FDat->FileName()));
}

int TfrmDD::SelectedIndex() const
{
    const QModelIndexList rows = lvFileList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmDD::SelectRow(int row)
{
    const QModelIndex index = FModel->index(row, 0);
    lvFileList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvFileList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TfrmDD::miOpenClick()
{
    TFileDialogOptions options;
    options.FileName = FOpenFileName;
    options.Filters = {QStringLiteral("DAT ファイル (*.dat)"), QStringLiteral("すべてのファイル (*.*)")};
    const QString chosen = Services().GetOpenFileName(this, options);
    if (chosen.isEmpty())
        return;
    FOpenFileName = chosen;
    OpenDat(chosen);
}

void TfrmDD::popFileListPopup()
{
    const bool selected = SelectedIndex() >= 0;
    miSaveAs->setEnabled(selected);
    miCopyFileName->setEnabled(selected);
}

void TfrmDD::miSaveAsClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    TFileDialogOptions options;
    // A member name may carry folders of its own; the dialog is given only
    // its file-name part.
    options.FileName = QString::fromStdU16String(std::u16string(ExtractFileName(FDat->Items(index).FileName)));
    options.Filters = {QStringLiteral("すべてのファイル (*.*)")};
    options.ConfirmOverwrite = true;
    const QString chosen = Services().GetSaveFileName(this, options);
    if (chosen.isEmpty())
        return;
    FDat->Items(index).SaveToFile(ToPath(chosen));
}

void TfrmDD::miSaveAllClick()
{
    if (FDat->Count() == 0)
        return;
    const QString folder = Services().GetExistingDirectory(this, QString());
    if (folder.isEmpty())
        return;
    const std::filesystem::path root = ToPath(folder);
    const int count = FDat->Count();

    QProgressDialog progress(QStringLiteral("保存しています..."), QStringLiteral("キャンセル"), 0, count, this);
    progress.setWindowTitle(QStringLiteral("すべて保存"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    QStringList skipped;
    int skippedCount = 0;
    for (int i = 0; i < count; ++i) {
        progress.setValue(i);
        if (progress.wasCanceled())
            break;
        const TAsDatItem item = FDat->Items(i);
        TNameProblem problem;
        const auto relative = MemberRelativePath(item.FileName, &problem);
        if (!relative) {
            // Names that would lead outside the chosen folder are not written.
            if (++skippedCount <= MaxNamesShown)
                skipped << (problem == TNameProblem::Empty
                                ? QStringLiteral("%1 番目のファイル (名前が空です)").arg(i)
                                : QStringLiteral("%1 (フォルダーの外を指す名前です)")
                                      .arg(QString::fromStdU16String(item.FileName)));
            continue;
        }
        try {
            item.SaveToFile(root / *relative);
        } catch (...) {
            progress.close();
            ShowException(std::current_exception());
            break;
        }
    }
    progress.close();
    if (skippedCount > 0) {
        QString text = QStringLiteral("次のファイルは保存しませんでした。\n\n") + skipped.join(QLatin1Char('\n'));
        if (skippedCount > MaxNamesShown)
            text += QStringLiteral("\nほか %1 件").arg(skippedCount - MaxNamesShown);
        Services().ShowWarning(this, text);
    }
}

void TfrmDD::miExitClick()
{
    QApplication::quit();
}

void TfrmDD::lvFileListDblClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    const std::u16string name = FDat->Items(index).FileName;
    if (SameTextAscii(ExtractFileExt(name), u".ypf")) {
        TMemoryStream stream;
        FDat->Items(index).SaveToStream(stream);
        stream.SetPosition(0);
        frmypf->ShowYPF(stream, QString::fromStdU16String(name));
        return;
    }
    if (SameTextAscii(name, u"Portals.tbl")) {
        TAsTbl table;
        table.LoadFromDat(*FDat, index);
        frmText->ShowText(QString::fromStdU16String(table.FileName()), QString::fromStdU16String(PortalText(table)));
    }
}

bool TfrmDD::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a row previews it, as a double-click does.
    if (watched == lvFileList && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Guarded([this] { lvFileListDblClick(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmDD::miCopyFileNameClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    Services().SetClipboardText(QString::fromStdU16String(FDat->Items(index).FileName));
}

void TfrmDD::ddFileComplete(TDragDrop*)
{
    OpenDat(ddFile->FileName());
}

void TfrmDD::miVersionClick()
{
    // Centred on the screen, so it has no owner.
    Services().ShowMessage(nullptr, VersionText());
}

} // namespace kelvandor::ui
