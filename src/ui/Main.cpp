// The main window (TfrmDD): builds its list, menus and filter bar, and
// handles opening, saving, copying, previewing, filtering and sorting.

#include "Main.h"

#include "AppInfo.h"
#include "ArchivePreload.h"
#include "CommandLine.h"
#include "DragDrop.h"
#include "ErrorBoundary.h"
#include "FileListModel.h"
#include "FilterBar.h"
#include "HexView.h"
#include "LooseFile.h"
#include "MemberDrag.h"
#include "Paths.h"
#include "TextForm.h"
#include "ThumbnailView.h"
#include "UiServices.h"
#include "YpfCompare.h"
#include "ypf.h"

#include "archive/Encodings.h"
#include "archive/FileWriter.h"
#include "archive/MemberSave.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "formats/MemberKind.h"
#include "formats/astbl.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <optional>

namespace kelvandor::ui {

namespace {

// A member's bytes into a stream that names it in read errors, from its
// start.
void ReadMember(const TAsDat& dat, int index, TMemoryStream& stream)
{
    const TAsDatItem item = dat.Items(index);
    item.SaveToStream(stream);
    item.NameOrigin(stream);
    stream.SetPosition(0);
}

QString ArchiveCaption(const std::filesystem::path& archive)
{
    const std::u16string path = archive.u16string();
    return QStringLiteral("%1 - [%2]").arg(ApplicationTitle(), QString::fromStdU16String(std::u16string(ExtractFileName(path))));
}

} // namespace

TfrmDD::TfrmDD(const QStringList& arguments, std::unique_ptr<TArchivePreload> preload, QWidget* parent)
    : QMainWindow(parent), FPreload(std::move(preload))
{
    setObjectName(QStringLiteral("frmDD"));
    setFont(UiFont(TUiFont::PGothic));
    FDat = std::make_unique<TAsDat>();
    BuildList();
    BuildMenus();
    FMemberDrag = new TMemberDrag(lvFileList, FModel, *FDat);
    // Files dropped on the window open as archives, whatever their extension.
    ddFile = new TDragDrop(this);
    ddFile->OnDropFilesComplete = [this](TDragDrop* sender) { ddFileComplete(sender); };
    ddFile->Loaded();
    // Client area 498 x 350 below the menu bar, at its designed place.
    resize(498, 350 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    move(221, 113);
    FormCreate(arguments);
    UpdateStatus();
}

TfrmDD::~TfrmDD()
{
    FormDestroy();
}

void TfrmDD::SetPreviewWindows(Tfrmypf* ypf, TfrmText* text)
{
    frmypf = ypf;
    frmText = text;
    FLooseFiles = new TLooseFiles(this, ypf, text);
    // Right after "開く", which opens archives; it comes with the windows
    // that show what it opens.
    QMenu* file = miFile->menu();
    const QList<QAction*> items = file->actions();
    miOpenPreview = new QAction(QStringLiteral("プレビュー用にファイルを開く(&P)..."), file);
    miOpenPreview->setObjectName(QStringLiteral("miOpenPreview"));
    file->insertAction(items.value(items.indexOf(miOpen) + 1), miOpenPreview);
    connect(miOpenPreview, &QAction::triggered, this, [this] { WithErrorBox([this] { FLooseFiles->miOpenPreviewClick(); }); });
}

void TfrmDD::BuildList()
{
    lvFileList = new TReportView(this);
    lvFileList->setObjectName(QStringLiteral("lvFileList"));
    lvFileList->setFont(UiFont(TUiFont::UiGothic));
    FModel = new TFileListModel(*FDat, this);
    lvFileList->setModel(FModel);
    // Several rows can be selected for "save selected"; the single-row
    // handlers act on the current row.
    lvFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    FFilterBar = new FilterBar(this);
    connect(FFilterBar, &FilterBar::PatternChanged, this,
            [this](const QString& pattern) { WithErrorBox([&] { ApplyFilter(pattern); }); });
    connect(FFilterBar, &FilterBar::CloseRequested, this, [this] { WithErrorBox([this] { CloseFilterBar(); }); });
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildCompareBar(central);
    layout->addWidget(FCompareBar);
    layout->addWidget(FFilterBar);
    layout->addWidget(lvFileList);
    setCentralWidget(central);

    // A header click sorts by that column; a third click on it returns to
    // archive order.
    QHeaderView* header = lvFileList->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { WithErrorBox([&] { SortBy(column); }); });
    connect(lvFileList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });

