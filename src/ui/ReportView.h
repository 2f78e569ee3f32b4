#pragma once
// A list of rows in columns with a clickable header, as a report-style list
// shows them: whole rows are selected and framed, Home and End go to the
// first and last row, Left and Right scroll. It is a table underneath, so a
// million rows cost the view a few bytes each instead of a tree entry.

#include <QTableView>

namespace kelvandor::ui {

class TReportView : public QTableView {
    Q_OBJECT
public:
    explicit TReportView(QWidget* parent = nullptr);

    // The column header, as a tree view names it.
    [[nodiscard]] QHeaderView* header() const { return horizontalHeader(); }

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void FitRowHeight();
    // Repaints all of a row: its focus frame spans the cells.
    void UpdateRow(const QModelIndex& index);
    void AlignTopRow();
};

} // namespace kelvandor::ui
