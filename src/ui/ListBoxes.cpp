/*
 * Builds the sprite list boxes and gives them click behaviour. The count models hold no items,
 * only a number of rows. TListBoxClicks calls its handler when the selection changes and also when
 * a click leaves it unchanged, but once per press; SelectRowQuietly moves the selection without
 * setting that off.
 */
#include "ListBoxes.h"

#include "ErrorBoundary.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QListView>
#include <QListWidget>
#include <QSignalBlocker>

namespace kelvandor::ui {

void TCountListModel::SetRowCount(int rows)
{
    beginResetModel();
    FRows = rows;
    endResetModel();
}

QVariant TCountListModel::data(const QModelIndex& index, int role) const
{
    // A row's text is its own number, made on request: with FRows at 3, rows 0 to 2 read 0, 1 and
    // 2.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FRows || !ShowText())
        return {};
    return QString::number(index.row());
}

TSpriteLists MakeSpriteLists(QWidget* parent)
{
    TSpriteLists lists;
    lists.Images = new QListView(parent);
    lists.Images->setObjectName(QStringLiteral("lbImages"));
    lists.ImagesModel = new TCountListModel(parent);
    lists.Images->setModel(lists.ImagesModel);

    lists.ImageDefs = new QListView(parent);
    lists.ImageDefs->setObjectName(QStringLiteral("lbImageDefs"));
    lists.ImageDefsModel = new TCountListModel(parent);
    lists.ImageDefs->setModel(lists.ImageDefsModel);
    // A view does not own its delegate, so the list is made its parent and frees it.
    lists.ImageDefs->setItemDelegate(new TRowHeightDelegate(12, lists.ImageDefs));

    lists.AnimationDefs = new QListWidget(parent);
    lists.AnimationDefs->setObjectName(QStringLiteral("lbAnimationDefs"));
    lists.AnimationDefs->setItemDelegate(new TRowHeightDelegate(12, lists.AnimationDefs));

    for (QListView* list : {lists.Images, lists.ImageDefs, static_cast<QListView*>(lists.AnimationDefs)}) {
        // Lets the view measure one item and use that size for the rest, which keeps long lists
        // quick to lay out.
        list->setUniformItemSizes(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    return lists;
}

QSize TRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), FHeight};
}

int SelectedRow(const QAbstractItemView* view)
{
    // Asks for the selection, not the current index, since a row can be current without being
    // selected.
    const QModelIndexList rows = view->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SelectRowQuietly(QAbstractItemView* view, int row)
{
    // Silences the selection model, so TListBoxClicks does not take a selection made by code for a
    // click. The view is not told either, hence the repaint at the end.
    const QSignalBlocker blocker(view->selectionModel());
    if (row < 0) {
        view->selectionModel()->clearSelection();
        // clearSelection leaves the current index in place, so it is reset separately.
        view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        const QModelIndex index = view->model()->index(row, 0);
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves only the current index, so that the next arrow key starts from this row.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    view->viewport()->update();
}

// The view must have its model already: setModel gives a view a new selection model, and the
// connection below would stay with the old one.
TListBoxClicks::TListBoxClicks(QAbstractItemView* view, std::function<void()> onClick)
    : QObject(view), FView(view), FViewport(view->viewport()), FOnClick(std::move(onClick))
{
    view->installEventFilter(this);
    FViewport->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set before the handler runs, so the clicked signal that ends the same press does not
        // fire again; the next press on the viewport clears it.
        FFiredThisPress = true;
        Fire();
    });
    // A click that changed the selection has fired already.
    connect(view, &QAbstractItemView::clicked, this, [this] {
        if (!FFiredThisPress)
            Fire();
    });
}

bool TListBoxClicks::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport as it was when the filter was set: while the view is
    // destroyed its events still come, and the view is no longer one to
    // ask.
    if (watched == FViewport &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        FFiredThisPress = false;
    if (watched == FView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left ||
                           key->key() == Qt::Key_Right;
        // Keypad arrows carry a modifier of their own, which is masked out; Shift, Ctrl or Alt
        // leave the key to the view.
        if (arrow && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            !FView->selectionModel()->hasSelection() && FView->model()->rowCount() > 0) {
            // With nothing selected, an arrow picks the first row, and that selection change fires
            // the handler. The key is then used up, or the view would move on from row 0.
            FView->setCurrentIndex(FView->model()->index(0, 0));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TListBoxClicks::Fire()
{
    WithErrorBox([this] { FOnClick(); });
}

} // namespace kelvandor::ui
