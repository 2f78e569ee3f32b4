#pragma once
// Qt's list views made to behave as the list boxes the sprite viewer was
// designed on: virtual lists that hold only a row count, rows of a fixed
// height, selection from code that fires nothing, and the click event a
// list box fires.

#include <QAbstractListModel>
#include <QObject>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QListView;
class QListWidget;
class QWidget;

namespace kelvandor::ui {

// A list that holds only a row count; a row's text, its decimal number, is
// made when the view asks for it.
class TCountListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void SetRowCount(int rows);
    // Rows show their text only while this says so.
    std::function<bool()> ShowText = [] { return true; };

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int FRows = 0;
};

// Rows of a fixed height in pixels.
class TRowHeightDelegate : public QStyledItemDelegate {
public:
    TRowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int FHeight;
};

// The sprite viewers' three lists, named as the design names them: the
// definitions and a definition's images as counted lists, the animations by
// number; single selection, nothing editable, the images' and animations'
// rows 12 pixels high.
struct TSpriteLists {
    QListView* Images = nullptr; // the definitions
    TCountListModel* ImagesModel = nullptr;
    QListView* ImageDefs = nullptr;
    TCountListModel* ImageDefsModel = nullptr;
    QListWidget* AnimationDefs = nullptr;
};
[[nodiscard]] TSpriteLists MakeSpriteLists(QWidget* parent);

// The selected row, -1 when none.
[[nodiscard]] int SelectedRow(const QAbstractItemView* view);

// Selects a row (-1: none) without firing a handler, as selecting from code
// does with a list box.
void SelectRowQuietly(QAbstractItemView* view, int row);

// Fires a list's click handler as a list box fires its click event: once for
// every left click on a row, the selected row included, and once for every
// change of the selection by the keyboard. The first arrow key in a list with
// no selected row selects the first row rather than the one after the focus.
// The handler runs behind the error boundary.
class TListBoxClicks : public QObject {
public:
    TListBoxClicks(QAbstractItemView* view, std::function<void()> onClick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fire();

    QAbstractItemView* FView;
    QWidget* FViewport;
    std::function<void()> FOnClick;
    bool FFiredThisPress = false;
};

} // namespace kelvandor::ui
