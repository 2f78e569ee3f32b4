#pragma once
// A read-only hex view of one archive member: offset, bytes and text, 16
// bytes a row. Only the rows on screen are read from the archive file, so a
// member of any size opens at once.

#include "archive/HexRows.h"
#include "archive/asdat.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <vector>

namespace kelvandor::ui {

class THexArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int BytesPerRow = HexBytesPerRow;

    explicit THexArea(QWidget* parent = nullptr);
    // The member to show; the archive file is read on demand.
    void SetMember(const TAsDatItem& item);

    // The text of one row as it is drawn (HexRowText), empty past the
    // member's end.
    [[nodiscard]] QString RowText(int64_t row);
    [[nodiscard]] int64_t RowCount() const;
    // Bytes fetched from the archive file by the latest read.
    [[nodiscard]] int64_t LastReadSize() const { return FLastRead; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollBar();
    [[nodiscard]] int RowHeight() const;
    [[nodiscard]] int VisibleRows() const;
    // Reads the rows from first on into FCache; bytes past the file's end
    // are simply missing.
    void Fetch(int64_t firstRow, int rows);

    TAsDatItem FItem;
    std::vector<uint8_t> FCache;
    int64_t FCacheStart = -1; // member offset of FCache[0]
    int64_t FLastRead = 0;
    int FScrollRows = 1;      // member rows per scroll-bar step, for members past 2^31 rows
};

class TfrmHex : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHex(QWidget* parent = nullptr);
    void ShowMember(const TAsDatItem& item);

    THexArea* hexView = nullptr;
};

} // namespace kelvandor::ui
