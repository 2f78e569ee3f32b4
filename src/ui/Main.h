#pragma once
// The main window (TfrmDD): the open archive's member list, opening, saving
// one, some or all members, copying a name, filtering and sorting the list,
// the version box, the File menu's item that opens a loose file for
// preview, and the comparison of the archive with its old version.

#include "ArchivePreload.h"
#include "ReportView.h"

#include "archive/Encodings.h"
#include "archive/asdat.h"
#include "formats/ComparisonView.h"

#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;

namespace kelvandor::ui {

class FilterBar;
class TDragDrop;
class TFileListModel;
class TLooseFiles;
class TMemberDrag;
class TfrmHex;
class TThumbnailPane;
class TfrmText;
class Tfrmypf;
class TfrmYpfCompare;

class TfrmDD : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the program's command-line arguments after its own name.
    // preload, when given, is the archive they name, already being read.
    explicit TfrmDD(const QStringList& arguments, std::unique_ptr<TArchivePreload> preload = nullptr,
                    QWidget* parent = nullptr);
    ~TfrmDD() override;

    // The preview windows that start-up creates after this one; loose
    // files open in them from then on, and the File menu offers to open one.
    void SetPreviewWindows(Tfrmypf* ypf, TfrmText* text);
    [[nodiscard]] TLooseFiles* LooseFiles() const { return FLooseFiles; }
    [[nodiscard]] TMemberDrag* MemberDrag() const { return FMemberDrag; }

    // Loads the archive at Path and shows it.
    void OpenDat(const QString& Path);

    [[nodiscard]] const TAsDat& Dat() const { return *FDat; }
    // The selected member (the current row when it is selected), -1 when
    // none; every selected member in archive order.
    [[nodiscard]] int SelectedIndex() const;
    [[nodiscard]] std::vector<int32_t> SelectedMembers() const;
    // Selects the row that shows a member.
    void SelectRow(int member);
    [[nodiscard]] TFileListModel* Model() const { return FModel; }
    [[nodiscard]] TfrmHex* HexWindow() const { return frmHex; }
    // The members as a grid of thumbnails, in place of the list while shown.
    [[nodiscard]] TThumbnailPane* Thumbnails() const { return FThumbnails; }

    // Handlers, named after their controls and events.
    void FormCreate(const QStringList& arguments);
    void FormDestroy();
    void miOpenClick();
    void miSaveAsClick();
    void popFileListPopup();
    void miSaveAllClick();
    void miExitClick();
    // Previews the selected member; PreviewMember previews a given one
    // (nothing happens for -1).
    void lvFileListDblClick();
    void PreviewMember(int index);
    void miCopyFileNameClick();
    void miVersionClick();
    void ddFileComplete(TDragDrop* Sender);
    void miSaveSelectedClick();
    void miHexViewClick();
    void SetNameEncoding(TNameEncoding id);
    void miFilterClick();
    void ApplyFilter(const QString& pattern);
    void CloseFilterBar();
    void SortBy(int column);
    // 表示 → 一覧 (false) or サムネイル (true).
    void ShowThumbnails(bool on);

    // ファイル → 比較...: chooses the old version of the open archive and
    // lists both; CompareWith does so for a path. The list gains the column
    // 変更, removed members are listed greyed, and a changed sprite opens
    // in the comparison window.
    void miCompareClick();
    void CompareWith(const QString& Path);
    // 比較を終了: the window as it was before the comparison.
    void miEndCompareClick();
    [[nodiscard]] bool Comparing() const { return FOldDat != nullptr; }
    // Only the members that changed, while comparing.
    void SetChangesOnly(bool on);
    // Previews what a view row shows: the member, or while comparing, a
    // changed sprite side by side and a removed member from the old archive.
    void PreviewRow(int row);
    [[nodiscard]] TfrmYpfCompare* CompareWindow() const { return frmYpfCompare; }

    TReportView* lvFileList = nullptr;
    TDragDrop* ddFile = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BuildList();
    void UpdateStatus();
    // Writes members into a chosen folder, under a progress dialog of the
    // given title; names that would lead outside it are skipped and reported
    // after the run.
    void SaveMembers(const std::vector<int32_t>& members, const QString& title);
    void ShowArchive();
    void BuildCompareBar(QWidget* parent);
    // The headers' sort indicator for the order the rows are in.
    void ShowSortIndicator();
    // A member of dat previewed in the preview windows.
    void PreviewItem(const TAsDat& dat, int index);
    void ShowChangedSprite(const TComparedRow& row);
    // Ends a comparison quietly, before the archive it belongs to changes.
    void EndComparison();

    // Menu items carry these names as their object names, so tests find
    // them as the design names them.
    QMenu* popFileList = nullptr;
    QAction* miFile = nullptr;
    QAction* miOpen = nullptr;
    QAction* miOpenPreview = nullptr; // with the preview windows
    QAction* miSaveAll = nullptr;
    QAction* miSaveSelected = nullptr;
    QAction* miExit = nullptr;
    QAction* miFilter = nullptr;
    QAction* miListView = nullptr;
    QAction* miThumbnailView = nullptr;
    QList<QAction*> miEncodings; // in the order of NameEncodings()
    QAction* H1 = nullptr;
    QAction* miVersion = nullptr;
    QAction* miCopyFileName = nullptr;
    QAction* miSaveAs = nullptr;
    QAction* miHexView = nullptr;
    QAction* miSaveSelectedPopup = nullptr;
    QAction* miCompare = nullptr;
    QAction* miEndCompare = nullptr;
    QAction* miChangesOnly = nullptr;
    QWidget* FCompareBar = nullptr;
    QLabel* FCompareLabel = nullptr;
    QCheckBox* cbChangesOnly = nullptr;
    FilterBar* FFilterBar = nullptr;
    TThumbnailPane* FThumbnails = nullptr;
    QLabel* FStatus = nullptr;

    std::unique_ptr<TAsDat> FDat;
    // The command line's archive, read while the window was built; taken by
    // the first open.
    std::unique_ptr<TArchivePreload> FPreload;
    Tfrmypf* frmypf = nullptr;
    TfrmText* frmText = nullptr;
    TfrmHex* frmHex = nullptr; // made on first use
    TfrmYpfCompare* frmYpfCompare = nullptr; // made on first use
    // The old version compared with, and how the list stood before.
    std::unique_ptr<TAsDat> FOldDat;
    struct TListState {
        std::vector<int> Widths;
        std::vector<int32_t> Selected;
        int Current = -1;
        QString Pattern;
        bool FilterShown = false;
        QSize Size;
    } FBeforeCompare;
    QString FCompareFileName = QStringLiteral("*.dat"); // where the compare dialog starts
    TFileListModel* FModel = nullptr;
    TLooseFiles* FLooseFiles = nullptr;
    TMemberDrag* FMemberDrag = nullptr;
    bool FSized = false;
    bool FArchiveShown = false; // a successful open is what the list shows
    Qt::MouseButton FDblClickButton = Qt::NoButton; // of the latest double-click on the list
    QString FOpenFileName = QStringLiteral("*.dat"); // where the open dialog starts
};

} // namespace kelvandor::ui
