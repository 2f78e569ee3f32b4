/*
 * Shows the members of an archive as a scrolling grid of cells, each with a picture or icon above
 * its name, and lets a slider or Ctrl+wheel set the picture's side. Relayout turns side, font and
 * viewport width into cell size, column count and scroll range, and the hit tests, selection and
 * painting compute from those. A paint draws the cells on screen from whatever the loader has
 * ready, then hands it the list of pictures wanted now; when one is drawn, the loader's signal
 * repaints that cell. The pane joins the grid to a sorting header and the slider, and a free
 * function carries scroll position and focus from one view of the list to another.
 */
#include "ThumbnailView.h"

#include "FileListModel.h"
#include "ThumbnailLoader.h"

#include "archive/asdat.h"
#include "formats/Thumbnail.h"
#include "formats/ThumbnailGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kelvandor::ui {

namespace {

constexpr int Padding = ThumbnailPadding;
// Ctrl+wheel changes the side by this much a notch.
constexpr int SideStep = 16;

QString ToQString(std::u16string_view text)
{
    // The view holds UTF-16 units, which QChar matches in size. The length is passed along, so no
    // terminating zero is needed, and the string gets its own copy of the text.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A sheet of paper with a folded corner; with lines ruled across and down,
// a table.
void DrawDocumentIcon(QPainter& painter, const QRectF& square, bool table)
{
    // All sizes are shares of the square, so the icon scales with the thumbnail side: a square of
    // 100 gives a page 56 wide and 72 high with a fold of 16.
    const qreal w = square.width() * 0.56, h = square.height() * 0.72, fold = square.width() * 0.16;
    const QRectF page(square.center().x() - w / 2, square.center().y() - h / 2, w, h);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline thickens with the square but never falls below one pixel: 2 at a side of 128, 1
    // at 64 and under.
    painter.setPen(QPen(QColor(0x70, 0x70, 0x70), std::max(1.0, square.width() / 64)));
    painter.setBrush(QColor(0xFC, 0xFC, 0xFC));
    painter.drawPath(outline);
    // The path is left open on purpose of drawing: the brush still fills the whole triangle, while
    // the pen adds just the two inner edges. The slanted edge is already there from the outline.
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    painter.setBrush(QColor(0xDD, 0xDD, 0xDD));
    painter.drawPath(corner);
    if (table) {
        // A table of map, x and y: a header row and three columns.
        const QRectF grid = page.adjusted(w * 0.14, h * 0.28, -w * 0.14, -h * 0.12);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0x3A, 0x6E, 0xA5), std::max(1.0, square.width() / 80)));
        painter.drawRect(grid);
        // Four inner lines make five rows, and the two upright ones below make three columns. The
        // division comes last, on a floating-point product, so no fraction is lost.
        for (int k = 1; k < 5; ++k)
            painter.drawLine(QPointF(grid.left(), grid.top() + grid.height() * k / 5),
                             QPointF(grid.right(), grid.top() + grid.height() * k / 5));
        for (int k = 1; k < 3; ++k)
            painter.drawLine(QPointF(grid.left() + grid.width() * k / 3, grid.top()),
                             QPointF(grid.left() + grid.width() * k / 3, grid.bottom()));
    } else {
        painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), std::max(1.0, square.width() / 80)));
        for (int k = 0; k < 4; ++k) {
            // The four lines lie at 32, 46, 60 and 74 percent of the page's height.
            const qreal y = page.top() + h * (0.32 + 0.14 * k);
            painter.drawLine(QPointF(page.left() + w * 0.16, y), QPointF(page.right() - w * 0.16, y));
        }
    }
    // The caller goes on painting names and other cells with the same painter, so pen, brush and
    // render hints must be put back.
    painter.restore();
}

