#include "FileListModel.h"

#include "archive/asdat.h"

namespace kelvandor::ui {

TFileListModel::TFileListModel(const TAsDat& dat, QObject* parent) : QAbstractTableModel(parent), FDat(dat) {}

void TFileListModel::SetRowCount(int rows)
{
    beginResetModel();
    FRows = rows;
    endResetModel();
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    // A view may ask for rows while the archive is being replaced: answer
    // only for members the archive has.
    if (!index.isValid() || index.row() >= FRows || index.row() >= FDat.Count())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(index.column() == ColFileName ? Qt::AlignLeft | Qt::AlignVCenter
                                                                 : Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const TAsDatItem item = FDat.Items(index.row());
    switch (index.column()) {
    case ColFileName:
        return QString::fromStdU16String(item.FileName);
    case ColOffset:
        return QString::number(item.Offset);
    case ColSize:
        return QString::number(item.Size);
    default:
        return {};
    }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == ColFileName ? Qt::AlignLeft | Qt::AlignVCenter
                                                          : Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColFileName:
        return QStringLiteral("FileName");
    case ColOffset:
        return QStringLiteral("Offset");
    case ColSize:
        return QStringLiteral("Size");
    default:
        return {};
    }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

} // namespace kelvandor::ui
