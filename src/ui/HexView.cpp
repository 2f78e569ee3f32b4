/*
 * Draws an archive member as rows of hex, reading just the bytes that the visible rows need. The
 * scroll position gives the first row, Fetch fills the cache for the whole screen, and RowText
 * formats single rows out of that cache. SetMember and resizing both work out the scroll range
 * anew.
 */
#include "HexView.h"

#include "AppInfo.h"

#include "archive/Errors.h"
#include "archive/HexRows.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kelvandor::ui {

THexArea::THexArea(QWidget* parent) : QAbstractScrollArea(parent)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    setFont(mono);
    viewport()->setAutoFillBackground(true);
}

void THexArea::SetMember(const TAsDatItem& item)
{
    FItem = item;
    FCache.clear();
    // Marks the cache as holding nothing; otherwise Fetch could take the previous member's bytes
    // for the same offsets of this one.
    FCacheStart = -1;
    verticalScrollBar()->setValue(0);
    UpdateScrollBar();
    viewport()->update();
}

int64_t THexArea::RowCount() const
{
    return HexRowCount(FItem.Size);
}

int THexArea::RowHeight() const
{
    return fontMetrics().height();
}

int THexArea::VisibleRows() const
{
    // One row more than fits, for the row cut off at the bottom: 100 pixels at 14 a row give 7 + 1
    // = 8.
    return std::max(1, viewport()->height() / RowHeight() + 1);
}

void THexArea::UpdateScrollBar()
{
    // A scroll bar counts in int; rows of a 4 GB member still fit, but the
    // step is kept general.
    const int64_t rows = RowCount();
    // Stays 1 until the row count reaches INT_MAX; 2^31 rows would give 2.
    FScrollRows = static_cast<int>(std::max<int64_t>(1, rows / INT_MAX + 1));
    // VisibleRows counts the cut-off row, hence the + 1. With 100 rows and 21 visible, the range
    // ends at 80, and rows 80 to 99 fill the 20 whole places.
    const int64_t steps = std::max<int64_t>(0, rows - VisibleRows() + 1) / FScrollRows;
    verticalScrollBar()->setRange(0, static_cast<int>(steps));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRows() / FScrollRows));
}

void THexArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void THexArea::Fetch(int64_t firstRow, int rows)
{
    const int64_t start = firstRow * BytesPerRow;
    const int64_t end = std::min<int64_t>(FItem.Size, (firstRow + rows) * BytesPerRow);
    // A hit only if the whole range is cached. The end is cut at the member's size, so a short
    // last row can hit too.
    if (FCacheStart >= 0 && start >= FCacheStart && end <= FCacheStart + static_cast<int64_t>(FCache.size()))
        return;
    FCache.clear();
    FCacheStart = start;
    FLastRead = 0;
    if (end <= start || FItem.FOwner == nullptr)
        return;
    // The archive is opened for this read only; no handle stays open.
    try {
        FCache.resize(static_cast<size_t>(end - start));
        // The buffer is sized for the whole request, then cut to the count ReadRange returns, so a
        // short read leaves no filler bytes to be drawn as data.
        FCache.resize(static_cast<size_t>(FItem.ReadRange(start, FCache.data(), end - start)));
        FLastRead = static_cast<int64_t>(FCache.size());
    } catch (const Exception&) {
        // Gone or unreadable: the rows show no bytes.
        FCache.clear();
    }
}

QString THexArea::RowText(int64_t row)
{
    if (row < 0 || row >= RowCount())
        return {};
    Fetch(row, 1);
    // Fetch leaves the row's start inside the cache; bytes it could not
    // read are blank cells.
    const int64_t at = row * BytesPerRow - FCacheStart;
    // For a 200-byte member cached from offset 160, row 12 starts at 192: at is 32, the cache
    // holds 40 bytes, and length is 8.
    const int64_t length = std::clamp<int64_t>(static_cast<int64_t>(FCache.size()) - at, 0, BytesPerRow);
    const std::span<const uint8_t> bytes(FCache.data() + std::min<int64_t>(at, static_cast<int64_t>(FCache.size())),
                                         static_cast<size_t>(length));
    return QString::fromLatin1(HexRowText(static_cast<uint64_t>(row * BytesPerRow), bytes));
}

void THexArea::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int64_t first = static_cast<int64_t>(verticalScrollBar()->value()) * FScrollRows;
    const int rows = VisibleRows();
    // Reads the screen's rows in one go, so that RowText below finds them cached instead of
    // opening the archive for each row.
    Fetch(first, rows);
    const int height = RowHeight();
    for (int r = 0; r < rows; ++r) {
        const QString text = RowText(first + r);
        if (text.isEmpty())
            break;
        painter.drawText(4, r * height + fontMetrics().ascent(), text);
    }
}

TfrmHex::TfrmHex(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmHex"));
    // A hex window left open does not keep the program running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    hexView = new THexArea(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hexView);
    resize(640, 448);
}

void TfrmHex::ShowMember(const TAsDatItem& item)
{
    setWindowTitle(QStringLiteral("16進数表示 - [%1]").arg(QString::fromStdU16String(item.FileName)));
    hexView->SetMember(item);
    // Only a hidden window is placed; one already on screen stays where the user put it.
    if (!isVisible() && parentWidget() != nullptr) {
        // Centred over the main window when it appears.
        const QRect main = parentWidget()->window()->frameGeometry();
        move(main.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    show();
    raise();
    activateWindow();
}

} // namespace kelvandor::ui