// A picture torn in two, in red: the sprite cannot be shown.
void DrawBrokenMark(QPainter& painter, const QRectF& square)
{
    const qreal w = square.width() * 0.7, h = square.height() * 0.54;
    const QRectF frame(square.center().x() - w / 2, square.center().y() - h / 2, w, h);
    const qreal line = std::max(1.5, square.width() / 40);
    // The tear: a zigzag from top to bottom, a little right of the middle.
    QPolygonF tear;
    // Seven points stand 6 percent of the width to the left (even k) and right (odd k) of the
    // centre line, so the tear starts and ends on the left.
    for (int k = 0; k <= 6; ++k)
        tear << QPointF(frame.center().x() + (k % 2 == 0 ? -1 : 1) * w * 0.06, frame.top() + h * k / 6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const int side : {-1, 1}) {
        // Each half drawn on its side of the tear, the right one sagging.
        QPainterPath half;
        // Each half runs from its own top corner down the tear and back to its own bottom corner.
        // Both use the same points, so their torn edges match.
        half.moveTo(side < 0 ? frame.topLeft() : frame.topRight());
        for (const QPointF& p : tear)
            half.lineTo(p);
        half.lineTo(side < 0 ? frame.bottomLeft() : frame.bottomRight());
        half.closeSubpath();
        // This inner save keeps the turn of the right half from outlasting its pass through the
        // loop.
        painter.save();
        if (side > 0) {
            // Turned a little about the frame's centre.
            painter.translate(frame.center() + QPointF(w * 0.05, h * 0.06));
            // Painter transforms reach a point last call first: the centre is moved to the origin,
            // the half is turned by 4 degrees there, then moved back with a small shift right and
            // down.
            painter.rotate(4);
            painter.translate(-frame.center());
        }
        painter.setPen(QPen(QColor(0xB0, 0x20, 0x20), line));
        painter.setBrush(QColor(0xFB, 0xE4, 0xE4));
        painter.drawPath(half);
        painter.restore();
    }
    painter.restore();
}

// Where a picture is still to come.
void DrawPlaceholder(QPainter& painter, const QRectF& square)
{
    painter.save();
    painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1, Qt::DashLine));
    painter.setBrush(QColor(0xF2, 0xF2, 0xF2));
    // A pen one pixel wide is centred on its line. Drawn half a pixel inside, the frame fills the
    // outermost pixels of the square and does not spill over its edge.
    painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

} // namespace

// --- TThumbnailView ---------------------------------------------------------

TThumbnailView::TThumbnailView(TFileListModel* model, const TAsDat& dat, QWidget* parent)
    : QAbstractItemView(parent), FModel(model), FDat(dat), FLoader(new TThumbnailLoader(this)), FSide(ThumbnailDefaultSide)
{
    setObjectName(QStringLiteral("lvThumbnails"));
    // Set before the final Relayout, which takes the number of rows from the model.
    setModel(model);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setTabKeyNavigation(false);
    // Dragged out as the list's rows are: the model makes the data.
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // The selection stays visible when the grid loses the focus.
    QPalette colours = palette();
    // The inactive group gets the active colours, and setPalette below is what puts the changed
    // copy into effect.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    FLoader->Reset(&FDat, FSide);
    connect(FLoader, &TThumbnailLoader::Drawn, this, &TThumbnailView::Drawn);
    Relayout();
}

// Changes the side and lays the grid out anew around the same member. An unchanged side returns
// early, which also ends the round trip with the slider: the signal below sets the slider, whose
// own signal calls this method again.
void TThumbnailView::SetThumbnailSide(int side)
{
    side = ClampedThumbnailSide(side);
    if (side == FSide)
        return;
    // The member in view stays in view: the current one, else the top one.
    const QModelIndex current = currentIndex();
    const bool currentShown = current.isValid() && viewport()->rect().intersects(visualRect(current));
    // Must be worked out before FSide changes, because visualRect and RowsOnScreen still answer
    // for the old layout here.
    const int keep = currentShown ? current.row() : RowsOnScreen().first;
    FSide = side;
    // Thumbnails of the old side are useless now; the cells show placeholders until new ones
    // arrive.
    FLoader->Reset(&FDat, FSide);
    Relayout();
    // For an empty list keep is 0 and equals the row count, so nothing is scrolled to.
    if (keep < model()->rowCount())
        scrollTo(model()->index(keep, 0), currentShown ? EnsureVisible : PositionAtTop);
    viewport()->update();
    emit ThumbnailSideChanged(FSide);
}