    FStatus = new QLabel(this);
    statusBar()->addWidget(FStatus, 1);
    statusBar()->setSizeGripEnabled(true);

    // The grid of thumbnails: the same rows, selection and handlers.
    FThumbnails = new TThumbnailPane(FModel, *FDat, central);
    FThumbnails->hide();
    FThumbnails->View()->setSelectionModel(lvFileList->selectionModel());
    layout->addWidget(FThumbnails);
    connect(FThumbnails->Header(), &QHeaderView::sectionClicked, this,
            [this](int column) { WithErrorBox([&] { SortBy(column); }); });

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lvFileList), static_cast<QAbstractItemView*>(FThumbnails->View())}) {
        // A left double-click previews the row double-clicked, also when Ctrl
        // or Shift took that row out of the selection on the way.
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            if (FDblClickButton == Qt::LeftButton)
                WithErrorBox([&] { PreviewRow(index.row()); });
        });
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            WithErrorBox([&] {
                popFileListPopup();
                popFileList->exec(view->viewport()->mapToGlobal(pos));
            });
        });
    }
}

void TfrmDD::BuildMenus()
{
    auto guarded = [this](void (TfrmDD::*handler)()) {
        return [this, handler] { WithErrorBox([this, handler] { (this->*handler)(); }); };
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    miFile = file->menuAction();
    miOpen = file->addAction(QStringLiteral("開く(&O)"), this, guarded(&TfrmDD::miOpenClick));
    miOpen->setShortcut(QKeySequence::Open);
    miSaveAll = file->addAction(QStringLiteral("すべて保存(&A)"), this, guarded(&TfrmDD::miSaveAllClick));
    miSaveSelected = file->addAction(QStringLiteral("選択したファイルを保存(&S)..."), this,
                                     guarded(&TfrmDD::miSaveSelectedClick));
    connect(file, &QMenu::aboutToShow, this, [this] {
        miSaveSelected->setEnabled(SelectedIndex() >= 0);
        miCompare->setEnabled(FArchiveShown);
    });
    // The old version of the open archive, listed with it; the item that
    // ends the comparison shows only while there is one.
    miCompare = file->addAction(QStringLiteral("比較..."), this, guarded(&TfrmDD::miCompareClick));
    miEndCompare = file->addAction(QStringLiteral("比較を終了"), this, guarded(&TfrmDD::miEndCompareClick));
    miEndCompare->setVisible(false);
    file->addSeparator();
    miExit = file->addAction(QStringLiteral("終了(&X)"), this, guarded(&TfrmDD::miExitClick));
    // Ctrl+Q where the platform has no standard key to quit (Windows).
    const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    miExit->setShortcuts(quit.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    // The list, or the members as thumbnails.
    auto* views = new QActionGroup(this);
    miListView = view->addAction(QStringLiteral("一覧"), this, [this] { WithErrorBox([this] { ShowThumbnails(false); }); });
    miThumbnailView = view->addAction(QStringLiteral("サムネイル"), this, [this] { WithErrorBox([this] { ShowThumbnails(true); }); });
    miListView->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    miThumbnailView->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    for (QAction* action : {miListView, miThumbnailView}) {
        action->setCheckable(true);
        views->addAction(action);
    }
    miListView->setChecked(true);
    view->addSeparator();
    miFilter = view->addAction(QStringLiteral("絞り込み(&F)..."), this, guarded(&TfrmDD::miFilterClick));
    miFilter->setShortcut(QKeySequence::Find);
    miChangesOnly = view->addAction(QStringLiteral("変更のみ表示"), this, [this] {
        WithErrorBox([this] { SetChangesOnly(miChangesOnly->isChecked()); });
    });
    miChangesOnly->setCheckable(true);
    miChangesOnly->setVisible(false);
    // Member names in another code page, decoded again at once.
    QMenu* encodings = view->addMenu(QStringLiteral("ファイル名の文字コード(&E)"));
    encodings->setObjectName(QStringLiteral("miEncodings"));
    auto* group = new QActionGroup(this);
    for (const TNameEncodingInfo& info : NameEncodings()) {
        QAction* action = encodings->addAction(QString::fromUtf16(info.Caption));
        action->setCheckable(true);
        action->setChecked(info.Id == TNameEncoding::EucKr);
        group->addAction(action);
        const TNameEncoding id = info.Id;
        connect(action, &QAction::triggered, this, [this, id] { WithErrorBox([&] { SetNameEncoding(id); }); });
        miEncodings << action;
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    H1 = help->menuAction();
    miVersion = help->addAction(QStringLiteral("バージョン情報(&V)"), this, guarded(&TfrmDD::miVersionClick));

    popFileList = new QMenu(this);
    popFileList->setObjectName(QStringLiteral("popFileList"));
    miCopyFileName = popFileList->addAction(QStringLiteral("ファイル名をコピー(&C)"), this,
                                            guarded(&TfrmDD::miCopyFileNameClick));
    miSaveAs = popFileList->addAction(QStringLiteral("名前を付けて保存(&A)"), this, guarded(&TfrmDD::miSaveAsClick));
    popFileList->addSeparator();
    miHexView = popFileList->addAction(QStringLiteral("16進数で表示(&H)"), this, guarded(&TfrmDD::miHexViewClick));
    miSaveSelectedPopup = popFileList->addAction(QStringLiteral("選択したファイルを保存(&S)..."), this,
                                                 guarded(&TfrmDD::miSaveSelectedClick));

    const std::pair<QAction*, const char*> named[] = {
        {miFile, "miFile"}, {miOpen, "miOpen"}, {miSaveAll, "miSaveAll"}, {miSaveSelected, "miSaveSelected"},
        {miExit, "miExit"}, {miFilter, "miFilter"}, {miListView, "miListView"}, {miThumbnailView, "miThumbnailView"},
        {H1, "H1"}, {miVersion, "miVersion"},
        {miCopyFileName, "miCopyFileName"}, {miSaveAs, "miSaveAs"}, {miHexView, "miHexView"},
        {miSaveSelectedPopup, "miSaveSelectedPopup"}, {miCompare, "miCompare"}, {miEndCompare, "miEndCompare"},
        {miChangesOnly, "miChangesOnly"}};
    for (const auto& [action, name] : named)
        action->setObjectName(QLatin1String(name));
}

void TfrmDD::FormCreate(const QStringList& arguments)
{
    setWindowTitle(ApplicationTitle());
    const QString archive = ArchiveArgument(arguments);
    // A failure is shown now, before the window appears; it then opens empty.
    if (!archive.isEmpty())
        WithErrorBox([&] { OpenDat(archive); });
    FPreload.reset();
}

void TfrmDD::FormDestroy()
{
    // The list outlives this body (Qt frees children afterwards), so it is
    // cut from the archive before the archive goes.
    if (FModel != nullptr)
        FModel->Detach();
    FDat.reset();
}

void TfrmDD::OpenDat(const QString& Path)
{
    // The old version belongs to the archive being replaced.
    EndComparison();
    // A member of the previous archive must not be read from the new file.
    if (frmHex != nullptr) {
        frmHex->hexView->SetMember(TAsDatItem{});
        frmHex->hide();
    }
    FArchiveShown = false;
    try {
        const std::filesystem::path path = ToPath(Path);
        if (FPreload != nullptr && FPreload->Path() == path && FPreload->Fits(*FDat))
            std::exchange(FPreload, nullptr)->TakeInto(*FDat);
        else
            FDat->LoadFromFile(path);
    } catch (...) {
        // The archive now holds no members; the list must not show rows of
        // the previous one.
        FModel->SetRowCount(FDat->Count());
        FThumbnails->View()->ArchiveChanged();
        setWindowTitle(ApplicationTitle());
        throw;
    }
    FModel->SetRowCount(FDat->Count());
    FThumbnails->View()->ArchiveChanged();
    lvFileList->viewport()->update();
    setWindowTitle(ArchiveCaption(FDat->FileName()));
    FArchiveShown = true;
}

int TfrmDD::SelectedIndex() const
{
    // The current row when it is selected, else the first selected row.
    const QItemSelectionModel* selection = lvFileList->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex()))
        return FModel->MemberAt(current.row());
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : FModel->MemberAt(rows.first().row());
}

std::vector<int32_t> TfrmDD::SelectedMembers() const
{
    std::vector<int32_t> members;
    for (const QModelIndex& row : lvFileList->selectionModel()->selectedRows())
        if (const int member = FModel->MemberAt(row.row()); member >= 0)
            members.push_back(member);
    std::sort(members.begin(), members.end());
    return members;
}

void TfrmDD::SelectRow(int member)
{
    const QModelIndex index = FModel->index(FModel->RowOf(member), 0);
    lvFileList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvFileList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TfrmDD::miFilterClick()
{
    FFilterBar->Open();
}

void TfrmDD::CloseFilterBar()
{
    FFilterBar->Clear();
    ApplyFilter(QString());
    FFilterBar->hide();
    lvFileList->setFocus();
}

void TfrmDD::ApplyFilter(const QString& pattern)
{
    const int keep = SelectedIndex();
    FModel->SetFilter(pattern);
    if (keep >= 0 && FModel->RowOf(keep) >= 0)
        SelectRow(keep);
}

void TfrmDD::SortBy(int column)
{
    const TMemberList::TSort sort = FModel->SortOrder().AfterClickOn(column);
    const Qt::SortOrder order = sort.Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    const int keep = SelectedIndex();
    FModel->sort(sort.Column, order);
    ShowSortIndicator();
    if (keep >= 0)
        SelectRow(keep);
}

void TfrmDD::ShowSortIndicator()
{
    const TMemberList::TSort sort = FModel->SortOrder();
    const Qt::SortOrder order = sort.Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    for (QHeaderView* header : {lvFileList->header(), FThumbnails->Header()}) {
        header->setSortIndicatorShown(sort.Column != TFileListModel::NoSortColumn);
        header->setSortIndicator(sort.Column, order);
    }
}

void TfrmDD::ShowThumbnails(bool on)
{
    (on ? miThumbnailView : miListView)->setChecked(true);
    if (on == FThumbnails->isVisible())
        return;
    if (on)
        CarryView(lvFileList, lvFileList, FThumbnails->View(), FThumbnails);
    else
        CarryView(FThumbnails->View(), FThumbnails, lvFileList, lvFileList);
}

void TfrmDD::UpdateStatus()
{
    FStatus->setText(QString::fromStdString(FModel->StatusText(lvFileList->selectionModel()->selectedRows())));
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
    miSaveSelectedPopup->setEnabled(selected);
    miHexView->setEnabled(selected);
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
    std::vector<int32_t> all(static_cast<size_t>(FDat->Count()));
    std::iota(all.begin(), all.end(), 0);
    SaveMembers(all, QStringLiteral("すべて保存"));
}

void TfrmDD::miSaveSelectedClick()
{
    const std::vector<int32_t> selected = SelectedMembers();
    if (selected.empty())
        return;
    SaveMembers(selected, QStringLiteral("選択したファイルを保存"));
}

void TfrmDD::SaveMembers(const std::vector<int32_t>& members, const QString& title)
{
    const QString folder = Services().GetExistingDirectory(this, QString());
    if (folder.isEmpty())
        return;
    OutputTree tree(ToPath(folder), false, TSubfolders::MustExist);
    const TMemberSavePlan plan = PlanMemberSave(*FDat, members);
    const auto count = static_cast<int>(plan.Members.size());

    QProgressDialog progress(QStringLiteral("保存しています..."), QStringLiteral("キャンセル"), 0, count, this);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    // The archive is opened once for the run, at the first member, so an
    // archive that has gone is reported as a member's failure always was.
    std::optional<TFileStream> archive;
    int reached = 0;
    for (; reached < count; ++reached) {
        progress.setValue(reached);
        if (progress.wasCanceled())
            break;
        const TMemberSave& save = plan.Members[static_cast<size_t>(reached)];
        // Names that would lead outside the chosen folder are not written.
        if (save.Refused())
            continue;
        try {
            // The window saves into the chosen folder and makes no folders of
            // its own: a member name with a backslash needs its folder to be
            // there already, and the first failure ends the run. The command
            // line's extract differs on purpose: it recreates the archive's
            // tree and carries on past a failing member, reporting each.
            const TAsDatItem item = FDat->Items(save.Member);
            if (!archive)
                archive.emplace(FDat->OpenArchiveFile());
            tree.WriteFile(save.Path, [&item, &archive](TStream& target) { item.SaveToStream(target, *archive); });
        } catch (...) {
            progress.close();
            ShowException(std::current_exception());
            break;
        }
    }
    progress.close();
    const std::string refused = SaveRefusedWarning(*FDat, plan, static_cast<size_t>(reached));
    if (!refused.empty())
        Services().ShowWarning(this, QString::fromStdString(refused));
}

void TfrmDD::miExitClick()
{
    QApplication::quit();
}

void TfrmDD::lvFileListDblClick()
{
    PreviewMember(SelectedIndex());
}

void TfrmDD::PreviewMember(int index)
{
    if (index < 0)
        return;
    PreviewItem(*FDat, index);
}

void TfrmDD::PreviewItem(const TAsDat& dat, int index)
{
    const std::u16string name = dat.Items(index).FileName;
    switch (MemberKind(name)) {
    case TMemberKind::Sprite: {
        TMemoryStream stream;
        ReadMember(dat, index, stream);
        frmypf->ShowYPF(stream, QString::fromStdU16String(name));
        break;
    }
    case TMemberKind::PortalTable: {
        TAsTbl table;
        table.LoadFromDat(dat, index);
        frmText->ShowText(QString::fromStdU16String(table.FileName()), QString::fromStdU16String(PortalText(table)));
        break;
    }
    case TMemberKind::Other:
        break;
    }
}

void TfrmDD::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FSized)
        return;
    FSized = true;
    // The list's area is 498 x 350 once the menu bar and the status line
    // have taken their real heights.
    layout()->activate();
    resize(QSize(498, 350) + (size() - centralWidget()->size()));
}

