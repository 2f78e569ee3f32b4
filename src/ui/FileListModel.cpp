/*
 * Feeds a table view with an open archive's members or, while a comparison is set, with the
 * comparison's rows. A view row is first mapped by FList or FComparison, which hold the filter and
 * the sort; only then is the text fetched. Methods choose between the two by whether FComparison
 * is null. Changes to the rows are wrapped in a model reset, so views drop their old indexes and
 * ask for the row count again. FDat is a bare pointer, so Detach has to run before the archive is
 * freed if the model is still in use.
 */
#include "FileListModel.h"

#include "archive/asdat.h"

#include <QColor>

#include <algorithm>

namespace kelvandor::ui {

namespace {

// The QString constructor copies the characters, so the result stays good after the viewed text
// has gone.
QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace

// The archive is borrowed twice, by FDat and by FList, which is why Detach has to let go of both.
TFileListModel::TFileListModel(const TAsDat& dat, QObject* parent) : QAbstractTableModel(parent), FDat(&dat), FList(dat)
{
}

TFileListModel::~TFileListModel() = default;

void TFileListModel::Detach()
{
    beginResetModel();
    // With FDat null, rowCount gives 0 and data gives nothing, so a view that still asks never
    // reaches the archive.
    FDat = nullptr;
    FList.Detach();
    FComparison.reset();
    endResetModel();
}

// Takes ownership of the comparison; the previous one is destroyed inside the reset, when views
// are already told that their indexes are ending.
void TFileListModel::SetComparison(std::unique_ptr<TComparedList> comparison)
{
    beginResetModel();
    FComparison = std::move(comparison);
    // The comparison starts as the list stood: the same pattern and sort.
    if (FComparison != nullptr) {
        // FList is only read here. SetFilter and sort leave it alone while comparing, so nullptr
        // later brings back the rows as they stood.
        FComparison->SetFilter(FList.Filter());
        FComparison->Sort(FList.SortOrder().Column, FList.SortOrder().Ascending);
    }
    endResetModel();
}

void TFileListModel::SetChangesOnly(bool on)
{
    if (FComparison == nullptr)
        return;
    beginResetModel();
    FComparison->SetChangesOnly(on);
    endResetModel();
}

TComparedRow TFileListModel::ComparedRowAt(int row) const
{
    // Without a comparison, a member counts as unchanged and only its own number is filled in; a
    // row without a member gives a default TComparedRow.
    if (FComparison == nullptr) {
        const int member = MemberAt(row);
        return member < 0 ? TComparedRow{} : TComparedRow{TChange::Unchanged, -1, member, -1};
    }
    // Two numberings meet here: RowAt turns the view row into the comparison's own row number,
    // which is what Row takes.
    return FComparison->Row(FComparison->RowAt(row));
}

TComparedList::TOpening TFileListModel::OpeningAt(int row) const
{
    if (FComparison == nullptr)
        return MemberAt(row) < 0 ? TComparedList::TOpening::Nothing : TComparedList::TOpening::NewMember;
    return FComparison->OpeningOf(FComparison->RowAt(row));
}

TMemberList::TSort TFileListModel::SortOrder() const
{
    return FComparison != nullptr ? FComparison->SortOrder() : FList.SortOrder();
}

// selectedRows should hold one index per row: nothing here drops repeats, as mimeData does for its
// indexes.
std::string TFileListModel::StatusText(const QModelIndexList& selectedRows) const
{
    if (FComparison == nullptr) {
        std::vector<int32_t> members;
        for (const QModelIndex& row : selectedRows)
            if (const int member = MemberAt(row.row()); member >= 0)
                members.push_back(member);
        // The view passes rows in selection and sort order; sorting brings the members into
        // archive order before their sizes are added up.
        std::sort(members.begin(), members.end());
        return FList.StatusText(FList.SizeOfMembers(members));
    }
    std::vector<int32_t> rows;
    for (const QModelIndex& row : selectedRows)
        rows.push_back(FComparison->RowAt(row.row()));
    return FComparison->StatusText(FComparison->SizeOfRows(rows));
}

void TFileListModel::SetRowCount(int rows)
{
    // Only the archive's list takes the new count. A comparison that is set goes on supplying the
    // rows until SetComparison replaces it.
    beginResetModel();
    FList.SetMemberCount(rows);
    endResetModel();
}

void TFileListModel::SetFilter(const QString& pattern)
{
    beginResetModel();
    // Borrows the pattern's UTF-16 units without copying them, so the view is good only while
    // pattern lives unchanged.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(pattern.utf16()), static_cast<size_t>(pattern.size()));
    // While comparing, the pattern narrows the comparison's rows; the
    // archive's list keeps its own for when the comparison ends.
    if (FComparison != nullptr) {
        FComparison->SetFilter(text);
    } else {
        // Filter() returns this copy, so it tells the archive list's pattern and not one set
        // during a comparison.
        FFilter = pattern;
        FList.SetFilter(text);
    }
    endResetModel();
}

void TFileListModel::sort(int column, Qt::SortOrder order)
{
    // A reset also clears a view's selection and current row. A caller that wants to keep them can
    // note the members with MemberAt before the sort and find their rows with RowOf after it.
    beginResetModel();
    if (FComparison != nullptr)
        FComparison->Sort(column, order == Qt::AscendingOrder);
    else
        FList.Sort(column, order == Qt::AscendingOrder);
    endResetModel();
}

int TFileListModel::MemberAt(int row) const
{
    if (FComparison != nullptr)
        return FComparison->Row(FComparison->RowAt(row)).NewIndex;
    return FList.MemberAt(row);
}

int TFileListModel::RowOf(int member) const
{
    // The reverse of MemberAt, again in two steps: member to comparison row, then that row to its
    // place among those shown.
    if (FComparison != nullptr)
        return FComparison->ShownPlaceOf(FComparison->RowOfNew(member));
    return FList.RowOf(member);
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows beneath a cell, so a valid parent gives 0.
    if (parent.isValid() || FDat == nullptr)
        return 0;
    return FComparison != nullptr ? FComparison->ShownCount() : FList.ShownCount();
}

int TFileListModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The two enumerators belong to different enums; the casts give both branches one type.
    return FComparison != nullptr ? static_cast<int>(TComparedList::ColumnCount) : static_cast<int>(ColumnCount);
}

// Needs both FComparison and FDat set; data checks this before it calls.
QVariant TFileListModel::ComparedData(const QModelIndex& index, int role) const
{
    const int32_t row = FComparison->RowAt(index.row());
    if (row < 0)
        return {};
    const TComparedRow compared = FComparison->Row(row);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(index.column() == ColOffset || index.column() == ColSize ? Qt::AlignRight | Qt::AlignVCenter
                                                                                            : Qt::AlignLeft | Qt::AlignVCenter);
    // Removed members are the old archive's: greyed.
    if (role == Qt::ForegroundRole && compared.Removed())
        return QColor(150, 150, 150);
    // The test for removed rows has to come before NameIsClean: such a row has no member in the
    // open archive, and its NewIndex is -1.
    if (role == Qt::ForegroundRole && index.column() == ColFileName && !compared.Removed() && !FDat->NameIsClean(compared.NewIndex))
        return QColor(200, 0, 0);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColFileName:
        return ToQString(FComparison->NameOf(row));
    case ColOffset:
        return QString::number(FComparison->OffsetOf(row));
    case ColSize:
        return QString::number(FComparison->SizeOf(row));
    case ColChange:
        return QString::fromUtf8(FComparison->ChangeText(row));
    default:
        return {};
    }
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (FComparison != nullptr && FDat != nullptr && index.isValid())
        return ComparedData(index, role);
    // A view may ask for rows while the archive is being replaced: answer
    // only for members the archive has.
    const int member = index.isValid() ? MemberAt(index.row()) : -1;
    // The list's count is set apart from the archive, so the two can differ for a while. If the
    // list still counts 10 members and the archive now has 6, row 8 in archive order is member 8
    // and gets an empty answer.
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

// Called from data, and so from within Qt: a failure ends here as an empty tip instead of passing
// through the view.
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
    // Follows the alignment of the cells below: text columns to the left, numbers to the right.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == ColFileName || section == ColChange ? Qt::AlignLeft | Qt::AlignVCenter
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
    case ColChange:
        return FComparison != nullptr ? QString::fromUtf8(ChangeColumnTitle) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Without DragData the rows lack the drag flag, so a view starts no drag that mimeData could
    // not fill.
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
    // Removed rows of a comparison give -1 and are left out; a drag of such rows alone reaches
    // DragData with an empty list.
    for (const QModelIndex& index : indexes)
        if (const int member = MemberAt(index.row()); member >= 0)
            members.push_back(member);
    // Sorting gives archive order and puts repeats side by side, which unique needs. Two rows
    // passed with three columns each arrive as six indexes and leave as two members.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return DragData(members);
}

} // namespace kelvandor::ui