// Thumbnails are kept by member number, and a number may stand for another member once the archive
// has changed, so they are all forgotten. The repaint then asks for the ones on screen again.
void TThumbnailView::ArchiveChanged()
{
    FLoader->Reset(&FDat, FSide);
    viewport()->update();
}

// Derives cell size, column count and scroll range from the side, the font and the viewport. It
// has to run after a change to one of these or to the row count, or positions and rows no longer
// agree.
void TThumbnailView::Relayout()
{
    const TThumbnailCell cell = ThumbnailCell(FSide, fontMetrics().height());
    FCellWidth = cell.Width;
    FCellHeight = cell.Height;
    // At least one column, even in a viewport narrower than a cell, since other methods divide by
    // this. With cells 150 wide, 599 pixels hold 3 columns and 600 hold 4.
    FColumns = std::max(1, viewport()->width() / FCellWidth);
    const int rows = model() != nullptr ? model()->rowCount() : 0;
    // Lines of cells are rounded up: 10 rows in 4 columns give (10 + 3) / 4 = 3 lines. The sum is
    // in 64 bits because a long list of tall cells can pass the range of int.
    const int64_t height = (int64_t{rows} + FColumns - 1) / FColumns * FCellHeight;
    QScrollBar* bar = verticalScrollBar();
    // The range is what does not fit the viewport, so it is 0 when the whole grid fits.
    bar->setRange(0, static_cast<int>(std::clamp<int64_t>(height - viewport()->height(), 0, INT32_MAX)));
    bar->setPageStep(viewport()->height());
    // A wheel's notch (three steps) moves one row of cells.
    bar->setSingleStep(std::max(1, FCellHeight / 3));
}

void TThumbnailView::updateGeometries()
{
    Relayout();
    QAbstractItemView::updateGeometries();
}

void TThumbnailView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // A new width can change the column count and so move nearly every cell.
    Relayout();
}

QRect TThumbnailView::CellRect(int row) const
{
    return {row % FColumns * FCellWidth, row / FColumns * FCellHeight, FCellWidth, FCellHeight};
}

// The row whose cell is nearest to a point in grid coordinates, or -1 when the list is empty.
// Points outside the grid are pulled to its edge, unlike in indexAt, which rejects them.
int TThumbnailView::RowNear(const QPoint& point) const
{
    const int count = model()->rowCount();
    if (count == 0)
        return -1;
    const int64_t gridRow = std::clamp<int64_t>(point.y() / FCellHeight, 0, (count - 1) / FColumns);
    const int64_t column = std::clamp(point.x() / FCellWidth, 0, FColumns - 1);
    return static_cast<int>(std::min<int64_t>(gridRow * FColumns + column, count - 1));
}

// The rows of the lines that show at least partly, as a half-open range: the second value is one
// past the last row. Both are capped at the row count, so an empty list gives 0 and 0.
std::pair<int, int> TThumbnailView::RowsOnScreen() const
{
    const int count = model() != nullptr ? model()->rowCount() : 0;
    const int top = verticalOffset();
    const int64_t first = int64_t{top / FCellHeight} * FColumns;
    const int64_t end = (int64_t{top + viewport()->height() - 1} / FCellHeight + 1) * FColumns;
    return {static_cast<int>(std::min<int64_t>(first, count)), static_cast<int>(std::min<int64_t>(end, count))};
}

// An invalid index or a row past the end of the model gives an empty rectangle.
QRect TThumbnailView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= model()->rowCount())
        return {};
    return CellRect(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

void TThumbnailView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const QRect cell = CellRect(index.row());
    const int top = verticalOffset(), height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    // The bar limits each value to its range, so targets above the start or beyond the end need no
    // check here.
    switch (hint) {
    case EnsureVisible:
        // A cell already wholly in view moves nothing. QRect's bottom is the last pixel inside, so
        // 1 is added: a cell at 300 to 399 in a viewport of 250 scrolls to 150 and ends flush with
        // the lower edge.
        if (cell.top() < top)
            bar->setValue(cell.top());
        else if (cell.bottom() >= top + height)
            bar->setValue(cell.bottom() + 1 - height);
        break;
    case PositionAtTop:
        bar->setValue(cell.top());
        break;
    case PositionAtBottom:
        bar->setValue(cell.bottom() + 1 - height);
        break;
    case PositionAtCenter:
        bar->setValue(cell.center().y() - height / 2);
        break;
    }
}