bool TfrmDD::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a row previews it, as a double-click does: the selected row,
    // or the row with the focus frame when none is selected.
    const bool view = watched == lvFileList || watched == FThumbnails->View();
    if (view && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Comparing()) {
            const QModelIndex current = lvFileList->currentIndex();
            WithErrorBox([&] { PreviewRow(current.isValid() ? current.row() : -1); });
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            int index = SelectedIndex();
            if (index < 0 && lvFileList->currentIndex().isValid())
                index = FModel->MemberAt(lvFileList->currentIndex().row());
            WithErrorBox([&] { PreviewMember(index); });
            return true;
        }
    }
    const bool viewport = watched == lvFileList->viewport() || watched == FThumbnails->View()->viewport();
    if (viewport && event->type() == QEvent::MouseButtonDblClick)
        FDblClickButton = static_cast<QMouseEvent*>(event)->button();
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

void TfrmDD::SetNameEncoding(TNameEncoding id)
{
    const int keep = SelectedIndex();
    for (int i = 0; i < miEncodings.size(); ++i)
        miEncodings[i]->setChecked(NameEncodings()[static_cast<size_t>(i)].Id == id);
    if (!FArchiveShown) {
        // Only the next archive opened is decoded with it; a file that
        // failed to open is not read again.
        FDat->SetEncoding(GetNameEncoding(id));
        return;
    }
    try {
        FDat->Redecode(GetNameEncoding(id));
        // Both versions decode alike, so names match as they did.
        if (Comparing()) {
            FOldDat->Redecode(GetNameEncoding(id));
            const bool changesOnly = cbChangesOnly->isChecked();
            FModel->SetComparison(std::make_unique<TComparedList>(*FOldDat, *FDat));
            FModel->SetChangesOnly(changesOnly);
        }
    } catch (...) {
        EndComparison();
        // As after a failed open: no rows of an index that could not be read.
        FArchiveShown = false;
        FModel->SetRowCount(FDat->Count());
        FThumbnails->View()->ArchiveChanged();
        setWindowTitle(ApplicationTitle());
        throw;
    }
    FModel->SetRowCount(FDat->Count());
    FThumbnails->View()->ArchiveChanged();
    if (keep >= 0 && keep < FDat->Count())
        SelectRow(keep);
}

