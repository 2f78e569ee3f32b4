#include "FileListModel.h"

#include "archive/asdat.h"

#include <QColor>
#include <QRegularExpression>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace kelvandor::ui {

namespace {

QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Six units of a name from depth on, as two numbers whose order is the
// names' order there: each unit is stored plus one in 17 bits, so a name
// that has ended sorts before any unit, as a shorter name sorts first.
struct TNameKey {
    uint64_t Hi = 0;
    uint64_t Lo = 0;
    friend bool operator==(const TNameKey&, const TNameKey&) = default;
    friend bool operator<(const TNameKey& a, const TNameKey& b) { return a.Hi != b.Hi ? a.Hi < b.Hi : a.Lo < b.Lo; }
};
constexpr size_t UnitsPerKey = 6;

TNameKey NameKey(std::u16string_view name, size_t depth)
{
    const auto unit = [&](size_t i) { return i < name.size() ? uint64_t{name[i]} + 1 : 0; };
    return {unit(depth) << 34 | unit(depth + 1) << 17 | unit(depth + 2),
            unit(depth + 3) << 34 | unit(depth + 4) << 17 | unit(depth + 5)};
}

} // namespace

// The filter's expression, compiled by PCRE2 (the engine inside
// QRegularExpression) with the options QRegularExpression gives it: UTF,
// caseless and dot-all, JIT where the machine has it. A name matches exactly
// as it would there, but is matched where it lies in the archive, with no
// string made per name; a million names then filter within a keystroke.
class TFileListModel::TNameMatcher {
public:
    explicit TNameMatcher(const QString& expression)
    {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.utf16()), static_cast<PCRE2_SIZE>(expression.size()),
                              PCRE2_UTF | PCRE2_CASELESS | PCRE2_DOTALL, &error, &errorOffset, nullptr);
        // A pattern PCRE2 refuses (a lone surrogate typed in) matches nothing,
        // as an invalid QRegularExpression does.
        if (FCode == nullptr)
            return;
        pcre2_jit_compile(FCode, PCRE2_JIT_COMPLETE);
        FData = pcre2_match_data_create_from_pattern(FCode, nullptr);
        FContext = pcre2_match_context_create(nullptr);
        FStack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
        pcre2_jit_stack_assign(FContext, nullptr, FStack);
    }
    ~TNameMatcher()
    {
        pcre2_jit_stack_free(FStack);
        pcre2_match_context_free(FContext);
        pcre2_match_data_free(FData);
        pcre2_code_free(FCode);
    }
    TNameMatcher(const TNameMatcher&) = delete;
    TNameMatcher& operator=(const TNameMatcher&) = delete;

    // Subjects that are not well-formed UTF-16 match nothing, as there.
    [[nodiscard]] bool Matches(std::u16string_view name) const
    {
        return FCode != nullptr && FData != nullptr &&
               pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, FData, FContext) >= 0;
    }

private:
    pcre2_code* FCode = nullptr;
    pcre2_match_data* FData = nullptr;
    pcre2_match_context* FContext = nullptr;
    pcre2_jit_stack* FStack = nullptr;
};

TFileListModel::TFileListModel(const TAsDat& dat, QObject* parent) : QAbstractTableModel(parent), FDat(&dat) {}

TFileListModel::~TFileListModel() = default;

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
    FMatcher = pattern.isEmpty() ? nullptr : std::make_unique<TNameMatcher>(expression);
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
    if (FFilter.isEmpty()) {
        FMap.resize(static_cast<size_t>(members));
        for (int32_t i = 0; i < members; ++i)
            FMap[static_cast<size_t>(i)] = i;
    } else {
        for (int32_t i = 0; i < members; ++i)
            if (FMatcher->Matches(FDat->NameView(i)))
                FMap.push_back(i);
    }
    if (FSortColumn != NoSortColumn)
        SortMap();
}

struct TFileListModel::TKeyedMember {
    TNameKey Key;
    int32_t Member;
};

// Sorts members by their names' units from depth on: by six units at once,
// then each run of members that agree on them by the next six. Keys sit
// beside the members, so the sort itself never reaches into the names.
// Members with equal names keep archive order in either direction.
void TFileListModel::SortByName(TKeyedMember* first, TKeyedMember* last, size_t depth) const
{
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    for (TKeyedMember* m = first; m != last; ++m)
        m->Key = NameKey(FDat->NameView(m->Member), depth);
    std::sort(first, last, [ascending](const TKeyedMember& a, const TKeyedMember& b) {
        if (!(a.Key == b.Key))
            return ascending ? a.Key < b.Key : b.Key < a.Key;
        return a.Member < b.Member;
    });
    for (TKeyedMember* run = first; run != last;) {
        TKeyedMember* end = run + 1;
        while (end != last && end->Key == run->Key)
            ++end;
        // Names that ended inside the key are equal all through.
        if (end - run > 1 && (run->Key.Lo & 0x1FFFF) != 0)
            SortByName(run, end, depth + UnitsPerKey);
        run = end;
    }
}

void TFileListModel::SortMap()
{
    if (FSortColumn == ColFileName) {
        std::vector<TKeyedMember> keyed(FMap.size());
        for (size_t i = 0; i < FMap.size(); ++i)
            keyed[i].Member = FMap[i];
        SortByName(keyed.data(), keyed.data() + keyed.size(), 0);
        for (size_t i = 0; i < keyed.size(); ++i)
            FMap[i] = keyed[i].Member;
        return;
    }
    // Equal values keep archive order in either direction.
    std::vector<std::pair<uint32_t, int32_t>> keyed;
    keyed.reserve(FMap.size());
    for (const int32_t member : FMap)
        keyed.emplace_back(FSortColumn == ColOffset ? FDat->OffsetOf(member) : FDat->SizeOf(member), member);
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    std::sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        if (a.first != b.first)
            return ascending ? a.first < b.first : b.first < a.first;
        return a.second < b.second;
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