// Finds the cell exactly under a viewport point. The strip right of the last column and the space
// after the last member give an invalid index.
QModelIndex TThumbnailView::indexAt(const QPoint& point) const
{
    const QPoint at = point + QPoint(horizontalOffset(), verticalOffset());
    // Without the limit on the right, a point beyond the last column would count as the first cell
    // of the next line.
    if (at.x() < 0 || at.y() < 0 || at.x() >= FColumns * FCellWidth)
        return {};
    const int64_t row = int64_t{at.y() / FCellHeight} * FColumns + at.x() / FCellWidth;
    return row < model()->rowCount() ? model()->index(static_cast<int>(row), 0) : QModelIndex();
}

int TThumbnailView::horizontalOffset() const
{
    // The columns are fitted to the width and the horizontal bar is off, so the grid does not move
    // sideways.
    return 0;
}

int TThumbnailView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool TThumbnailView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

// Translates Qt's cursor action into a grid key and lets GridMove find the target row. Previous
// and next act as left and right.
QModelIndex TThumbnailView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    TGridKey key = TGridKey::Home;
    switch (cursorAction) {
    case MoveLeft:
    case MovePrevious:
        key = TGridKey::Left;
        break;
    case MoveRight:
    case MoveNext:
        key = TGridKey::Right;
        break;
    case MoveUp:
        key = TGridKey::Up;
        break;
    case MoveDown:
        key = TGridKey::Down;
        break;
    case MovePageUp:
        key = TGridKey::PageUp;
        break;
    case MovePageDown:
        key = TGridKey::PageDown;
        break;
    case MoveHome:
        key = TGridKey::Home;
        break;
    case MoveEnd:
        key = TGridKey::End;
        break;
    }
    const QModelIndex current = currentIndex();
    // Without a current cell the row passed is -1. The last argument is the number of whole lines
    // that fit the viewport, the size of a page: 3 for cells of 100 in a height of 350.
    const int row = GridMove(key, current.isValid() ? current.row() : -1, model()->rowCount(), FColumns,
                             viewport()->height() / FCellHeight);
    return row >= 0 ? model()->index(row, 0) : QModelIndex();
}

void TThumbnailView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    // The rectangle runs from where a selection began to where it ends now:
    // the cells between the two, in the list's order, as Shift selects rows.
    const QPoint offset(horizontalOffset(), verticalOffset());
    // RowNear works in grid coordinates, so the scroll offset is added to both corners.
    const int a = RowNear(rect.topLeft() + offset), b = RowNear(rect.bottomRight() + offset);
    // RowNear gives -1 just for an empty list, and then for both corners, so testing one is
    // enough.
    if (a < 0)
        return;
    // Either corner can have the lower row, so the two are put in order. The selection spans all
    // columns because PaintCell asks isRowSelected, which wants the whole row selected.
    const QItemSelection selection(model()->index(std::min(a, b), 0),
                                   model()->index(std::max(a, b), model()->columnCount() - 1));
    selectionModel()->select(selection, command);
}

QRegion TThumbnailView::visualRegionForSelection(const QItemSelection& selection) const
{
    const auto [first, end] = RowsOnScreen();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        // Each range is cut to the rows on screen, so a selection of a huge list costs no more
        // than the visible cells. The end of RowsOnScreen is exclusive, hence the -1.
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), end - 1);
        for (int row = top; row <= bottom; ++row)
            region += visualRect(model()->index(row, 0));
    }
    return region;
}