void TfrmDD::miHexViewClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    if (frmHex == nullptr)
        frmHex = new TfrmHex(this);
    frmHex->ShowMember(FDat->Items(index));
}

void TfrmDD::BuildCompareBar(QWidget* parent)
{
    FCompareBar = new QWidget(parent);
    FCompareBar->setObjectName(QStringLiteral("CompareBar"));
    auto* layout = new QHBoxLayout(FCompareBar);
    layout->setContentsMargins(4, 2, 2, 2);
    FCompareLabel = new QLabel(FCompareBar);
    FCompareLabel->setTextFormat(Qt::PlainText);
    // A long path does not widen the window.
    FCompareLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(FCompareLabel, 1);
    cbChangesOnly = new QCheckBox(QStringLiteral("変更のみ表示"), FCompareBar);
    cbChangesOnly->setObjectName(QStringLiteral("cbChangesOnly"));
    layout->addWidget(cbChangesOnly);
    auto* end = new QPushButton(QStringLiteral("比較を終了"), FCompareBar);
    end->setObjectName(QStringLiteral("btEndCompare"));
    layout->addWidget(end);
    connect(cbChangesOnly, &QCheckBox::toggled, this, [this](bool on) { WithErrorBox([&] { SetChangesOnly(on); }); });
    connect(end, &QPushButton::clicked, this, [this] { WithErrorBox([this] { miEndCompareClick(); }); });
    FCompareBar->hide();
}

