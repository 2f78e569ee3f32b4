// Finding members in the main window: the filter bar, sorting by a header
// click, several selected rows, the status line.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include "ui/FileListModel.h"
#include "ui/Main.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

#include "archive/Encodings.h"
#include "archive/asdat.h"

#include <algorithm>
#include <numeric>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::TempDir;
using kelvandor::testing::Menu;
using kelvandor::testing::MenuItem;
using kelvandor::testing::MenuItems;
using kelvandor::testing::TFakeServices;

namespace {

// Reads column 0 through the view's own model, from the top row down, so the result reflects the
// current filter, sort order and name encoding.
QStringList ShownNames(const TfrmDD& form)
{
    QStringList names;
    const QAbstractItemModel* model = form.lvFileList->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, 0).data().toString();
    return names;
}

// Undoes the conversion in Archive, turning the path it returns back into one that TAsDat can
// load.
std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

// Takes whichever label findChild returns, so the status bar must hold at least one, and a second
// label could make the tests read the wrong text.
QString StatusText(TfrmDD& form)
{
    return form.statusBar()->findChild<QLabel*>()->text();
}

} // namespace

// Here each test builds its own TfrmDD, passing the archive's path to the constructor as a program
// argument would be. The form is a local, so it is destroyed before cleanup calls EndTest. The
// tests drive it through its handlers and key events, then read the result back from the view's
// model and from Fake.
class MemberListTest : public kelvandor::testing::TWidgetTest {
    Q_OBJECT

private:

    // The file name is fixed, so a second call in the same test overwrites the first archive.
    QString Archive(const std::vector<DatMember>& members)
    {
        WriteFile(Dir->Path() / "data.dat", DatFromMembers(members));
        return QString::fromStdString((Dir->Path() / "data.dat").string());
    }
    // The sizes are all different, and ascending size gives members 1, 2, 0, 3, which is not
    // archive order. A test can therefore tell a row number from a member number.
    std::vector<DatMember> Sample()
    {
        // sizes 3, 1, 2, 5
        return {{Ascii("chr\\Body.ypf"), {1, 2, 3}},
                {Encode(u"\uC2AC\uB77C\uC784.ypf"), {4}},
                {Ascii("Portals.tbl"), {5, 6}},
                {Ascii("bodyshadow.ypf"), {7, 8, 9, 10, 11}}};
    }

private slots:
    void init()
    {
        StartTest();
    }
    void cleanup()
    {
        EndTest();
    }