QModelIndexList TThumbnailView::selectedIndexes() const
{
    // One index a selected row: a cell stands for all of its row.
    QModelIndexList rows;
    // The rows come in the order of the selection's ranges, which need not be the list's order.
    if (selectionModel() != nullptr)
        for (const QItemSelectionRange& range : selectionModel()->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows << model()->index(row, 0);
    return rows;
}

void TThumbnailView::scrollContentsBy(int dx, int dy)
{
    // A positive dy moves the contents down, which is scrolling towards the start. It is noted
    // before the base call asks for a repaint, since the paint's WantOnScreen reads it to choose
    // the side to draw ahead.
    FScrollingUp = dy > 0;
    QAbstractItemView::scrollContentsBy(dx, dy);
}

// Gives the loader the pictures wanted now, visible ones first because it draws in that order. The
// list replaces the previous one, so cells scrolled far away are no longer waited for.
void TThumbnailView::WantOnScreen()
{
    const auto [first, end] = RowsOnScreen();
    const int count = model()->rowCount();
    const int screen = end - first;
    std::vector<int32_t> members;
    const auto add = [&](int from, int to) {
        // The limits are cut to the list here, so callers may pass rows before the start or past
        // the end. With rows 8 to 23 on screen, scrolling up asks for -8 to 7 and gets 0 to 7.
        for (int row = std::max(from, 0); row < std::min(to, count); ++row) {
            const int member = FModel->MemberAt(row);
            // Names of other kinds are painted as icons straight away and need no job.
            if (member >= 0 && member < FDat.Count() && ThumbnailKindOf(FDat.NameView(member)) == TThumbnailKind::Picture)
                members.push_back(member);
        }
    };
    add(first, end);
    // A screen ahead of the scroll, so the next cells are often ready.
    if (FScrollingUp)
        add(first - screen, first);
    else
        add(end, end + screen);
    FLoader->Want(members);
}

// True once each picture on screen has a thumbnail, a broken one included. Peek is used because
// Find would mark the thumbnail as just shown.
bool TThumbnailView::ScreenComplete() const
{
    const auto [first, end] = RowsOnScreen();
    for (int row = first; row < end; ++row) {
        const int member = FModel->MemberAt(row);
        if (member >= 0 && member < FDat.Count() && ThumbnailKindOf(FDat.NameView(member)) == TThumbnailKind::Picture &&
            FLoader->Peek(member) == nullptr)
            return false;
    }
    return true;
}

void TThumbnailView::Drawn(int member)
{
    // The member may have no row in the list, and then there is nothing to repaint.
    const int row = FModel->RowOf(member);
    if (row >= 0)
        viewport()->update(visualRect(model()->index(row, 0)));
}

void TThumbnailView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const auto [first, end] = RowsOnScreen();
    for (int row = first; row < end; ++row) {
        const QRect cell = visualRect(model()->index(row, 0));
        if (cell.intersects(event->rect()))
            PaintCell(painter, row, cell);
    }
    // Asking at each paint means that scrolling, resizing, sorting or a new archive needs no
    // request of its own: whatever repaints the grid also renews the wanted list.
    WantOnScreen();
}