void TfrmDD::miCompareClick()
{
    if (!FArchiveShown)
        return;
    TFileDialogOptions options;
    options.Title = QStringLiteral("比較する旧バージョン");
    options.FileName = FCompareFileName;
    options.Filters = {QStringLiteral("DAT ファイル (*.dat)"), QStringLiteral("すべてのファイル (*.*)")};
    const QString chosen = Services().GetOpenFileName(this, options);
    if (chosen.isEmpty())
        return;
    FCompareFileName = chosen;
    CompareWith(chosen);
}

void TfrmDD::CompareWith(const QString& Path)
{
    if (!FArchiveShown)
        return;
    // Read and compared whole before anything on screen changes: a failure
    // leaves the window as it was.
    auto old = std::make_unique<TAsDat>();
    old->SetEncoding(FDat->Encoding());
    old->LoadFromFile(ToPath(Path));
    auto compared = std::make_unique<TComparedList>(*old, *FDat);
    if (!Comparing()) {
        FBeforeCompare = {};
        for (int column = 0; column < FModel->columnCount(); ++column)
            FBeforeCompare.Widths.push_back(lvFileList->header()->sectionSize(column));
        FBeforeCompare.Selected = SelectedMembers();
        FBeforeCompare.Current = FModel->MemberAt(lvFileList->currentIndex().row());
        FBeforeCompare.Pattern = FFilterBar->Pattern();
        FBeforeCompare.FilterShown = FFilterBar->isVisible();
        FBeforeCompare.Size = size();
    }
    if (frmYpfCompare != nullptr)
        frmYpfCompare->hide();
    const int keep = SelectedIndex();
    {
        const QSignalBlocker blocker(cbChangesOnly);
        cbChangesOnly->setChecked(false);
    }
    miChangesOnly->setChecked(false);
    FModel->SetComparison(std::move(compared));
    FOldDat = std::move(old);
    lvFileList->header()->resizeSection(TFileListModel::ColChange, 50);
    FCompareLabel->setText(QStringLiteral("比較: %1 → %2").arg(Path, QString::fromStdU16String(FDat->FileName().u16string())));
    FCompareBar->show();
    miEndCompare->setVisible(true);
    miChangesOnly->setVisible(true);
    if (keep >= 0 && FModel->RowOf(keep) >= 0)
        SelectRow(keep);
    UpdateStatus();
}

