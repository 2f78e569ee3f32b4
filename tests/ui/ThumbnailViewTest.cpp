// The members as a grid of thumbnails: 表示 → 一覧 / サムネイル, which keeps
// the selection, the focus and the member on screen; cells that act as the
// list's rows (keys by cell and by row, clicks, Enter and double-click,
// the pop-up menu, drag-out, the status line, sorting and the filter);
// pictures drawn as the core draws them, off the window's thread, only for
// cells on screen; the size; the tip; damaged sprites.

#include "FakeServices.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "WidgetTest.h"
#include "Writers.h"

#include "formats/Thumbnail.h"
#include "ui/ErrorBoundary.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/ReportView.h"
#include "ui/TextForm.h"
#include "ui/ThumbnailLoader.h"
#include "ui/ThumbnailView.h"
#include "ui/ypf.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::MenuItem;

namespace {

// A wait on this limit ends as soon as its condition holds, so the full time is spent only when a
// test fails.
constexpr int Within = 10000; // milliseconds for the threads to draw

// A sprite of one run-length image, its size and colours from seed.
Bytes SpriteBytes(int16_t width, int16_t height, uint32_t seed)
{
    // One definition with one image and one animation of one frame, which is where the three 1s in
    // theTipGivesNameSizeAndCounts come from. A width of 21 and a height of 30 pass -10 and -30 as
    // the first two arguments, since the division drops the half.
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(static_cast<int16_t>(-width / 2), static_cast<int16_t>(-height),
                                                    RandomRuns(width, height, false, seed))},
                      .Animations = {{.Frames = {{0, 100}}}}}};
    // Take has to follow the RunLength call above, which works on the same builder.
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// count members: mostly sprites, a portal table at 2 and a text file at 5.
std::vector<DatMember> Members(int count)
{
    // The place k in this vector is the member number the tests compare with. Member 17 is
    // chr\sprite_1017.ypf, 37 by 47, and counting from 1000 keeps the numbers four digits long for
    // every count used here, so a pattern such as sprite_101? picks exactly ten.
    std::vector<DatMember> members;
    for (int k = 0; k < count; ++k) {
        if (k == 2)
            members.push_back({Ascii("Portals.tbl"), PortalTable({{1, 2, 3}})});
        else if (k == 5)
            members.push_back({Ascii("readme.txt"), Ascii("text")});
        else
            members.push_back({Ascii("chr\\sprite_" + std::to_string(1000 + k) + ".ypf"),
                               SpriteBytes(static_cast<int16_t>(20 + k % 50), static_cast<int16_t>(30 + k % 40),
                                           static_cast<uint32_t>(k))});
    }
    return members;
}

// The status bar must hold a label, as the result of findChild is used unchecked; with several
// labels the first one found is read.
QString StatusText(const TfrmDD& form)
{
    return form.statusBar()->findChild<QLabel*>()->text();
}

// The RGB565 word a 16-bit image's pixel widens from, as the screen shows it.
QRgb Widened(uint16_t p)
{
    // The top bits are repeated in the low ones, so that the ends of the range stay the ends: 31
    // gives 248 | 7 = 255 and 0 stays 0. In the six-bit case 63 gives 252 | 3 = 255. The word
    // 0xF800 thus becomes full red with no green or blue.
    const auto widen5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    const auto widen6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
    return qRgb(static_cast<int>(widen5(p >> 11)), static_cast<int>(widen6((p >> 5) & 0x3F)),
                static_cast<int>(widen5(p & 0x1F)));
}

} // namespace

// Each private slot is a test that opens an archive, shows the window and then drives list and
// grid through Main. Until something sorts or filters, row r shows member r, and many tests rely
// on this when they compare rows with SelectedMembers. Show comes before anything that needs
// geometry, such as Columns or CellCentre, and results of the drawing threads are read only after
// waiting for Drawn.
class ThumbnailViewTest : public kelvandor::testing::TPreviewWindowsTest {
    Q_OBJECT

private:
    // Looked up anew on each call and not kept, because init starts the windows again for every
    // test.
    TThumbnailView* Grid() const { return Main->Thumbnails()->View(); }