// Paints one cell from back to front: highlight, focus frame, picture or icon, then the name. The
// cell rectangle is in viewport coordinates.
void TThumbnailView::PaintCell(QPainter& painter, int row, const QRect& cell)
{
    const int member = FModel->MemberAt(row);
    if (member < 0 || member >= FDat.Count())
        return;
    const QModelIndex index = model()->index(row, 0);
    const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
    // Two pixels stay free on each side, so the highlights of neighbouring selected cells do not
    // run together.
    const QRect inner = cell.adjusted(2, 2, -2, -2);
    if (selected)
        painter.fillRect(inner, palette().color(QPalette::Highlight));
    // The focus frame goes under the picture: a style may tint what it
    // frames, and the picture is shown exactly as drawn.
    if (row == currentIndex().row() && hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        frame.rect = inner;
        // Some styles leave the focus frame out unless the state says that the focus came by
        // keyboard, so that flag is set by hand.
        frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        frame.backgroundColor = palette().color(selected ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }

    // Just the horizontal position of the picture is taken from this cell, so 0 is passed for the
    // text height.
    const QRect square(cell.left() + ThumbnailCell(FSide, 0).PictureX, cell.top() + Padding, FSide, FSide);
    const std::u16string_view name = FDat.NameView(member);
    switch (ThumbnailKindOf(name)) {
    case TThumbnailKind::PortalTable:
        DrawDocumentIcon(painter, square, true);
        break;
    case TThumbnailKind::Other:
        DrawDocumentIcon(painter, square, false);
        break;
    default: {
        // Find also marks the thumbnail as the most recently shown. The shared pointer held here
        // keeps its pixels alive until they are painted, even if the store lets go of it.
        const std::shared_ptr<const TThumbnail> thumbnail = FLoader->Find(member);
        if (thumbnail == nullptr) {
            DrawPlaceholder(painter, square);
        } else if (thumbnail->Kind == TThumbnailKind::Picture) {
            // QImage does not copy the pixels it is given, so the image below must not outlive the
            // thumbnail. The bytes per line are passed because a line of pixels may be wider in
            // memory than the picture.
            const Rgb565Bitmap& picture = thumbnail->Sprite.Picture;
            // The core's words as they are: a 16-bit image over them.
            const QImage image(reinterpret_cast<const uchar*>(picture.Pixels().data()), picture.Width(), picture.Height(),
                               static_cast<qsizetype>(picture.BytesPerLine()), QImage::Format_RGB16);
            // The sprite has its own offset inside the square, worked out when the thumbnail was
            // made.
            painter.drawImage(square.topLeft() + QPoint(thumbnail->Sprite.X, thumbnail->Sprite.Y), image);
        } else if (thumbnail->Kind == TThumbnailKind::Broken) {
            DrawBrokenMark(painter, square);
        } else {
            DrawDocumentIcon(painter, square, false);
        }
        break;
    }
    }

    // The name under it, cut in the middle where it is too long: a name's
    // end (its extension, its number) tells members apart.
    const QRect text(inner.left() + Padding / 2, square.bottom() + 1 + Padding / 2, inner.width() - Padding,
                     fontMetrics().height());
    // A colour from the model wins over the usual text colour, on selected cells too.
    const QVariant unclean = index.data(Qt::ForegroundRole);
    painter.setPen(unclean.isValid() ? unclean.value<QColor>()
                                     : palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.setFont(font());
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                     fontMetrics().elidedText(ToQString(name), Qt::ElideMiddle, text.width()));

}

QString TThumbnailView::TipOf(int row) const
{
    const int member = FModel->MemberAt(row);
    if (member < 0 || member >= FDat.Count())
        return {};
    const QString name = ToQString(FDat.NameView(member));
    // Peek leaves the order of use as it is when the mouse merely rests on a cell. The result is
    // null while the picture is not drawn, and the tip is then made without it.
    const std::shared_ptr<const TThumbnail> thumbnail = FLoader->Peek(member);
    QString tip = QString::fromStdString(ThumbnailTip(name.toStdString(), FDat.SizeOf(member), thumbnail.get()));
    // A name that did not decode cleanly: its stored bytes, as the list's tip.
    const QString raw = model()->index(row, 0).data(Qt::ToolTipRole).toString();
    if (!raw.isEmpty())
        tip += QLatin1Char('\n') + raw;
    return tip;
}

// Answers tooltip requests itself and returns true, so the base class does not put up the model's
// plain tip instead. The cell's rectangle is passed so that the tip goes away when the mouse
// leaves the cell.
bool TThumbnailView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid())
            QToolTip::showText(help->globalPos(), TipOf(index.row()), viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractItemView::viewportEvent(event);
}

void TThumbnailView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractItemView::wheelEvent(event);
        return;
    }
    // Whole notches only: a touchpad's small steps add up first.
    FWheelPending += event->angleDelta().y();
    // Qt reports 120 for one notch. Three steps of 50 add up to 150: one notch is used and 30 stay
    // pending. Division rounds towards zero, so -150 likewise gives -1 and leaves -30.
    const int notches = FWheelPending / 120;
    FWheelPending -= notches * 120;
    if (notches != 0)
        SetThumbnailSide(FSide + notches * SideStep);
    // Accepted even when no whole notch came together, so that a parent widget does not scroll on
    // Ctrl+wheel.
    event->accept();
}

// --- TThumbnailPane ---------------------------------------------------------

