#pragma once
// The member list as a grid of thumbnails: the same model and selection as
// the list, its members in the order the list shows them, each a cell with
// its picture (a sprite's, drawn on other threads) or an icon of its kind,
// and its name under it. Keys move by cell and by row; Ctrl+wheel or the
// bar's slider sizes the thumbnails. The pane above it sorts as the list's
// header does.

#include <QAbstractItemView>
#include <QWidget>

#include <vector>

class QHeaderView;
class QLabel;
class QSlider;

namespace kelvandor {
class TAsDat;
}

namespace kelvandor::ui {

class TFileListModel;
class TThumbnailLoader;

class TThumbnailView : public QAbstractItemView {
    Q_OBJECT
public:
    // The model is the list's; Dat is the archive it shows.
    TThumbnailView(TFileListModel* model, const TAsDat& dat, QWidget* parent = nullptr);

    // The thumbnails' side in pixels (48 to 256; others are brought in).
    void SetThumbnailSide(int side);
    [[nodiscard]] int ThumbnailSide() const { return FSide; }
    // The archive's members have changed (another archive, other names):
    // nothing drawn before is kept.
    void ArchiveChanged();

    [[nodiscard]] TThumbnailLoader* Loader() const { return FLoader; }
    // A cell's size and the cells a row of the view holds.
    [[nodiscard]] QSize CellSize() const { return {FCellWidth, FCellHeight}; }
    [[nodiscard]] int Columns() const { return FColumns; }
    // Shown rows first to end-1 lie, in part at least, on screen.
    [[nodiscard]] std::pair<int, int> RowsOnScreen() const;
    // Every cell on screen shows what it will show: none waits for its
    // picture.
    [[nodiscard]] bool ScreenComplete() const;
    // The tip of the cell that shows a row.
    [[nodiscard]] QString TipOf(int row) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void ThumbnailSideChanged(int side);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndexList selectedIndexes() const override;

private:
    void Relayout();
    // The cell's rectangle in the grid's own coordinates.
    [[nodiscard]] QRect CellRect(int row) const;
    // The shown row whose cell is nearest a point of the grid.
    [[nodiscard]] int RowNear(const QPoint& point) const;
    // Asks for the sprites on screen, then those a screen ahead of the
    // scroll.
    void WantOnScreen();
    void PaintCell(QPainter& painter, int row, const QRect& cell);
    void Drawn(int member);

    TFileListModel* FModel;
    const TAsDat& FDat;
    TThumbnailLoader* FLoader;
    int FSide;
    int FCellWidth = 0;
    int FCellHeight = 0;
    int FColumns = 1;
    bool FScrollingUp = false;
    int FWheelPending = 0; // a touchpad's small steps, until they make a notch
};

// The grid with its bar: the list's column header (a click sorts as it
// does in the list) and the thumbnails' size.
class TThumbnailPane : public QWidget {
    Q_OBJECT
public:
    TThumbnailPane(TFileListModel* model, const TAsDat& dat, QWidget* parent = nullptr);

    [[nodiscard]] TThumbnailView* View() const { return FView; }
    [[nodiscard]] QHeaderView* Header() const { return FHeader; }
    [[nodiscard]] QSlider* SizeSlider() const { return FSlider; }

private:
    TThumbnailView* FView;
    QHeaderView* FHeader;
    QSlider* FSlider;
    QLabel* FSize;
};

// Hands the member list from one view to another sharing its model and
// selection: the member the old view had on screen (its current member
// when that was in view, else its top one) is on screen in the new one,
// and the focus goes with it.
void CarryView(QAbstractItemView* from, QWidget* fromPane, QAbstractItemView* to, QWidget* toPane);

} // namespace kelvandor::ui