    // Goes through a real file, so the members are read back by the same path as in use. A test
    // that opens a second archive while this one is open writes it under another name, as
    // anotherArchiveForgetsWhatWasDrawn does.
    void Open(const std::vector<DatMember>& members)
    {
        WriteFile(Dir->Path() / "data.dat", DatFromMembers(members));
        Main->OpenDat(QString::fromStdString((Dir->Path() / "data.dat").string()));
    }
    // The window shown at a size that holds a few rows of cells.
    void Show(int width = 600, int height = 460)
    {
        Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(Main.get()));
        // After the first show, which gives the window its designed size.
        Main->resize(width, height);
        // Keyboard focus counts only within the active window, so the hasFocus checks depend on
        // this.
        QApplication::setActiveWindow(Main.get());
        // Lets the resize and the activation be handled before a test reads columns, cell
        // positions or focus.
        QCoreApplication::processEvents();
    }
    // The cell of a shown row, its centre in the grid's viewport.
    QPoint CellCentre(int row) const { return Grid()->visualRect(Grid()->model()->index(row, 0)).center(); }
    // This is -1 when there is no current cell, as an invalid index has row -1.
    int CurrentRow() const { return Grid()->currentIndex().row(); }
    // A row that is partly visible counts as on screen. The view is a parameter so that the list
    // and the grid are judged by the same rule.
    bool OnScreen(QAbstractItemView* view, int row) const
    {
        return view->viewport()->rect().intersects(view->visualRect(view->model()->index(row, 0)));
    }
    // Both halves are needed: the cells in view may be complete while the loader still works on
    // others, and counts taken from its store would then still change.
    bool Drawn() const { return Grid()->ScreenComplete() && Grid()->Loader()->Idle(); }