TThumbnailPane::TThumbnailPane(TFileListModel* model, const TAsDat& dat, QWidget* parent)
    : QWidget(parent), FView(new TThumbnailView(model, dat, this)), FHeader(new QHeaderView(Qt::Horizontal, this)),
      FSlider(new QSlider(Qt::Horizontal, this)), FSize(new QLabel(this))
{
    setObjectName(QStringLiteral("pnThumbnails"));
    // The list's column header: a click sorts by that column, as there.
    FHeader->setObjectName(QStringLiteral("hdThumbnails"));
    // The header reads its column titles from the same model as the grid.
    FHeader->setModel(model);
    FHeader->setSectionsClickable(true);
    FHeader->setSortIndicatorShown(false);
    FHeader->setHighlightSections(false);
    FHeader->setStretchLastSection(false);
    FHeader->setSectionResizeMode(QHeaderView::Fixed);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FHeader->resizeSection(TFileListModel::ColFileName, 120);
    FHeader->resizeSection(TFileListModel::ColOffset, 70);
    FHeader->resizeSection(TFileListModel::ColSize, 70);
    // Has to follow the resizeSection calls, because length() is the sum of the sections' widths.
    FHeader->setFixedSize(FHeader->length(), FHeader->sizeHint().height());

    FSlider->setObjectName(QStringLiteral("tbThumbnailSize"));
    // The range comes before the value, since a slider cuts a value to the range it has at that
    // moment. The value is set before the signals are connected, so it does not call back into the
    // view.
    FSlider->setRange(ThumbnailMinSide, ThumbnailMaxSide);
    FSlider->setSingleStep(8);
    FSlider->setPageStep(SideStep);
    FSlider->setValue(FView->ThumbnailSide());
    FSlider->setFixedWidth(140);
    FSize->setText(QStringLiteral("%1 px").arg(FView->ThumbnailSide()));
    // Room for three digits is kept from the start, so the slider does not shift as the number
    // grows or shrinks.
    FSize->setMinimumWidth(FSize->fontMetrics().horizontalAdvance(QStringLiteral("256 px")));
    connect(FSlider, &QSlider::valueChanged, FView, &TThumbnailView::SetThumbnailSide);
    // Slider and view set each other without looping. Ctrl+wheel from 128 to 144 sets the slider
    // to 144, which calls SetThumbnailSide(144), and that returns because the side is the same. A
    // slider emits valueChanged just for a real change.
    connect(FView, &TThumbnailView::ThumbnailSideChanged, this, [this](int side) {
        FSlider->setValue(side);
        FSize->setText(QStringLiteral("%1 px").arg(side));
    });

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 4, 0);
    bar->setSpacing(6);
    bar->addWidget(FHeader);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("サイズ:"), this));
    bar->addWidget(FSlider);
    bar->addWidget(FSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(FView);
    // Focus given to the pane goes to the grid, which handles the keys.
    setFocusProxy(FView);
}

// Swaps one view for another, keeping the place in the list and the focus. The place is carried as
// a row number, so both views must show the same rows in the same order.
void CarryView(QAbstractItemView* from, QWidget* fromPane, QAbstractItemView* to, QWidget* toPane)
{
    // Focus and position are read before the old pane is hidden, since hiding a widget takes its
    // focus away.
    const bool focused = from->hasFocus() || from->viewport()->hasFocus();
    const QModelIndex current = from->currentIndex();
    const bool currentShown = current.isValid() && from->viewport()->rect().intersects(from->visualRect(current));
    // If the current row is out of view, the item just inside the top left corner marks the place.
    // In an empty list this is invalid and no scrolling follows.
    const QModelIndex keep = currentShown ? current : from->indexAt(QPoint(1, 1));
    fromPane->hide();
    toPane->show();
    // The new view's size must be known before it can scroll.
    if (QWidget* parent = toPane->parentWidget(); parent != nullptr && parent->layout() != nullptr)
        parent->layout()->activate();
    // Delivers a layout request waiting for the new view now, not on the next turn of the event
    // loop, so the scroll below does not work with an outdated layout.
    QApplication::sendPostedEvents(to, QEvent::LayoutRequest);
    if (keep.isValid())
        to->scrollTo(to->model()->index(keep.row(), 0), currentShown ? QAbstractItemView::EnsureVisible
                                                                     : QAbstractItemView::PositionAtTop);
    if (focused)
        to->setFocus();
}

} // namespace kelvandor::ui
