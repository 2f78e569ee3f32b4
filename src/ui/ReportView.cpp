#include "ReportView.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdint>

namespace kelvandor::ui {

namespace {

// The current row is framed whole by the view; no cell frames itself.
class TNoCellFocusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

TReportView::TReportView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new TNoCellFocusDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    FitRowHeight();
}

// Rows are as high as one line of the list's font, as the style sizes an
// item: every row has the same height, so none is ever measured.
void TReportView::FitRowHeight()
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

void TReportView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitRowHeight();
}

QModelIndex TReportView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QAbstractItemModel* rows = model();
    const int count = rows != nullptr ? rows->rowCount(rootIndex()) : 0;
    switch (cursorAction) {
    case MoveHome:
    case MoveEnd:
        if (count == 0)
            return {};
        return rows->index(cursorAction == MoveHome ? 0 : count - 1, 0, rootIndex());
    case MovePageUp:
    case MovePageDown: {
        // A page is the viewport's height from the current row's top, in
        // whole rows counted from the top row, as a list of uniform rows
        // pages; a table would page up from the row's bottom instead.
        const QModelIndex current = currentIndex();
        if (!current.isValid() || count == 0 || verticalScrollMode() != ScrollPerItem)
            return QTableView::moveCursor(cursorAction, modifiers);
        // In 64 bits: a current row far from the top row times the row
        // height can pass 2^31.
        const int64_t height = std::max(rowHeight(current.row()), 1);
        const int64_t top = verticalScrollBar()->value();
        const int64_t page = cursorAction == MovePageUp ? -viewport()->height() : viewport()->height();
        const int64_t y = (current.row() - top) * height + page;
        const int64_t row = top + (y >= 0 ? y / height : -((height - 1 - y) / height)); // rounded down
        if (row < 0 || row >= count)
            return rows->index(cursorAction == MovePageUp ? 0 : count - 1, 0, rootIndex());
        return rows->index(static_cast<int>(row), 0, rootIndex());
    }
    case MoveLeft:
    case MoveRight: {
        // Sideways only scrolls: the current row stays.
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return currentIndex();
    }
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

void TReportView::UpdateRow(const QModelIndex& index)
{
    if (index.isValid())
        viewport()->update(QRect(0, rowViewportPosition(index.row()), viewport()->width(), rowHeight(index.row())));
}

void TReportView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    UpdateRow(previous);
    UpdateRow(current);
}

void TReportView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    UpdateRow(currentIndex());
}

void TReportView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    UpdateRow(currentIndex());
}

// Scrolled to the end, a table puts its last row flush with the bottom and
// shows a sliver of the row above the first whole one; a report list keeps
// whole rows from the top and leaves the gap below the last.
void TReportView::AlignTopRow()
{
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() != ScrollPerItem || bar->maximum() == 0 || bar->value() != bar->maximum())
        return;
    const int offset = verticalHeader()->offset();
    verticalHeader()->setOffsetToSectionPosition(bar->value());
    if (verticalHeader()->offset() != offset)
        viewport()->update();
}

void TReportView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    AlignTopRow();
}

void TReportView::updateGeometries()
{
    QTableView::updateGeometries();
    AlignTopRow();
}

// The current row gets one focus frame across all its columns.
void TReportView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus()))
        return;
    const int y = rowViewportPosition(current.row());
    const int height = rowHeight(current.row());
    if (y + height < 0 || y > viewport()->height())
        return;
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor = palette().color(
        group, selectionModel()->isSelected(current) ? QPalette::Highlight : QPalette::Window);
    const QRect row(-horizontalOffset(), y, horizontalHeader()->length(), height);
    frame.rect = style()->visualRect(layoutDirection(), viewport()->rect(), row);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

} // namespace kelvandor::ui