void TfrmDD::miEndCompareClick()
{
    if (!Comparing())
        return;
    EndComparison();
    // The list as it stood: its columns' widths, the pattern, the selection.
    for (size_t column = 0; column < FBeforeCompare.Widths.size(); ++column)
        lvFileList->header()->resizeSection(static_cast<int>(column), FBeforeCompare.Widths[column]);
    FFilterBar->SetPattern(FBeforeCompare.Pattern);
    FFilterBar->setVisible(FBeforeCompare.FilterShown);
    resize(FBeforeCompare.Size);
    // Laid out at once, so nothing shows the bar's place a moment longer.
    centralWidget()->layout()->activate();
    ShowSortIndicator();
    QItemSelection selection;
    for (const int32_t member : FBeforeCompare.Selected)
        if (const int row = FModel->RowOf(member); row >= 0)
            selection.select(FModel->index(row, 0), FModel->index(row, FModel->columnCount() - 1));
    lvFileList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (const int row = FModel->RowOf(FBeforeCompare.Current); FBeforeCompare.Current >= 0 && row >= 0)
        lvFileList->selectionModel()->setCurrentIndex(FModel->index(row, 0), QItemSelectionModel::NoUpdate);
    UpdateStatus();
}

void TfrmDD::EndComparison()
{
    if (!Comparing())
        return;
    if (frmYpfCompare != nullptr)
        frmYpfCompare->hide();
    FModel->SetComparison(nullptr);
    FOldDat.reset();
    FCompareBar->hide();
    miEndCompare->setVisible(false);
    miChangesOnly->setVisible(false);
    miChangesOnly->setChecked(false);
    const QSignalBlocker blocker(cbChangesOnly);
    cbChangesOnly->setChecked(false);
}

