#include "FileListModel.h"

#include "archive/asdat.h"

#include <QColor>

#include <algorithm>
#include <numeric>

namespace kelvandor::ui {

TFileListModel::TFileListModel(const TAsDat& dat, QObject* parent) : QAbstractTableModel(parent), FDat(&dat) {}

void TFileListModel::Detach()
{
    beginResetModel();
    FDat = nullptr;
    FMembers = 0;
    std::vector<int32_t>().swap(FMap);
    endResetModel();
}

void TFileListModel::SetRowCount(int rows)
{
    beginResetModel();
    FMembers = rows;
    Rebuild();
    endResetModel();
}

void TFileListModel::SetFilter(const QString& pattern)
{
    beginResetModel();
    FFilter = pattern;
    // * is any run of characters and ? any one character, backslash and
    // slash included: member names are matched as plain text.
    const bool wildcards = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
    QString expression;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    if (wildcards)
        expression = QStringLiteral("\\A(?:") + expression + QStringLiteral(")\\z");
    FFilterExpression = QRegularExpression(expression, QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::DotMatchesEverythingOption);
    Rebuild();
    endResetModel();
}

void TFileListModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    FSortColumn = column >= 0 && column < ColumnCount ? column : NoSortColumn;
    FSortOrder = order;
    Rebuild();
    endResetModel();
}

void TFileListModel::Rebuild()
{
    std::vector<int32_t>().swap(FMap);
    const int members = FDat != nullptr ? std::min(FMembers, static_cast<int>(FDat->Count())) : 0;
    if (!Mapped() || members == 0)
        return;
    FMap.reserve(static_cast<size_t>(members));
    for (int32_t i = 0; i < members; ++i)
        if (FFilter.isEmpty() || FFilterExpression.match(QString::fromStdU16String(FDat->NameOf(i))).hasMatch())
            FMap.push_back(i);
    if (FSortColumn == NoSortColumn)
        return;
    // Stable, so equal keys keep archive order in either direction.
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    if (FSortColumn == ColFileName) {
        std::stable_sort(FMap.begin(), FMap.end(), [&](int32_t a, int32_t b) {
            return ascending ? FDat->NameOf(a) < FDat->NameOf(b) : FDat->NameOf(b) < FDat->NameOf(a);
        });
        return;
    }
    std::vector<std::pair<uint32_t, int32_t>> keyed;
    keyed.reserve(FMap.size());
    for (int32_t member : FMap) {
        const TAsDatItem item = FDat->Items(member);
        keyed.emplace_back(FSortColumn == ColOffset ? item.Offset : item.Size, member);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        FMap[i] = keyed[i].second;
}

int TFileListModel::MemberAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return Mapped() ? FMap[static_cast<size_t>(row)] : row;
}

int TFileListModel::RowOf(int member) const
{
    if (!Mapped())
        return member >= 0 && member < rowCount() ? member : -1;
    const auto it = std::find(FMap.begin(), FMap.end(), member);
    return it == FMap.end() ? -1 : static_cast<int>(it - FMap.begin());
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || FDat == nullptr)
        return 0;
    return Mapped() ? static_cast<int>(FMap.size()) : std::min(FMembers, static_cast<int>(FDat->Count()));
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
        return QString::fromStdU16String(FDat->NameOf(member));
    case ColOffset:
        return QString::number(FDat->Items(member).Offset);
    case ColSize:
        return QString::number(FDat->Items(member).Size);
    default:
        return {};
    }
}

QString TFileListModel::RawNameTip(int member) const
{
    try {
        const std::vector<uint8_t> raw = FDat->RawNameOf(member);
        QStringList bytes;
        for (uint8_t b : raw)
            bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        return QStringLiteral("文字コードで表せないバイトを含む名前です: %1").arg(bytes.join(QLatin1Char(' ')));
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
