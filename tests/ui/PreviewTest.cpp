// Double-clicking a member: sprites go to the viewer, the portal table to
// the text window, anything else nowhere.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"

#include "archive/Errors.h"
#include "ui/ErrorBoundary.h"
#include "ui/HexView.h"
#include "ui/Main.h"
#include "ui/TextForm.h"
#include "ui/ypf.h"

#include <QListView>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::MenuItem;
using kelvandor::testing::TFakeServices;

namespace {

// A sprite file with a single default definition, enough for the viewer to open and list one row.
Bytes OneDefinitionSprite()
{
    YpfFile f;
    f.Definitions = {YpfDefinition{}};
    return YpfBytes(f);
}

} // namespace

// Main, Viewer, Text and Fake come from the base class, with StartWindows and EndWindows around
// each test. Most tests open an archive, preview a row through DoubleClick, and then check which
// window is visible, its title and the recorded errors. doubleClicks and the two Enter tests send
// real input events instead, so they also cover how the list turns input into a preview.
class PreviewTest : public kelvandor::testing::TPreviewWindowsTest {
    Q_OBJECT

private:

    // Can be called again within a test: the same file is overwritten and opened in the same
    // window, which is how the hex view test replaces its archive.
    void Open(const std::vector<DatMember>& members)
    {
        WriteFile(Dir->Path() / "data.dat", DatFromMembers(members));
        Main->OpenDat(QString::fromStdString((Dir->Path() / "data.dat").string()));
    }
    // Calls the handler rather than sending mouse events, so the window need not be shown. It runs
    // inside WithErrorBox, and the tests look for failures in Fake->Errors.
    void DoubleClick(int row)
    {
        Main->SelectRow(row);
        WithErrorBox([this] { Main->lvFileListDblClick(); });
    }

private slots:
    void init()
    {
        StartWindows();
    }
    void cleanup()
    {
        EndWindows();
    }