    // QtTest runs filter() once for each row here. The expected names stand in archive order,
    // since filtering alone must not reorder them.
    void filter_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("plain text matches anywhere, either case")
            << "body" << QStringList{"chr\\Body.ypf", "bodyshadow.ypf"};
        // Once a pattern holds a wildcard it has to cover the whole name, not just a part of it.
        QTest::newRow("star") << "*.tbl" << QStringList{"Portals.tbl"};
        // The question mark stands for one character, here the P, and the star for the rest after
        // the dot.
        QTest::newRow("question mark") << "?ortals.*" << QStringList{"Portals.tbl"};
        // A star also matches the folder separator, unlike in many shells.
        QTest::newRow("star crosses backslash") << "chr*ypf" << QStringList{"chr\\Body.ypf"};
        // As a regular expression a lone parenthesis would be invalid. Taken as text it is simply
        // found in no name, so the list is empty.
        QTest::newRow("regex characters are literal") << "(" << QStringList{};
        QTest::newRow("Hangul") << "\uB77C" << QStringList{"\uC2AC\uB77C\uC784.ypf"};
        QTest::newRow("empty shows all")
            << "" << QStringList{"chr\\Body.ypf", "\uC2AC\uB77C\uC784.ypf", "Portals.tbl", "bodyshadow.ypf"};
    }
    void filter()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, shown);
        TfrmDD form({Archive(Sample())});
        // The tester watches the model's signals and checks its indexes as rows come and go. It
        // has to be attached before the filter changes, or it would miss that step.
        QAbstractItemModelTester tester(form.lvFileList->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        form.ApplyFilter(pattern);
        QCOMPARE(ShownNames(form), shown);
    }

    void filterBarOpensWithCtrlFAndEscapeClearsIt()
    {
        TfrmDD form({Archive(Sample())});
        form.show();
        // isVisible() is true only when the parents are shown as well, so without a shown form the
        // checks on the edit would say nothing about the filter bar.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edFilter"));
        QVERIFY(!edit->isVisible());
        // The shortcut is checked on the menu item and the handler is then called directly, so the
        // test does not depend on the platform delivering Ctrl+F.
        QCOMPARE(MenuItem(form, "miFilter")->shortcut(), QKeySequence(QKeySequence::Find));
        form.miFilterClick();
        QVERIFY(edit->isVisible());
        QTest::keyClicks(edit, QStringLiteral("*.tbl"));
        // The check waits, so the filter may be applied a little after the last keystroke.
        QTRY_COMPARE(ShownNames(form), QStringList{"Portals.tbl"});
        // The status line keeps the archive's total of 4 beside the 1 file shown.
        QVERIFY(StatusText(form).contains(QStringLiteral("4 個のファイル (1 個を表示)")));
        QTest::keyClick(edit, Qt::Key_Escape);
        // There is no waiting here: Escape must hide the bar and bring back all four rows before
        // keyClick returns.
        QVERIFY(!edit->isVisible());
        QCOMPARE(ShownNames(form).size(), 4);
    }

    // Repeated clicks on one column go through three states: ascending, descending, then archive
    // order. A click on another column starts again at ascending.
    void headerClicksSortAndReturnToArchiveOrder()
    {
        TfrmDD form({Archive(Sample())});
        const QStringList archiveOrder = ShownNames(form);
        form.SortBy(TFileListModel::ColSize);
        QCOMPARE(ShownNames(form), (QStringList{"\uC2AC\uB77C\uC784.ypf", "Portals.tbl", "chr\\Body.ypf", "bodyshadow.ypf"}));
        form.SortBy(TFileListModel::ColSize);
        QCOMPARE(ShownNames(form), (QStringList{"bodyshadow.ypf", "chr\\Body.ypf", "Portals.tbl", "\uC2AC\uB77C\uC784.ypf"}));
        form.SortBy(TFileListModel::ColSize);
        QCOMPARE(ShownNames(form), archiveOrder);
        form.SortBy(TFileListModel::ColFileName);
        QCOMPARE(ShownNames(form).first(), QStringLiteral("Portals.tbl")); // code-unit order: upper case first
        // Sorting and filtering together.
        form.ApplyFilter(QStringLiteral("*.ypf"));
        // The filter removes Portals.tbl and the sort by name stays in force: b comes before c,
        // and both before the Hangul syllable.
        QCOMPARE(ShownNames(form), (QStringList{"bodyshadow.ypf", "chr\\Body.ypf", "\uC2AC\uB77C\uC784.ypf"}));
    }

    void handlersActOnTheMemberShownNotTheRowNumber()
    {
        TfrmDD form({Archive(Sample())});
        form.SortBy(TFileListModel::ColSize); // row 0 is now member 1
        form.lvFileList->setCurrentIndex(form.lvFileList->model()->index(0, 0));
        // The selected index is a member number. Ascending size puts the one-byte member 1 in row
        // 0.
        QCOMPARE(form.SelectedIndex(), 1);
        form.miCopyFileNameClick();
        QCOMPARE(Fake->Clipboard, QStringLiteral("\uC2AC\uB77C\uC784.ypf"));
        // The answer for the save dialog has to be set before the handler runs, because the
        // handler asks for the path itself.
        Fake->NextSave = QString::fromStdString((Dir->Path() / "one.bin").string());
        form.miSaveAsClick();
        // Byte 4 is member 1's whole content. Had the row number been used, the file would hold 1,
        // 2, 3.
        QCOMPARE(ReadFile(Dir->Path() / "one.bin"), Bytes{4});
    }

    void severalRowsSaveTogetherAndTheStatusLineSumsThem()
    {
        TfrmDD form({Archive(Sample())});
        QItemSelectionModel* selection = form.lvFileList->selectionModel();
        // Looks the index up afresh on each call, so no index is kept across changes to the model.
        const auto row = [&](int r) { return form.lvFileList->model()->index(r, 0); };
        // Select without Clear adds to the selection, so the second call leaves row 0 selected.
        selection->select(row(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(row(3), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without changing what is selected, which keeps the two
        // notions apart for the checks below.
        selection->setCurrentIndex(row(3), QItemSelectionModel::NoUpdate);
        QCOMPARE(form.SelectedMembers(), (std::vector<int32_t>{0, 3}));
        QCOMPARE(form.SelectedIndex(), 3); // the current row
        // Members 0 and 3 have 3 and 5 bytes, which gives the 8 in the status line.
        QVERIFY(StatusText(form).contains(QStringLiteral("選択: 2 個, 8 バイト")));

        const auto out = Dir->Path() / "out";
        // The folder chr is made beforehand, so this test does not show whether saving would
        // create it.
        std::filesystem::create_directories(out / "chr");
        Fake->NextFolder = QString::fromStdString(out.string());
        form.miSaveSelectedClick();
        // The backslash in the stored name chr\Body.ypf becomes a folder level on disk, and
        // neither of the unselected members is written.
        QCOMPARE(FilesUnder(out), (std::vector<std::string>{"bodyshadow.ypf", "chr/Body.ypf"}));
        QVERIFY(Fake->Errors.isEmpty());
    }

    void namesAreDecodedAgainInTheChosenCodePage()
    {
        // "똠" exists in CP949 only; EUC-KR cannot decode its bytes.
        const Bytes cp949 = Encode(u"\uB620.ypf", "windows-949");
        // The second name is plain ASCII and reads the same in either code page, so it serves as
        // the control for the colour check.
        TfrmDD form({Archive({{cp949, {1}}, {Ascii("plain.ypf"), {2}}})});
        QCOMPARE(MenuItems(form, "miEncodings").size(), 5);
        QVERIFY(MenuItems(form, "miEncodings")[0]->isChecked());
        const QModelIndex name = form.lvFileList->model()->index(0, 0);
        QVERIFY(name.data().toString() != QStringLiteral("\uB620.ypf"));
        // A name that cannot be decoded is shown in this colour. A name that can be decoded
        // returns no foreground at all, which leaves the colour to the view.
        QCOMPARE(name.data(Qt::ForegroundRole).value<QColor>(), QColor(200, 0, 0));
        // Builds the stored bytes as upper-case pairs with a space after each, so .ypf ends the
        // text as 2E 79 70 66. The tooltip must end with the same text, less the last space.
        QString hex;
        for (uint8_t b : cp949)
            hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        QVERIFY2(name.data(Qt::ToolTipRole).toString().endsWith(hex.trimmed()), qPrintable(name.data(Qt::ToolTipRole).toString()));
        QVERIFY(!form.lvFileList->model()->index(1, 0).data(Qt::ForegroundRole).isValid());

        // Row 1 is selected first to show that decoding the names again keeps the selection.
        form.SelectRow(1);
        MenuItems(form, "miEncodings")[1]->trigger(); // CP949
        QVERIFY(MenuItems(form, "miEncodings")[1]->isChecked());
        QVERIFY(!MenuItems(form, "miEncodings")[0]->isChecked());
        QCOMPARE(form.lvFileList->model()->index(0, 0).data().toString(), QStringLiteral("\uB620.ypf"));
        QVERIFY(!form.lvFileList->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
        QCOMPARE(form.SelectedIndex(), 1);
        // The next archive opened keeps the choice.
        form.OpenDat(Archive({{cp949, {3}}}));
        QCOMPARE(form.lvFileList->model()->index(0, 0).data().toString(), QStringLiteral("\uB620.ypf"));
        // A vanished archive empties the list, as a failed open does.
        std::filesystem::remove(Dir->Path() / "data.dat");
        // Changing the code page reads the archive again, so with the file gone it gives one error
        // and no rows.
        MenuItems(form, "miEncodings")[0]->trigger();
        QCOMPARE(Fake->Errors.size(), 1);
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
    }

    // The model matches names in place and sorts them by keys of a few
    // units; both must give what QRegularExpression and a plain string sort
    // give, for names that share long prefixes, end inside a key, repeat,
    // and fold case outside ASCII.
    void filterAndSortAgreeWithRegularExpressionsAndStringOrder()
    {
        // abcdef and abcdefghijklm each occur twice, so the order of equal names is tested too.
        // The names of 5, 6 and 7 units, and those of 12 and 13, put the end of a name on either
        // side of nearby key lengths.
        const std::vector<std::u16string> names = {
            u"abcdef", u"abcdefg", u"abcde", u"abcdefghijklm", u"abcdefghijklm", u"abcdefghijkl", u"ABCDEF",
            u"x", u"", u"\uAC00\uAC01", u"\uAC00", u"\uAC00\uAC01\uAC02", u"abcdef", u"\u03A3\u03C3\u03C2.ypf",
            u"\u03C3.ypf", u"\u212A.tbl", u"k.tbl", u"K.TBL", u"chr\\body.ypf", u"chr\\Body.ypf", u"a.b.c",
            u"\u00C4rger", u"\u00E4rger", u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz1", u"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz0",
            u"abcdefYa", u"abcdefXb", u"abcdefghijkLa", u"abcdefghijkMa"};
        std::vector<DatMember> members;
        for (const std::u16string& n : names)
            members.push_back({Encode(n, "UTF-8"), {}});
        TAsDat dat;
        // The encoding is set before loading, so the names are read as UTF-8, the form they were
        // written in.
        dat.SetEncoding(GetNameEncoding(TNameEncoding::Utf8));
        dat.LoadFromFile(ToPath(Archive(members)));
        QCOMPARE(dat.Count(), static_cast<int32_t>(names.size()));
        // The model is used without a window or view, directly over the archive object, which must
        // outlive it.
        TFileListModel model(dat);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.SetRowCount(dat.Count());

        for (const QString& pattern : {QStringLiteral("abc"), QStringLiteral("\u03C3"), QStringLiteral("\u03A3.YPF"),
                                      QStringLiteral("k.t"), QStringLiteral("\u00E4"), QStringLiteral("*.ypf"),
                                      QStringLiteral("?.tbl"), QStringLiteral("a?c*"), QStringLiteral("chr\\b"),
                                      QStringLiteral("\uAC01"), QStringLiteral("*"), QStringLiteral("."), QStringLiteral("z*1")}) {
            // The filter is replaced on the same model each time, so leftovers from the previous
            // pattern would show up as a wrong list.
            model.SetFilter(pattern);
            // The same expression, judged by QRegularExpression name by name.
            const bool wildcards = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
            QString expression;
            for (const QChar c : pattern)
                expression += c == QLatin1Char('*') ? QStringLiteral(".*")
                              : c == QLatin1Char('?') ? QStringLiteral(".")
                                                      : QRegularExpression::escape(QString(c));
            // The anchors make a wildcard pattern cover the whole name: ?.tbl becomes
            // \A(?:.\.tbl)\z. A pattern without wildcards stays unanchored and may match anywhere.
            if (wildcards)
                expression = QStringLiteral("\\A(?:") + expression + QStringLiteral(")\\z");
            const QRegularExpression re(expression, QRegularExpression::CaseInsensitiveOption |
                                                        QRegularExpression::DotMatchesEverythingOption);
            // Collected in archive order. The lists are compared element by element, so the model
            // must give both the right members and the right order.
            std::vector<int> expected;
            for (size_t i = 0; i < names.size(); ++i)
                if (re.match(QString::fromStdU16String(names[i])).hasMatch())
                    expected.push_back(static_cast<int>(i));
            std::vector<int> shown;
            for (int r = 0; r < model.rowCount(); ++r)
                shown.push_back(model.MemberAt(r));
            QVERIFY2(shown == expected, qPrintable(pattern));
            // Case folds beyond ASCII: sigma's three forms, the Kelvin sign.
            if (pattern == QStringLiteral("\u03C3"))
                QCOMPARE(expected.size(), size_t{2});
            // The three are the Kelvin sign with .tbl, k.tbl and K.TBL. Folding ASCII letters
            // alone would find two.
            if (pattern == QStringLiteral("k.t"))
                QCOMPARE(expected.size(), size_t{3});
        }

        // With the filter cleared, every name takes part in the sort.
        model.SetFilter(QString());
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.sort(TFileListModel::ColFileName, order);
            std::vector<int> expected(names.size());
            std::iota(expected.begin(), expected.end(), 0);
            // Member numbers are sorted, not names, so equal names can be told apart. Descending
            // order swaps the operands rather than reversing the result, so ties stay in archive
            // order both ways: the two abcdef, members 0 and 12, come out as 0, 12 each time.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                return order == Qt::AscendingOrder ? names[a] < names[b] : names[b] < names[a];
            });
            std::vector<int> shown;
            for (int r = 0; r < model.rowCount(); ++r)
                shown.push_back(model.MemberAt(r));
            QVERIFY(shown == expected);
        }
    }

    // The list moves as a report list does: by whole rows, Home and End to
    // the ends, Left and Right only scrolling; the row with the focus is
    // framed across every column.
    void keysMoveByWholeRowsAndTheFocusFrameSpansTheRow()
    {
        TfrmDD form({Archive(Sample())});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TReportView* list = form.lvFileList;
        // Wider than the window: there is room to scroll.
        list->horizontalHeader()->resizeSection(TFileListModel::ColFileName, 2000);
        // Key events go straight to the list, and the focus frame checked at the end is drawn only
        // for a widget that has the focus.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), 3);
        QCOMPARE(form.SelectedIndex(), 3);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(form.SelectedIndex(), 0);

        QScrollBar* sideways = list->horizontalScrollBar();
        // The scroll bar's range follows the new column width only once the layout has been
        // updated, so the test waits for it.
        QTRY_VERIFY(sideways->maximum() > 0);
        QTest::keyClick(list, Qt::Key_Right);
        QVERIFY(sideways->value() > 0);
        // Right scrolls the view and must leave the current row alone. In a plain table view it
        // would move to the next cell.
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Left);
        QCOMPARE(sideways->value(), 0);
        QCOMPARE(form.SelectedIndex(), 0);

        // Ctrl+Down moves the focus to row 1 without selecting it.
        QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(list->currentIndex().row(), 1);
        // The column is made narrow again so that both the first and the last column lie inside
        // the grabbed image.
        list->horizontalHeader()->resizeSection(TFileListModel::ColFileName, 100);
        const QImage shown = list->viewport()->grab().toImage();
        // The header's length is the sum of all column widths, so width - 1 is the last pixel of
        // the last column.
        const int width = list->horizontalHeader()->length();
        // Both heights are row centres, away from the top and bottom lines of the frame. Row 1 has
        // the focus and row 2 has neither focus nor selection, so at the same x a difference can
        // come from the frame's side edge.
        const int middle = list->rowViewportPosition(1) + list->rowHeight(1) / 2;
        const int plain = list->rowViewportPosition(2) + list->rowHeight(2) / 2;
        // The frame's left and right edges lie in the first and last column.
        for (const int x : {0, width - 1})
            QVERIFY2(shown.pixel(x, middle) != shown.pixel(x, plain), qPrintable(QStringLiteral("x = %1").arg(x)));
    }

    // Scrolled to the end the list shows whole rows from the top, and a page
    // up moves the viewport's height, whatever part of a row that leaves.
    void theEndShowsWholeRowsAndAPageIsTheViewportsHeight()
    {
        std::vector<DatMember> members;
        for (int i = 0; i < 60; ++i)
            members.push_back({Ascii("m" + std::to_string(i)), {}});
        TfrmDD form({Archive(members)});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TReportView* list = form.lvFileList;
        const int rowHeight = list->rowHeight(0);
        // A viewport that ends inside a row.
        form.resize(form.width(), form.height() - list->viewport()->height() % rowHeight + rowHeight / 2);
        // The resize removes the part row and adds half a row. With rows of 20 and a viewport of
        // 305, it takes off 5 and adds 10, giving 310 and a remainder of 10.
        QTRY_COMPARE(list->viewport()->height() % rowHeight, rowHeight / 2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), 59);
        // The row at y = 0 must begin exactly there, so no row is cut at the top. The next check
        // asks the same of the last row at the bottom.
        const int top = list->rowAt(0);
        QCOMPARE(list->rowViewportPosition(top), 0);
        QVERIFY(list->rowViewportPosition(59) + rowHeight <= list->viewport()->height());

        // Rounds up, so a part row counts as a row: a viewport of 310 with rows of 20 gives 16,
        // and Page Up goes from row 59 to row 43.
        const int page = (list->viewport()->height() + rowHeight - 1) / rowHeight;
        QTest::keyClick(list, Qt::Key_PageUp);
        QCOMPARE(list->currentIndex().row(), 59 - page);
        // The row moved to becomes the top row, so the view scrolls by the same amount as the
        // current row moves.
        QCOMPARE(list->rowAt(0), 59 - page);
    }

    void aLargeArchiveFiltersAndSortsWithoutRowObjects()
    {
        std::vector<DatMember> members;
        // Every tenth name ends in .ypf, which leaves 10000 of the 100000 rows after filtering.
        for (int i = 0; i < 100000; ++i)
            members.push_back({Ascii("m" + std::to_string(i) + (i % 10 == 0 ? ".ypf" : ".bin")), {}});
        TfrmDD form({Archive(members)});
        QCOMPARE(form.lvFileList->model()->rowCount(), 100000);
        // Every row has the one fixed height: the view never measures a row.
        QCOMPARE(form.lvFileList->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        form.ApplyFilter(QStringLiteral("*.ypf"));
        QCOMPARE(form.lvFileList->model()->rowCount(), 10000);
        // The first call sorts ascending and the second turns the order round. Names compare as
        // text, not as numbers, and m99990.ypf is the greatest of them.
        form.SortBy(TFileListModel::ColFileName);
        form.SortBy(TFileListModel::ColFileName);
        QCOMPARE(form.lvFileList->model()->index(0, 0).data().toString(), QStringLiteral("m99990.ypf"));
        // The number in a name is its member number, so this checks the mapping through filter and
        // sort together.
        QCOMPARE(form.Model()->MemberAt(0), 99990);
    }
};

QTEST_MAIN(MemberListTest)
#include "MemberListTest.moc"