void TfrmDD::SetChangesOnly(bool on)
{
    if (!Comparing())
        return;
    miChangesOnly->setChecked(on);
    if (cbChangesOnly->isChecked() != on) {
        const QSignalBlocker blocker(cbChangesOnly);
        cbChangesOnly->setChecked(on);
    }
    const int keep = SelectedIndex();
    FModel->SetChangesOnly(on);
    if (keep >= 0 && FModel->RowOf(keep) >= 0)
        SelectRow(keep);
}

void TfrmDD::PreviewRow(int row)
{
    if (!Comparing()) {
        PreviewMember(FModel->MemberAt(row));
        return;
    }
    const TComparedRow compared = FModel->ComparedRowAt(row);
    switch (FModel->OpeningAt(row)) {
    case TComparedList::TOpening::SideBySide:
        ShowChangedSprite(compared);
        break;
    case TComparedList::TOpening::OldMember:
        PreviewItem(*FOldDat, compared.OldIndex);
        break;
    case TComparedList::TOpening::NewMember:
        PreviewMember(compared.NewIndex);
        break;
    case TComparedList::TOpening::Nothing:
        break;
    }
}

void TfrmDD::ShowChangedSprite(const TComparedRow& row)
{
    // Both loaded whole before the window changes: a side that cannot be
    // read is reported and the window stays as it was.
    // A side the member is missing from is an empty sprite.
    const auto load = [](const TAsDat& dat, int index) {
        auto ypf = std::make_unique<TAsYpf>();
        if (index < 0)
            return ypf;
        TMemoryStream stream;
        ReadMember(dat, index, stream);
        ypf->LoadFromStream(stream);
        return ypf;
    };
    std::unique_ptr<TAsYpf> old = load(*FOldDat, row.OldIndex);
    std::unique_ptr<TAsYpf> now = load(*FDat, row.NewIndex);
    if (frmYpfCompare == nullptr)
        frmYpfCompare = new TfrmYpfCompare(this);
    const std::u16string name = row.NewIndex >= 0 ? FDat->NameOf(row.NewIndex) : FOldDat->NameOf(row.OldIndex);
    frmYpfCompare->ShowSprites(std::move(old), std::move(now), QString::fromStdU16String(name));
}

void TfrmDD::miVersionClick()
{
    // Centred on the screen, so it has no owner.
    Services().ShowMessage(nullptr, VersionText());
}

} // namespace kelvandor::ui