    void spritesOpenTheViewerWithTheStoredName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("lower case") << "body.ypf";
        QTest::newRow("upper case") << "BODY.YPF";
        QTest::newRow("in a folder") << "chr\\body.Ypf";
    }
    // The extension is matched without regard to case, while the title keeps the name just as
    // stored, folder included. The sprite is member 1, so previewing the first row by mistake
    // would fail.
    void spritesOpenTheViewerWithTheStoredName()
    {
        QFETCH(QString, name);
        Open({{Ascii("x"), {}}, {Ascii(name.toStdString()), OneDefinitionSprite()}});
        DoubleClick(1);
        QVERIFY(Fake->Errors.isEmpty());
        QVERIFY(Viewer->isVisible());
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [%1]").arg(name));
        QCOMPARE(Viewer->lbImages->model()->rowCount(), 1);
        QVERIFY(!Text->isVisible());
    }

    void otherMembersDoNothing_data()
    {
        QTest::addColumn<QString>("name");
        // Only the last extension counts, so a .ypf in the middle of the name is not enough.
        QTest::newRow("ypf then another extension") << "body.ypf.bak";
        QTest::newRow("no dot") << "bodyypf";
        // The dot belongs to the folder part, and the file-name part body has no extension.
        QTest::newRow("extension in a folder name") << "a.ypf\\body";
        QTest::newRow("Portals2.tbl") << "Portals2.tbl";
        QTest::newRow("data.tbl") << "data.tbl";
        // The portal table is recognised by its whole stored name, so the same file name inside a
        // folder does not count.
        QTest::newRow("Portals.tbl in a folder") << "x\\Portals.tbl";
    }
    void otherMembersDoNothing()
    {
        QFETCH(QString, name);
        // The content is a valid sprite in every row, so only the name can be what keeps the
        // viewer closed.
        Open({{Ascii(name.toStdString()), OneDefinitionSprite()}});
        DoubleClick(0);
        QVERIFY(Fake->Errors.isEmpty());
        QVERIFY(!Viewer->isVisible());
        QVERIFY(!Text->isVisible());
    }

    void noSelectionDoesNothing()
    {
        Open({{Ascii("body.ypf"), OneDefinitionSprite()}});
        // Called without selecting a row and outside WithErrorBox, so an exception would fail the
        // test instead of being shown as an error.
        Main->lvFileListDblClick();
        QVERIFY(!Viewer->isVisible());
    }

    void anEmptySpriteGivesTheReadError()
    {
        // The name passes as a sprite, so the preview goes on to read the header and fails there
        // for want of data.
        Open({{Ascii("body.ypf"), {}}});
        DoubleClick(0);
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("ストリームからの読み取りエラー.")});
        // The box's detail text says which member, and what it lacked.
        QCOMPARE(Fake->ErrorDetails, QStringList{QStringLiteral("アーカイブ \"%1\" のメンバー \"body.ypf\"\nヘッダー: メンバーが空です")
                                                     .arg(QString::fromStdString((Dir->Path() / "data.dat").string()))});
        QVERIFY(!Viewer->isVisible());
    }

    void aMemberPastTheEndGivesTheReadErrorAndTheOthersWork()
    {
        const Bytes sprite = OneDefinitionSprite();
        Bytes tail = sprite;
        tail.resize(sprite.size() + 3);
        // Member 1's data would run 100 bytes past the end of the file.
        const uint32_t start = 4 + 36 * 3;
        // An entry gives only an offset and a name, and a member's size is the distance to the
        // next offset. cut.ypf gets 103 bytes that way, though only the 3 spare bytes of tail
        // follow the sprite. The nameless third entry serves to end the second.
        WriteFile(Dir->Path() / "data.dat",
                  DatFromEntries({{start, Ascii("good.ypf")}, {start + static_cast<uint32_t>(sprite.size()), Ascii("cut.ypf")},
                                  {start + static_cast<uint32_t>(sprite.size()) + 103, {}}},
                                 tail));
        // Opening succeeds despite the bad size. The error comes only when the member itself is
        // read, so the other members stay usable.
        Main->OpenDat(QString::fromStdString((Dir->Path() / "data.dat").string()));
        DoubleClick(1);
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("ストリームからの読み取りエラー.")});
        const auto end = start + static_cast<uint32_t>(sprite.size());
        // The detail gives cut.ypf's offset, its size of 103 and the file's real length, which is
        // end + 3.
        QCOMPARE(Fake->ErrorDetails,
                 QStringList{QStringLiteral("ファイル: \"%1\"\nメンバー \"cut.ypf\" はファイルの終わりを越えています (オフセット %2 + サイズ 103 > %3)")
                                 .arg(QString::fromStdString((Dir->Path() / "data.dat").string()),
                                      QString::fromStdString(GroupedNumber(end)), QString::fromStdString(GroupedNumber(end + 3)))});
        DoubleClick(0);
        // Still the one error from before: the good member opens without adding another.
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY(Viewer->isVisible());
    }

    void thePortalTableIsShownAsText()
    {
        // Both spellings are recognised, so case does not matter here either. The value 65535
        // checks that numbers are shown unsigned.
        Open({{Ascii("PORTALS.TBL"), PortalTable({{10, 20, 30}, {65535, 0, 7}})}, {Ascii("Portals.tbl"), PortalTable({})}});
        DoubleClick(0);
        QVERIFY(Text->isVisible());
        QCOMPARE(Text->windowTitle(), QStringLiteral("PORTALS.TBL"));
        QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("10,20,30\n65535,0,7\n"));
        QVERIFY(!Viewer->isVisible());

        DoubleClick(1); // an empty table: empty text under its name
        QCOMPARE(Text->windowTitle(), QStringLiteral("Portals.tbl"));
        QVERIFY(Text->txtPreview->toPlainText().isEmpty());
    }

    void aDamagedPortalTableLeavesTheTextWindowAlone()
    {
        // The two tables fail in different ways: the first begins with 2 and is refused as
        // unsupported, the second begins with 1, gets further and then runs out of data.
        Open({{Ascii("Portals.tbl"), {2, 0, 0, 0, 0, 0}}, {Ascii("portals.tbl"), ByteWriter().U16(1).I32(2).Zeros(6).Take()}});
        DoubleClick(0);
        DoubleClick(1);
        // The errors are listed in the order of the clicks, one for each, and neither attempt may
        // open the text window.
        QCOMPARE(Fake->Errors, (QStringList{QStringLiteral("未対応のファイルです."), QStringLiteral("ストリームからの読み取りエラー.")}));
        QVERIFY(!Text->isVisible());
    }

    void enterOnARowPreviewsIt()
    {
        Open({{Ascii("body.ypf"), OneDefinitionSprite()}});
        Main->SelectRow(0);
        QTest::keyClick(Main->lvFileList, Qt::Key_Return);
        QVERIFY(Viewer->isVisible());
    }

    void enterPreviewsTheRowWithTheFocusWhenNoneIsSelected()
    {
        Open({{Ascii("body.ypf"), OneDefinitionSprite()}, {Ascii("x"), {}}});
        Main->show();
        // Keyboard focus reaches a widget only in an active window, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(Main.get()));
        Main->lvFileList->setFocus();
        // The list puts its focus frame on the first row without selecting it.
        QTRY_VERIFY(Main->lvFileList->currentIndex().isValid());
        // Nothing is selected although there is a current row, so Enter has to fall back on the
        // current row.
        QCOMPARE(Main->SelectedIndex(), -1);
        QTest::keyClick(Main->lvFileList, Qt::Key_Return);
        QVERIFY(Viewer->isVisible());
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [body.ypf]"));
    }

    void doubleClicks_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QList<int>>("selectedBefore"); // the last one current
        QTest::addColumn<QString>("previewed");         // empty: nothing
        QTest::newRow("left button") << Qt::LeftButton << Qt::KeyboardModifiers() << QList<int>{} << "b.ypf";
        QTest::newRow("right button previews nothing") << Qt::RightButton << Qt::KeyboardModifiers() << QList<int>{} << "";
        QTest::newRow("middle button previews nothing") << Qt::MiddleButton << Qt::KeyboardModifiers() << QList<int>{} << "";
        // Row 1 is selected and row 0 is current. The first click with Ctrl takes row 1 out of the
        // selection, yet b.ypf must open: the row under the pointer decides, not the selection.
        QTest::newRow("Ctrl on a selected row, which the first click deselects")
            << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{1, 0} << "b.ypf";
        QTest::newRow("Ctrl on a row not yet selected")
            << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << QList<int>{2} << "b.ypf";
        // The range runs from row 2 to row 1, so two rows are selected, but only the clicked one
        // is previewed.
        QTest::newRow("Shift, selecting a range")
            << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << QList<int>{2} << "b.ypf";
    }
    void doubleClicks()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QList<int>, selectedBefore);
        QFETCH(QString, previewed);
        // All three members are valid sprites, so a wrongly chosen row would open the viewer too
        // and be caught by its title.
        Open({{Ascii("a.ypf"), OneDefinitionSprite()}, {Ascii("b.ypf"), OneDefinitionSprite()},
              {Ascii("c.ypf"), OneDefinitionSprite()}});
        Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(Main.get()));
        QItemSelectionModel* selection = Main->lvFileList->selectionModel();
        for (int row : selectedBefore) {
            const QModelIndex index = Main->lvFileList->model()->index(row, 0);
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // The last row in the list ends up current, and NoUpdate keeps the rows selected
            // before it.
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        // visualRect is in viewport coordinates, which is why the events below go to the viewport
        // and not to the list itself.
        const QRect row = Main->lvFileList->visualRect(Main->lvFileList->model()->index(1, 0));
        // As the desktop sends a double-click: the second press arrives as the
        // double-click itself.
        QWidget* viewport = Main->lvFileList->viewport();
        QTest::mouseClick(viewport, button, modifiers, row.center());
        QTest::mouseDClick(viewport, button, modifiers, row.center());
        QTest::mouseRelease(viewport, button, modifiers, row.center());
        QVERIFY(Fake->Errors.isEmpty());
        if (previewed.isEmpty()) {
            QVERIFY(!Viewer->isVisible());
        } else {
            QVERIFY(Viewer->isVisible());
            QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [%1]").arg(previewed));
        }
    }

    void theHexViewReadsOnlyTheRowsOnScreen()
    {
        // 3 << 20 is 3145728 bytes, or 196608 rows of 16: far more than a window shows, so reading
        // the whole member would stand out.
        Bytes big(3 << 20);
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<uint8_t>(i * 31 + 7);
        // A printable byte followed by a zero: the row shows 4B 00 in hex and "K." as text, with a
        // dot for the byte that cannot be printed.
        big[0] = 'K';
        big[1] = 0x00;
        Open({{Ascii("small"), {0x41, 0x42, 0x0A}}, {Ascii("big.bin"), big}});
        Main->SelectRow(1);
        Main->popFileListPopup();
        QVERIFY(MenuItem(*Main, "miHexView")->isEnabled());
        Main->miHexViewClick();
        TfrmHex* hex = Main->HexWindow();
        QVERIFY(hex != nullptr && hex->isVisible());
        QCOMPARE(hex->windowTitle(), QStringLiteral("16進数表示 - [big.bin]"));
        QCOMPARE(hex->hexView->RowCount(), int64_t{(3 << 20) / 16});
        QVERIFY(QTest::qWaitForWindowExposed(hex));
        // repaint() paints at once, so the read size checked next comes from a paint that has
        // taken place.
        hex->hexView->viewport()->repaint();
        QVERIFY(hex->hexView->LastReadSize() > 0);
        // At most 64 rows of 16 bytes, 1024 bytes in all, may be read for one screen.
        QVERIFY(hex->hexView->LastReadSize() <= 16 * 64);
        const QString first = hex->hexView->RowText(0);
        QVERIFY2(first.startsWith(QStringLiteral("00000000  4B 00 ")), qPrintable(first));
        QVERIFY2(first.right(16).startsWith(QStringLiteral("K.")), qPrintable(first));
        // The last row is number 196607, and 196607 * 16 is 3145712, or 002FFFF0 in hex.
        const QString last = hex->hexView->RowText((3 << 20) / 16 - 1);
        QVERIFY2(last.startsWith(QStringLiteral("002FFFF0  ")), qPrintable(last));
        QVERIFY(hex->hexView->LastReadSize() <= 16 * 64);

        Main->SelectRow(0);
        Main->miHexViewClick();
        QCOMPARE(hex->hexView->RowCount(), int64_t{1});
        // Each byte takes three characters, so the 13 absent ones leave 39 spaces, and 3 more
        // stand before the text. The 0A is shown as a dot.
        QCOMPARE(hex->hexView->RowText(0).trimmed(),
                 QStringLiteral("00000000  41 42 0A") + QString(42, QLatin1Char(' ')) + QStringLiteral("AB."));
        // Reopening an archive forgets the member.
        Open({{Ascii("x"), {1}}});
        // The window was showing a member of the archive that has been replaced, so it must close
        // and drop its rows.
        QVERIFY(!hex->isVisible());
        QCOMPARE(hex->hexView->RowCount(), int64_t{0});
    }

    void theTextWindowTakesTheFileNamePartAndIsReused()
    {
        Text->ShowText(QStringLiteral("dir\\Portals.tbl"), QStringLiteral("1,2,3\r\n"));
        QCOMPARE(Text->windowTitle(), QStringLiteral("Portals.tbl"));
        QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("1,2,3\n"));
        // A colon ends the path part just as a backslash does, so only b.txt is left for the
        // title.
        Text->ShowText(QStringLiteral("a:b.txt"), QString());
        QCOMPARE(Text->windowTitle(), QStringLiteral("b.txt"));
        QVERIFY(Text->txtPreview->toPlainText().isEmpty());
        Text->ShowText(QString(), QStringLiteral("x"));
        QVERIFY(Text->windowTitle().isEmpty());
        // Counts the text windows in the whole program: the three calls above must have reused one
        // window, not opened more.
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows += qobject_cast<TfrmText*>(w) != nullptr;
        QCOMPARE(windows, 1);
        QCOMPARE(Text->size(), QSize(643, 448));
        QVERIFY(!Text->txtPreview->isReadOnly());
        QCOMPARE(Text->txtPreview->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
