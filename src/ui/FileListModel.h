#pragma once
// The member list as a model over the open archive. In archive order it
// holds only a row count and asks the archive for a row's texts when the
// view needs them, so an archive of a million members opens at once. Which
// rows a filter or a sort shows is the core's member list (MemberList.h).

#include "archive/MemberList.h"
#include "formats/ComparisonView.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace kelvandor {
class TAsDat;
}

namespace kelvandor::ui {

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFileName = TMemberList::ColFileName, ColOffset = TMemberList::ColOffset,
                  ColSize = TMemberList::ColSize, ColumnCount = TMemberList::ColumnCount,
                  // Only while the archive is compared with its old version.
                  ColChange = TComparedList::ColChange };
    // No sort: archive order.
    static constexpr int NoSortColumn = TMemberList::NoSortColumn;

    explicit TFileListModel(const TAsDat& dat, QObject* parent = nullptr);
    ~TFileListModel() override;

    // The archive's member count; the filter and sort apply anew. Rows the
    // archive no longer has are never asked for.
    void SetRowCount(int rows);

    // Shows only members whose name matches: * and ? are wildcards, letters
    // match in either case; a pattern without wildcards matches anywhere in
    // the name. An empty pattern shows every member.
    void SetFilter(const QString& pattern);
    [[nodiscard]] const QString& Filter() const { return FFilter; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    [[nodiscard]] int SortColumn() const { return FList.SortOrder().Column; }

    // The member shown in a view row, -1 when there is none.
    [[nodiscard]] int MemberAt(int row) const;
    // Forgets the archive before it is freed: a view that asks while the
    // window is torn down gets no rows.
    void Detach();

    // The view row that shows a member, -1 when it is filtered out.
    [[nodiscard]] int RowOf(int member) const;
    [[nodiscard]] int MemberCount() const { return FList.MemberCount(); }
    // The rules behind the rows, for the status line.
    [[nodiscard]] const TMemberList& List() const { return FList; }
    // The sort the rows are in now, and the status line for the rows
    // selected.
    [[nodiscard]] TMemberList::TSort SortOrder() const;
    [[nodiscard]] std::string StatusText(const QModelIndexList& selectedRows) const;

    // Shows the rows of a comparison, with a column of changes, in place of
    // the archive's (nullptr: the archive's again, filtered and sorted as
    // they were). Removed members are greyed and are no member of the
    // archive (MemberAt gives -1 for them).
    void SetComparison(std::unique_ptr<TComparedList> comparison);
    [[nodiscard]] const TComparedList* Comparison() const { return FComparison.get(); }
    // The comparison's row shown in a view row.
    [[nodiscard]] TComparedRow ComparedRowAt(int row) const;
    // How the row at a place opens while comparing (TComparedList::OpeningOf).
    [[nodiscard]] TComparedList::TOpening OpeningAt(int row) const;
    void SetChangesOnly(bool on);

    // The data a drag of rows carries, made for their members in archive
    // order; rows can be dragged only while it is set. It returns nullptr
    // when there is nothing to hand over, and never throws.
    std::function<QMimeData*(const std::vector<int32_t>& members)> DragData;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    [[nodiscard]] QString RawNameTip(int member) const;
    [[nodiscard]] QVariant ComparedData(const QModelIndex& index, int role) const;

    const TAsDat* FDat;
    TMemberList FList;
    QString FFilter;
    std::unique_ptr<TComparedList> FComparison;
};

} // namespace kelvandor::ui
