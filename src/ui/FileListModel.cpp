#include "FileListModel.h"

#include "archive/asdat.h"

#include <QColor>

#include <algorithm>

namespace kelvandor::ui {

namespace {

QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

TFileListModel::TFileListModel(const TAsDat& dat, QObject* parent) : QAbstractTableModel(parent), FDat(&dat), FList(dat)
{
}

TFileListModel::~TFileListModel() = default;

void TFileListModel::Detach()
{
    beginResetModel();
    FDat = nullptr;
    FList.Detach();
    endResetModel();
}

void TFileListModel::SetRowCount(int rows)
{
    beginResetModel();
    FList.SetMemberCount(rows);
    endResetModel();
}

void TFileListModel::SetFilter(const QString& pattern)
{
    beginResetModel();
    FFilter = pattern;
    FList.SetFilter(std::u16string_view(reinterpret_cast<const char16_t*>(pattern.utf16()),
                                        static_cast<size_t>(pattern.size())));
    endResetModel();
}

void TFileListModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    FList.Sort(column, order == Qt::AscendingOrder);
    endResetModel();
}

int TFileListModel::MemberAt(int row) const
{
    return FList.MemberAt(row);
}

int TFileListModel::RowOf(int member) const
{
    return FList.RowOf(member);
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || FDat == nullptr)
        return 0;
    return FList.ShownCount();
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    // A view may ask for rows while the archive is being replaced: answer
    // only for members the archive has.
    const int member = index.isValid() ? MemberAt(index.row()) : -1;
    if (member < 0 || FDat == nullptr || member >= FDat->Count())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(index.column() == ColFileName ? Qt::AlignLeft | Qt::AlignVCenter
                                                                 : Qt::AlignRight | Qt::AlignVCenter);
    // Names that did not decode cleanly in the chosen code page are marked,
    // and their stored bytes shown on request.
    if (role == Qt::ForegroundRole && index.column() == ColFileName && !FDat->NameIsClean(member))
        return QColor(200, 0, 0);
    if (role == Qt::ToolTipRole && index.column() == ColFileName && !FDat->NameIsClean(member))
        return RawNameTip(member);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColFileName:
        return ToQString(FDat->NameView(member));
    case ColOffset:
        return QString::number(FDat->OffsetOf(member));
    case ColSize:
        return QString::number(FDat->SizeOf(member));
    default:
        return {};
    }
}

QString TFileListModel::RawNameTip(int member) const
{
    try {
        return QString::fromStdString(FList.UncleanNameTip(member));
    } catch (const std::exception&) {
        // The archive file has gone or changed: nothing to show.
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
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return DragData ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList TFileListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const
{
    if (!DragData)
        return nullptr;
    // One entry per row, whatever the columns the view passes.
    std::vector<int32_t> members;
    for (const QModelIndex& index : indexes)
        if (const int member = MemberAt(index.row()); member >= 0)
            members.push_back(member);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return DragData(members);
}

} // namespace kelvandor::ui