private slots:
    void init()
    {
        StartWindows();
    }
    // Qt Test calls this after each test function, also after one that failed, so the windows
    // started in init are ended either way.
    void cleanup()
    {
        EndWindows();
    }

    void theListIsShownUntilTheSwitch()
    {
        Open(Members(10));
        Show();
        QVERIFY(Main->lvFileList->isVisible());
        QVERIFY(!Main->Thumbnails()->isVisible());
        QVERIFY(MenuItem(*Main, "miListView")->isChecked());
        QCOMPARE(MenuItem(*Main, "miListView")->text(), QStringLiteral("一覧"));
        QCOMPARE(MenuItem(*Main, "miThumbnailView")->text(), QStringLiteral("サムネイル"));
        QCOMPARE(MenuItem(*Main, "miListView")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
        // Show has already run the event loop, so a hidden grid that asked for pictures would have
        // had the chance to do so by now.
        QCOMPARE(MenuItem(*Main, "miThumbnailView")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_2));
        // Nothing is drawn for a grid no one sees.
        QCOMPARE(Grid()->Loader()->Store().Kept(), 0u);
    }

    // With 400 members row 301 lies far below the first screen, so it can only be visible in the
    // grid if the switch scrolled there.
    void switchingKeepsSelectionFocusAndTheMemberOnScreen()
    {
        Open(Members(400));
        Show();
        QItemSelectionModel* selection = Main->lvFileList->selectionModel();
        const auto row = [&](int r) { return Main->Model()->index(r, 0); };
        selection->select(QItemSelection(row(300), row(302)), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index and leaves the three selected rows alone. The current
        // row is the middle one, so a switch that fell back to the first or last selected row
        // would show.
        selection->setCurrentIndex(row(301), QItemSelectionModel::NoUpdate);
        Main->lvFileList->scrollTo(row(301));
        Main->lvFileList->setFocus();
        // Focus may arrive through the event loop, so it is polled; the shortcut below is sent to
        // the list and should start from there.
        QTRY_VERIFY(Main->lvFileList->hasFocus());

        QTest::keyClick(Main->lvFileList, Qt::Key_2, Qt::ControlModifier);
        QVERIFY(Main->Thumbnails()->isVisible());
        QVERIFY(!Main->lvFileList->isVisible());
        QVERIFY(MenuItem(*Main, "miThumbnailView")->isChecked());
        QTRY_VERIFY(Grid()->hasFocus());
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{300, 301, 302}));
        QCOMPARE(CurrentRow(), 301);
        QVERIFY(OnScreen(Grid(), 301));

        // Back, with the current member moved on in the grid.
        QTest::keyClick(Grid(), Qt::Key_End);
        QCOMPARE(CurrentRow(), 399);
        QTest::keyClick(Grid(), Qt::Key_1, Qt::ControlModifier);
        QVERIFY(Main->lvFileList->isVisible());
        QTRY_VERIFY(Main->lvFileList->hasFocus());
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{399}));
        QVERIFY(OnScreen(Main->lvFileList, 399));

        // The current member scrolled out of view: the top one stays on top.
        Main->lvFileList->scrollTo(row(120), QAbstractItemView::PositionAtTop);
        Main->ShowThumbnails(true);
        const int top = Grid()->RowsOnScreen().first;
        // The grid can only put a whole row of cells on top, so 120 need not be the first cell.
        // With 7 columns its row starts at 17 * 7 = 119 and holds 119 to 125.
        QVERIFY2(top <= 120 && 120 < top + Grid()->Columns(), qPrintable(QString::number(top)));
        QVERIFY(!OnScreen(Grid(), 399));
    }

    void keysMoveByCellAndByRow()
    {
        // 103 is prime, so any column count from 2 to 102 leaves the last row short, which the
        // Down steps need.
        Open(Members(103));
        Show();
        Main->ShowThumbnails(true);
        Grid()->setFocus();
        const int columns = Grid()->Columns();
        // Only whole rows count, as the first division drops the remainder: a viewport 400 high
        // with cells 150 high and 4 columns gives 2 * 4 = 8 cells a page.
        const int page = Grid()->viewport()->height() / Grid()->CellSize().height() * columns;
        QVERIFY(columns >= 3);
        QVERIFY(103 % columns != 0); // a short last row
        // One key press, the cell it starts from and the cell it must end on. Steps where From
        // equals To check that a key at the edge stays put and does not wrap.
        struct Step {
            Qt::Key Key;
            int From, To;
        };
        // The index of the first cell in the last row. With 4 columns it is 102 / 4 * 4 = 100;
        // Down from 99 would then reach 103, which does not exist, so the step below expects 102.
        const int lastRow = 102 / columns * columns;
        const Step steps[] = {
            {Qt::Key_Right, 0, 1},
            {Qt::Key_Left, 1, 0},
            {Qt::Key_Left, 0, 0},
            {Qt::Key_Down, 1, 1 + columns},
            {Qt::Key_Up, 1 + columns, 1},
            {Qt::Key_Up, 1, 1},
            {Qt::Key_PageDown, 1, 1 + page},
            {Qt::Key_PageUp, 1 + page, 1},
            {Qt::Key_PageUp, 1, 1},
            {Qt::Key_End, 5, 102},
            {Qt::Key_Home, 102, 0},
            {Qt::Key_Right, 102, 102},
            // Down from above the short last row's gap: its last cell.
            {Qt::Key_Down, lastRow - 1, 102},
            {Qt::Key_Down, 102, 102},
        };
        for (const Step& step : steps) {
            // Each step sets its own start and selection, so no step depends on where the one
            // before it ended.
            Grid()->selectionModel()->setCurrentIndex(Grid()->model()->index(step.From, 0), QItemSelectionModel::ClearAndSelect |
                                                                                                QItemSelectionModel::Rows);
            QTest::keyClick(Grid(), step.Key);
            QVERIFY2(CurrentRow() == step.To, qPrintable(QStringLiteral("key %1 from %2 went to %3, not %4")
                                                             .arg(step.Key).arg(step.From).arg(CurrentRow()).arg(step.To)));
            // A plain move selects just the cell it ends on, also where the key could not move.
            QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{step.To}));
            QVERIFY(OnScreen(Grid(), step.To));
        }

        // Shift takes the cells between in the list's order; Ctrl+Space
        // takes one out again; Ctrl+A takes all.
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(4));
        QTest::keyClick(Grid(), Qt::Key_Down, Qt::ShiftModifier);
        // Both ends are included, so the range has columns + 1 cells: 4 to 8 with 4 columns.
        std::vector<int32_t> range;
        for (int r = 4; r <= 4 + columns; ++r)
            range.push_back(r);
        QCOMPARE(Main->SelectedMembers(), range);
        // The current cell is the far end of the range after Shift+Down, so the toggle takes out
        // the last entry and pop_back gives the expected rest.
        QTest::keyClick(Grid(), Qt::Key_Space, Qt::ControlModifier);
        range.pop_back();
        QCOMPARE(Main->SelectedMembers(), range);
        QTest::keyClick(Grid(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Main->SelectedMembers().size(), 103u);
        QVERIFY(StatusText(*Main).contains(QStringLiteral("選択: 103 個")));
    }

    void clicksSelectAsTheListDoesAndTheStatusLineFollows()
    {
        Open(Members(30));
        Show();
        Main->ShowThumbnails(true);
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(3));
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{3}));
        // The click on 3 is the anchor, so Shift takes 3 to 9, seven cells. The Ctrl click on 5
        // then toggles that one off and leaves the six that the status line must count.
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCentre(9));
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9}));
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(5));
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{3, 4, 6, 7, 8, 9}));
        // Summed over what is still selected, so the size of member 5 must be gone from the total.
        uint64_t bytes = 0;
        for (const int32_t m : Main->SelectedMembers())
            bytes += Main->Dat().SizeOf(m);
        // The locale is fixed so that the digit grouping expected, as in 12,345, does not depend
        // on the machine running the test.
        QCOMPARE(StatusText(*Main), QStringLiteral("30 個のファイル  選択: 6 個, %1 バイト")
                                          .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qulonglong>(bytes))));
        // The same rows in the list.
        Main->ShowThumbnails(false);
        // selectedRows counts a row only when all its columns are selected, so this also shows
        // that the grid selects whole rows.
        QCOMPARE(Main->lvFileList->selectionModel()->selectedRows().size(), 6);
    }

    void enterAndDoubleClickOpenTheirPreview()
    {
        Open(Members(12));
        Show();
        Main->ShowThumbnails(true);
        Main->SelectRow(7);
        Grid()->setFocus();
        QTest::keyClick(Grid(), Qt::Key_Return);
        QVERIFY(Viewer->isVisible());
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [chr\\sprite_1007.ypf]"));
        // The click below goes to a position in the viewport, so the cell has to be in view first.
        Grid()->scrollTo(Grid()->model()->index(2, 0));
        // As the desktop sends a double-click: the second press arrives as
        // the double-click itself.
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(2));
        QTest::mouseDClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(2));
        QTest::mouseRelease(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(2));
        // Member 2 is the portal table, which opens in the text window, while the sprite window
        // keeps what Enter opened in it.
        QVERIFY(Text->isVisible());
        QVERIFY(Text->windowTitle().contains(QStringLiteral("Portals.tbl")));
        QVERIFY(Viewer->windowTitle().contains(QStringLiteral("sprite_1007")));
        QVERIFY(Fake->Errors.isEmpty());
    }

    void thePopUpMenuActsOnTheCellClicked()
    {
        Open(Members(12));
        Show();
        Main->ShowThumbnails(true);
        QTest::mouseClick(Grid()->viewport(), Qt::RightButton, {}, CellCentre(4));
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{4}));
        bool shown = false, enabled = false;
        // The timer is set before the event is sent, because the checks follow sendEvent directly:
        // the lambda has to run while the pop-up is open inside that call. It closes the menu
        // itself, so that the call can return.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = menu != nullptr && menu->objectName() == QStringLiteral("popFileList");
            enabled = MenuItem(*Main, "miCopyFileName")->isEnabled();
            if (menu != nullptr)
                MenuItem(*Main, "miCopyFileName")->trigger(), menu->close();
        });
        // Carries the same point twice, in the viewport's coordinates and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, CellCentre(4), Grid()->viewport()->mapToGlobal(CellCentre(4)));
        QApplication::sendEvent(Grid()->viewport(), &event);
        QVERIFY(shown);
        QVERIFY(enabled);
        QCOMPARE(Fake->Clipboard, QStringLiteral("chr\\sprite_1004.ypf"));
    }

    void cellsDragOutAsTheListsRowsDo()
    {
        Open(Members(12));
        Show();
        Main->ShowThumbnails(true);
        QVERIFY(Grid()->dragEnabled());
        QCOMPARE(Grid()->dragDropMode(), QAbstractItemView::DragOnly);
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(1));
        // Cells 1 and 3 leave a gap at 2, so a drag that took the range between them would give
        // three files.
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(3));
        // What a drag of the selection carries: one file per member.
        QModelIndexList dragged;
        for (const QModelIndex& index : Grid()->selectionModel()->selectedIndexes())
            if (index.column() == 0) // a cell per row: its first column
                dragged.push_back(index);
        // selectedIndexes promises no order, and the file names below are compared by position.
        std::sort(dragged.begin(), dragged.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QCOMPARE(dragged.size(), 2);
        // The caller owns the object mimeData returns, hence the unique_ptr.
        const std::unique_ptr<QMimeData> data(Main->Model()->mimeData(dragged));
        QVERIFY(data != nullptr);
        const QList<QUrl> urls = data->urls();
        QCOMPARE(urls.size(), 2);
        // The member is named chr\sprite_1001.ypf; the dragged file carries only the part after
        // the folder.
        QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("sprite_1001.ypf"));
        QCOMPARE(QFileInfo(urls[1].toLocalFile()).fileName(), QStringLiteral("sprite_1003.ypf"));
    }

    void sortingAndTheFilterOrderTheCellsAsTheRows()
    {
        Open(Members(40));
        Show();
        Main->ShowThumbnails(true);
        // Made before the sort and the filter, so that it listens to the model's signals through
        // both and turns a broken model rule into a test failure.
        QAbstractItemModelTester tester(Grid()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        Main->SelectRow(17);
        // A click on the grid's Size header, as on the list's.
        QHeaderView* header = Main->Thumbnails()->Header();
        // Five pixels into the section and halfway down the header, so the click lands within the
        // Size column wherever that starts.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(TFileListModel::ColSize) + 5, header->height() / 2));
        QCOMPARE(Main->Model()->SortColumn(), int(TFileListModel::ColSize));
        QVERIFY(header->isSortIndicatorShown());
        QVERIFY(Main->lvFileList->header()->isSortIndicatorShown());
        // Neighbours may be equal, as two members can have the same size; the first sort is
        // expected to be ascending.
        for (int r = 1; r < 40; ++r)
            QVERIFY(Main->Dat().SizeOf(Main->Model()->MemberAt(r - 1)) <= Main->Dat().SizeOf(Main->Model()->MemberAt(r)));
        // The cell at a row shows that row's member.
        QCOMPARE(Grid()->TipOf(0).section(QLatin1Char('\n'), 0, 0),
                 QString::fromStdU16String(Main->Dat().NameOf(Main->Model()->MemberAt(0))));
        // The row of member 17 may have changed with the sort, so this holds only if the selection
        // follows the member and not the row number.
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{17}));

        // The question mark stands for one character, so this keeps 1010 to 1019, ten sprites.
        // Member 17 is among them and must therefore stay selected.
        Main->ApplyFilter(QStringLiteral("*sprite_101?.ypf"));
        QCOMPARE(Grid()->model()->rowCount(), 10);
        QCOMPARE(Main->SelectedMembers(), (std::vector<int32_t>{17}));
        QVERIFY(StatusText(*Main).contains(QStringLiteral("(10 個を表示)")));
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
    }

    void picturesAreTheCoresDrawnOnOtherThreads()
    {
        Open(Members(20));
        Show(700, 500);
        Main->ShowThumbnails(true);
        QVERIFY(Grid()->Loader()->Threads() >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        // Taken once, after all cells are drawn. Cell positions are used as pixel positions below,
        // which holds at a device pixel ratio of 1.
        const QImage shot = Grid()->viewport()->grab().toImage();
        const auto [first, end] = Grid()->RowsOnScreen();
        QVERIFY(end - first >= 6);
        int pictures = 0;
        for (int row = first; row < end; ++row) {
            const int member = Main->Model()->MemberAt(row);
            // The expected picture is made here on the test's own thread, at the side the grid
            // uses, and compared with what the grid painted.
            const TThumbnail t = MemberThumbnail(ThumbnailMemberOf(Main->Dat(), member), Grid()->ThumbnailSide());
            const QRect cell = Grid()->visualRect(Grid()->model()->index(row, 0));
            // The square is centred across the cell and starts 6 below its top: a cell 112 wide
            // with a side of 96 has it 8 in from the left.
            const QPoint square(cell.left() + (cell.width() - Grid()->ThumbnailSide()) / 2, cell.top() + 6);
            if (t.Kind != TThumbnailKind::Picture) {
                // An icon, not a picture: something drawn in the square.
                QVERIFY(shot.pixel(square + QPoint(Grid()->ThumbnailSide() / 2, Grid()->ThumbnailSide() / 2)) !=
                        Grid()->palette().color(QPalette::Base).rgb());
                continue;
            }
            // The viewport is shortened by one cell height, so a cell that touches what is left
            // also ends within the full one. With a viewport 400 high and cells 130 high, a cell
            // starting at 260 is compared and one starting at 280 is skipped.
            if (!cell.intersects(Grid()->viewport()->rect().adjusted(0, 0, 0, -cell.height())))
                continue; // cut by the bottom edge
            ++pictures;
            const Rgb565Bitmap& p = t.Sprite.Picture;
            // The count goes up only for a pixel that differs, since the second half of the
            // condition runs only then; the first such pixel is kept for the message.
            int differing = 0;
            QString firstDiff;
            for (int y = 0; y < p.Height(); ++y)
                for (int x = 0; x < p.Width(); ++x)
                    if (shot.pixel(square + QPoint(t.Sprite.X + x, t.Sprite.Y + y)) != Widened(p.Pixel(x, y)) && differing++ == 0)
                        firstDiff = QStringLiteral("first at %1,%2: %3 not %4").arg(x).arg(y).arg(shot.pixel(square + QPoint(t.Sprite.X + x, t.Sprite.Y + y)), 0, 16).arg(Widened(p.Pixel(x, y)), 0, 16);
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("row %1: %2 pixels differ, %3").arg(row).arg(differing).arg(firstDiff)));
        }
        // Keeps the test from passing because the loop skipped nearly everything.
        QVERIFY(pictures >= 4);
    }

    void onlyCellsOnScreenAreDrawnAndWorkScrolledAwayIsDropped()
    {
        Open(Members(2000));
        Show();
        Main->ShowThumbnails(true);
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        const auto [first, end] = Grid()->RowsOnScreen();
        const size_t screen = static_cast<size_t>(end - first);
        // The screen and a screen ahead, never the whole archive.
        QVERIFY(Grid()->Loader()->Store().Kept() <= 2 * screen);

        // Straight to the bottom: what was wanted at the top is dropped,
        // save what the threads had already begun.
        QScrollBar* bar = Grid()->verticalScrollBar();
        // Ten stops down to the very end, as step 10 gives the maximum itself. repaint paints at
        // once, whereas update could merge the stops into one and the cells between would not be
        // asked for.
        for (int step = 1; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            Grid()->viewport()->repaint();
        }
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        // Two screens from the start, up to one begun picture per thread at each of the ten stops,
        // and the last screen. With 20 cells on screen and 4 threads that is 40 + 40 + 20 = 100,
        // far below 2000.
        QVERIFY2(Grid()->Loader()->Store().Kept() <= 2 * screen + 10 * static_cast<size_t>(Grid()->Loader()->Threads()) + screen,
                 qPrintable(QString::number(Grid()->Loader()->Store().Kept())));
        // The last row must be drawn in the end, so dropping work cannot have dropped what is now
        // in view.
        const int last = Main->Model()->MemberAt(1999);
        QVERIFY(Grid()->Loader()->Peek(last) != nullptr);
        QVERIFY(Grid()->Loader()->Store().Bytes() <= ThumbnailCacheBytes);
    }

    void theSizeFollowsCtrlWheelAndTheSlider()
    {
        Open(Members(50));
        Show();
        Main->ShowThumbnails(true);
        QSlider* slider = Main->Thumbnails()->SizeSlider();
        QCOMPARE(Grid()->ThumbnailSide(), ThumbnailDefaultSide);
        const int columns = Grid()->Columns();
        // One notch of a wheel is 120 in Qt's angle units, and a positive value means away from
        // the user, which here makes the cells larger.
        const auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(QPointF(20, 20), Grid()->viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, 120 * notches),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(Grid()->viewport(), &event);
        };
        wheel(1, Qt::ControlModifier);
        QCOMPARE(Grid()->ThumbnailSide(), ThumbnailDefaultSide + 16);
        QCOMPARE(slider->value(), ThumbnailDefaultSide + 16);
        // Twenty notches down go far past the lower limit, so the side must stop at the minimum.
        wheel(-20, Qt::ControlModifier);
        QCOMPARE(Grid()->ThumbnailSide(), ThumbnailMinSide);
        QVERIFY(Grid()->Columns() > columns);
        // Far above the range on purpose; the side must end at the maximum.
        slider->setValue(1000);
        QCOMPARE(Grid()->ThumbnailSide(), ThumbnailMaxSide);
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        // Drawn at the new size.
        const int member = Main->Model()->MemberAt(Grid()->RowsOnScreen().first);
        const auto drawn = Grid()->Loader()->Peek(member);
        QVERIFY(drawn != nullptr);
        QCOMPARE(drawn->Sprite.Picture.Width(), MemberThumbnail(ThumbnailMemberOf(Main->Dat(), member), ThumbnailMaxSide).Sprite.Picture.Width());
        // A wheel without Ctrl scrolls.
        const int top = Grid()->verticalScrollBar()->value();
        wheel(-1, {});
        QVERIFY(Grid()->verticalScrollBar()->value() > top);
        QCOMPARE(Grid()->ThumbnailSide(), ThumbnailMaxSide);
    }

    void theTipGivesNameSizeAndCounts()
    {
        Open(Members(8));
        Show();
        Main->ShowThumbnails(true);
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        QCOMPARE(Grid()->TipOf(0), QStringLiteral("chr\\sprite_1000.ypf\n%1 バイト\n定義 1、画像 1、アニメーション 1")
                                       .arg(Main->Dat().SizeOf(0)));
        // The portal table is not a sprite, so its tip has no third line with counts.
        QCOMPARE(Grid()->TipOf(2), QStringLiteral("Portals.tbl\n%1 バイト").arg(Main->Dat().SizeOf(2)));
        // As a user sees it: the tip where the pointer rests.
        QHelpEvent help(QEvent::ToolTip, CellCentre(2), Grid()->viewport()->mapToGlobal(CellCentre(2)));
        QApplication::sendEvent(Grid()->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), Grid()->TipOf(2));
    }

    void damagedSpritesShowTheirReason()
    {
        // The fuzzers' seed sprites whole and cut at three points, a wrong
        // version, nothing at all; a good one last.
        std::vector<DatMember> members;
        // The order of a directory iterator is unspecified, so the three members with known
        // outcomes are added after the loop and addressed from the end.
        for (const auto& seed : std::filesystem::directory_iterator(KELVANDOR_FUZZ_CORPUS "/ypf")) {
            const Bytes bytes = ReadFile(seed.path());
            const std::string name = seed.path().filename().string();
            members.push_back({Ascii(name + ".ypf"), bytes});
            // A seed of 300 bytes is cut to 1, 100 and 299. Seeds must not be empty, as the size
            // is unsigned. The cut is part of the name to tell the pieces apart.
            for (const size_t cut : {size_t{1}, bytes.size() / 3, bytes.size() - 1})
                members.push_back({Ascii(name + "-" + std::to_string(cut) + ".ypf"),
                                   Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut))});
        }
        Bytes wrongVersion = SpriteBytes(10, 10, 1);
        wrongVersion[0] = 99;
        members.push_back({Ascii("version.ypf"), wrongVersion});
        members.push_back({Ascii("nothing.ypf"), {}});
        members.push_back({Ascii("good.ypf"), SpriteBytes(10, 10, 1)});
        Open(members);
        Show(900, 700);
        Main->ShowThumbnails(true);
        // Pictures are made only for cells in view, and the loop below expects one for every
        // member, so all must fit. More seeds in the folder may need a larger window.
        QVERIFY2(Grid()->RowsOnScreen().second == static_cast<int>(members.size()),
                 qPrintable(QStringLiteral("%1 of %2 on screen; viewport %3x%4, %5 across")
                                .arg(Grid()->RowsOnScreen().second).arg(members.size()).arg(Grid()->viewport()->width())
                                .arg(Grid()->viewport()->height()).arg(Grid()->Columns())));
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        int broken = 0;
        for (int row = 0; row < static_cast<int>(members.size()); ++row) {
            const auto t = Grid()->Loader()->Peek(row);
            QVERIFY(t != nullptr);
            // Not every cut has to be damaged beyond drawing, so the loop checks those reported as
            // broken and a minimum is asked for after it.
            if (t->Kind == TThumbnailKind::Broken) {
                ++broken;
                QVERIFY(!t->Problem.empty());
                QVERIFY(Grid()->TipOf(row).endsWith(QString::fromStdString(t->Problem)));
            }
        }
        QVERIFY(broken >= 5);
        QCOMPARE(Grid()->Loader()->Peek(static_cast<int>(members.size()) - 1)->Kind, TThumbnailKind::Picture);
        // Second from the end is the empty member, which fails on reading; third from the end is
        // the one with the changed first byte, reported as unsupported.
        QVERIFY(Grid()->TipOf(static_cast<int>(members.size()) - 2).endsWith(QStringLiteral("ストリームからの読み取りエラー")));
        QVERIFY(Grid()->TipOf(static_cast<int>(members.size()) - 3).endsWith(QStringLiteral("未対応のファイルです")));
        // The window carries on: opening a damaged one shows its error box.
        Main->SelectRow(static_cast<int>(members.size()) - 3);
        WithErrorBox([&] { Main->lvFileListDblClick(); });
        QCOMPARE(Fake->Errors.size(), 1);
    }

    void anotherArchiveForgetsWhatWasDrawn()
    {
        Open(Members(6));
        Show();
        Main->ShowThumbnails(true);
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        const auto before = Grid()->Loader()->Peek(0);
        QVERIFY(before != nullptr);
        std::vector<DatMember> other = Members(6);
        // Names, order and count stay the same and only the data of member 0 changes, from 20 wide
        // to 60. A picture kept by number or by name would still be 20 wide.
        other[0].Data = SpriteBytes(60, 10, 77);
        WriteFile(Dir->Path() / "other.dat", DatFromMembers(other));
        Main->OpenDat(QString::fromStdString((Dir->Path() / "other.dat").string()));
        QTRY_VERIFY_WITH_TIMEOUT(Drawn(), Within);
        QCOMPARE(Grid()->Loader()->Peek(0)->Sprite.Picture.Width(), 60);
    }
};

// Supplies main with a QApplication and runs the private slots. The moc file is included after it
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(ThumbnailViewTest)
#include "ThumbnailViewTest.moc"
