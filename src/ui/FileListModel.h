#pragma once
// The member list as a model over the open archive. It holds only a row
// count and asks the archive for a row's texts when the view needs them, so
// an archive of a million members opens at once.

#include <QAbstractTableModel>

namespace kelvandor {
class TAsDat;
}

namespace kelvandor::ui {

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFileName, ColOffset, ColSize, ColumnCount };

    explicit TFileListModel(const TAsDat& dat, QObject* parent = nullptr);

    // The row count the view shows; rows the archive no longer has are
    // never asked for.
    void SetRowCount(int rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TAsDat& FDat;
    int FRows = 0;
};

} // namespace kelvandor::ui
