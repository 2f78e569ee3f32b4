// The main window comparing its archive with an old version: choosing it,
// the column of changes and the greyed removed members, "changes only", a
// changed sprite side by side with its animation in step and its changed
// pixels marked, and the window exactly as it was after 比較を終了.

#include "FakeServices.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "WidgetTest.h"
#include "Writers.h"

#include "formats/SpriteDiff.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/YpfCompare.h"
#include "ui/ypf.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::MenuItem;
using kelvandor::testing::NamedChild;

namespace {

// Red and blue go up to 31 and green to 63 in RGB565, so these are the full colours, read back
// from the drawn pictures as 0xFF0000, 0x0000FF and 0x00FF00.
constexpr uint16_t Red = Rgb565(31, 0, 0);
constexpr uint16_t Blue = Rgb565(0, 0, 31);
constexpr uint16_t Green = Rgb565(0, 63, 0);

// One colour throughout, so a single pixel read from a drawn picture tells which image is on show.
SpritePicture Solid(int w, int h, uint16_t colour)
{
    SpritePicture p(w, h);
    std::fill(p.Alpha.begin(), p.Alpha.end(), 31);
    std::fill(p.Colour.begin(), p.Colour.end(), colour);
    return p;
}

// Images 0 (red), 1 (blue), 2 (green), each 4x4 with its top-left at the
// base point; animation 0 plays them with the times given. The new version
// turns pixel (2, 1) of image 1 red.
Bytes Sprite(bool changed, const std::vector<std::pair<uint16_t, uint32_t>>& frames)
{
    ImageBlockBuilder block(false);
    SpritePicture blue = Solid(4, 4, Blue);
    // Pixels are stored row by row: x 2, y 1 in a picture 4 wide is index 1 * 4 + 2 = 6.
    if (changed)
        blue.Colour[1 * 4 + 2] = Red;
    YpfDefinition d;
    // A braced list is evaluated left to right, so the block gets the pictures in the order of
    // their image numbers. It is taken further down, after the last one has been added.
    d.ImageDefs = {block.RunLength(0, 0, Solid(4, 4, Red)), block.RunLength(0, 0, blue), block.RunLength(0, 0, Solid(4, 4, Green))};
    YpfAnimation a;
    for (const auto& [image, time] : frames)
        a.Frames.push_back({.ImageDefIndex = image, .Time = time});
    d.Animations = {a};
    YpfFile f;
    f.Definitions = {d};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

QString Q(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

// Each row's cells, tab-separated, a line a row.
QStringList Rows(const QAbstractItemModel& model)
{
    // Cells that are empty still get their tab, so a row without a change ends in a tab. The tests
    // below rely on that, and on the name being the first cell.
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows;
}

} // namespace

// Each test writes two archives into the scratch folder, opens the new one and triggers the menu
// item for comparing. Fake stands in for the dialogs: NextOpen is the file it will hand over and
// Errors collects the messages, so both the answer and the outcome are under the test's control.
class ComparisonViewTest : public kelvandor::testing::TPreviewWindowsTest {
    Q_OBJECT

private:
    QString OldPath, NewPath;

    // Old: a.ypf, b.txt, gone.txt, same.txt. New: a.ypf with image 1 changed
    // and its animation's times, same.txt, b.txt, new.txt.
    void WriteVersions()
    {
        // This gives one case of each kind: a.ypf and b.txt changed, new.txt added, gone.txt
        // removed, same.txt alike. b.txt and same.txt also swap places, so members have to be
        // matched by name and not by position.
        OldPath = Q(Dir->Path() / "v1.dat");
        NewPath = Q(Dir->Path() / "v2.dat");
        WriteFile(Dir->Path() / "v1.dat", DatFromMembers({{Ascii("a.ypf"), Sprite(false, {{0, 100}, {1, 100}})},
                                                           {Ascii("b.txt"), Ascii("hello")},
                                                           {Ascii("gone.txt"), Ascii("bye")},
                                                           {Ascii("same.txt"), Ascii("same")}}));
        WriteFile(Dir->Path() / "v2.dat", DatFromMembers({{Ascii("a.ypf"), Sprite(true, {{0, 100}, {1, 50}, {2, 150}})},
                                                           {Ascii("same.txt"), Ascii("same")},
                                                           {Ascii("b.txt"), Ascii("hello!")},
                                                           {Ascii("new.txt"), Ascii("fresh")}}));
    }

    void OpenAndCompare()
    {
        WriteVersions();
        Main->OpenDat(NewPath);
        // The answer has to be in place before the trigger, since the menu item asks for the file
        // at once.
        Fake->NextOpen = OldPath;
        MenuItem(*Main, "miCompare")->trigger();
        QVERIFY(Fake->Errors.isEmpty());
        QVERIFY(Main->Comparing());
    }

    // The row is the one in the list as now sorted and filtered, or -1 when the name is hidden or
    // absent. Look it up again after a change of order or filter.
    int RowNamed(const QString& name) const
    {
        const QAbstractItemModel* model = Main->lvFileList->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }

    TfrmYpfCompare* OpenChangedSprite()
    {
        Main->PreviewRow(RowNamed(QStringLiteral("a.ypf")));
        TfrmYpfCompare* window = Main->CompareWindow();
        // QVERIFY leaves the function with a bare return, which cannot compile in one that returns
        // a pointer, so a failure ends the whole run here.
        if (window == nullptr || !window->isVisible())
            qFatal("the comparison window did not open");
        return window;
    }

private slots:
    void init()
    {
        // QtTest calls init before each test function and cleanup after it, also when the test
        // failed, so StartWindows and EndWindows stay paired.
        StartWindows();
        Main->show();
    }
    void cleanup()
    {
        EndWindows();
    }

    void chooseAnOldVersionAndSeeTheColumnOfChanges()
    {
        WriteVersions();
        Main->OpenDat(NewPath);
        // Kept as text until the end of the test, where the list must read the same after the
        // comparison is over.
        const QString before = Rows(*Main->lvFileList->model()).join(QLatin1Char('\n'));
        // Cancelled: nothing changes. The dialog offers archives.
        Fake->NextOpen.clear();
        MenuItem(*Main, "miCompare")->trigger();
        QVERIFY(!Main->Comparing());
        QCOMPARE(Fake->LastOpen.Filters.first(), QStringLiteral("DAT ファイル (*.dat)"));
        QCOMPARE(MenuItem(*Main, "miCompare")->text(), QStringLiteral("比較..."));
        QVERIFY(!MenuItem(*Main, "miEndCompare")->isVisible());

        Fake->NextOpen = OldPath;
        MenuItem(*Main, "miCompare")->trigger();
        QVERIFY(Fake->Errors.isEmpty());
        // The tester listens to the model until the test returns, so it also checks the signals
        // sent for the unreadable version and for the end of the comparison.
        QAbstractItemModelTester tester(Main->lvFileList->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The reference is used to the end of the test, so the view must keep this same model
        // object when a comparison ends.
        const QAbstractItemModel& model = *Main->lvFileList->model();
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("変更"));
        // The new archive's members in its order, then the removed one from
        // the old archive, with its old offset and size.
        const QStringList rows = Rows(model);
        // Four members of the new archive and gone.txt from the old one.
        QCOMPARE(rows.size(), 5);
        QVERIFY(rows[0].startsWith(QStringLiteral("a.ypf\t")) && rows[0].endsWith(QStringLiteral("\t変更")));
        // 4 is the size of "same", and the tab after it closes the row with an empty change cell.
        QVERIFY(rows[1].startsWith(QStringLiteral("same.txt\t")) && rows[1].endsWith(QStringLiteral("\t4\t")));
        // The size is the new one: "hello!" has 6 bytes, the old "hello" 5.
        QVERIFY(rows[2].endsWith(QStringLiteral("\t6\t変更")));
        QVERIFY(rows[3].startsWith(QStringLiteral("new.txt\t")) && rows[3].endsWith(QStringLiteral("\t追加")));
        QVERIFY(rows[4].startsWith(QStringLiteral("gone.txt\t")) && rows[4].endsWith(QStringLiteral("\t3\t削除")));
        // Greyed, and no member of the open archive: saving and copying pass
        // it by.
        QVERIFY(model.index(4, 0).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model.index(3, 0).data(Qt::ForegroundRole).isValid());
        QCOMPARE(Main->Model()->MemberAt(4), -1);
        QVERIFY(MenuItem(*Main, "miEndCompare")->isVisible());
        QVERIFY(NamedChild<QWidget>(*Main, "CompareBar")->isVisible());
        // Added is new.txt, changed are a.ypf and b.txt, removed is gone.txt.
        QVERIFY(Main->statusBar()->findChild<QLabel*>()->text().contains(QStringLiteral("追加 1  変更 2  削除 1")));

        // An old version that cannot be read: the error box, and the
        // comparison shown stays.
        WriteFile(Dir->Path() / "bad.dat", {1, 2, 3});
        // The file holds three bytes, fewer than the four of the entry count an archive starts
        // with.
        Fake->NextOpen = Q(Dir->Path() / "bad.dat");
        MenuItem(*Main, "miCompare")->trigger();
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY(Main->Comparing());
        QCOMPARE(Rows(model), rows);

        // Another archive opened ends the comparison.
        Main->OpenDat(NewPath);
        // The very same archive was opened again, so opening alone ends the comparison, whatever
        // the path.
        QVERIFY(!Main->Comparing());
        QCOMPARE(Rows(model).join(QLatin1Char('\n')), before);
    }

    void changesOnlyWithThePatternAndTheSort()
    {
        OpenAndCompare();
        auto* changesOnly = NamedChild<QCheckBox>(*Main, "cbChangesOnly");
        QCOMPARE(changesOnly->text(), QStringLiteral("変更のみ表示"));
        changesOnly->click();
        // The check box and the menu item show one setting: a click on either must move the other.
        QVERIFY(MenuItem(*Main, "miChangesOnly")->isChecked());
        const QAbstractItemModel& model = *Main->lvFileList->model();
        // Five rows less same.txt, the one without a change.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(RowNamed(QStringLiteral("same.txt")), -1);
        QVERIFY(Main->statusBar()->findChild<QLabel*>()->text().startsWith(QStringLiteral("4 個のファイル (4 個を表示)")));
        Main->ApplyFilter(QStringLiteral("*.txt"));
        // b.txt, new.txt and gone.txt. same.txt fits the pattern too but stays hidden, so both
        // conditions apply together.
        QCOMPARE(model.rowCount(), 3);
        Main->SortBy(TFileListModel::ColChange);
        // The order by change is added, changed, removed, which puts b.txt between these two.
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("new.txt"));
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("gone.txt"));
        // From the menu as well.
        MenuItem(*Main, "miChangesOnly")->trigger();
        QVERIFY(!changesOnly->isChecked());
        // The pattern still holds: same.txt comes back and a.ypf stays out, which makes four
        // again.
        QCOMPARE(model.rowCount(), 4);
    }

    void aChangedSpriteSideBySideInStep()
    {
        OpenAndCompare();
        TfrmYpfCompare* window = OpenChangedSprite();
        QCOMPARE(window->windowTitle(), QStringLiteral("YPFビューア - 比較 - [a.ypf]"));
        QVERIFY(!Viewer->isVisible());
        QCOMPARE(window->lbImages->model()->rowCount(), 1);

        window->ChooseDefinition(0);
        QCOMPARE(window->lbImageDefs->model()->rowCount(), 3);
        QCOMPARE(window->lbAnimationDefs->count(), 1);
        window->ChooseImageDef(1);
        // The numbers are definition, image and animation, with -1 for none chosen. One choice in
        // the window sets both sides.
        QCOMPARE(window->OldChoice(), (TSpriteChoice{0, 1, -1}));
        QCOMPARE(window->NewChoice(), (TSpriteChoice{0, 1, -1}));
        // The images have their top-left at the base point, so adding it turns a pixel of the
        // image into a pixel of the picture box.
        const TBasePoint base = window->BasePoint();
        const auto pixel = [&](const TPictureBox* box, int x, int y) {
            return box->Picture().pixelColor(base.X + x, base.Y + y).rgb() & 0xFFFFFF;
        };
        const QRgb blue = 0x0000FF, red = 0xFF0000;
        QCOMPARE(pixel(window->OldPicture, 2, 1), blue);
        QCOMPARE(pixel(window->NewPicture, 2, 1), red);

        // The animation: both sides start together on one clock.
        window->ChooseAnimation(0);
        QVERIFY(window->Playing());
        QCOMPARE(window->Frames(), (TAnimationsInStep::TFrames{0, 0}));
        // The timer is set to the next change on either side; both first frames last 100.
        QCOMPARE(window->AnimationTimer->interval(), 100);
        // Called directly in place of waiting for the timer, so the times below are exact.
        window->AnimationTimerTimer();
        QCOMPARE(window->Time(), 100u);
        QCOMPARE(window->Frames(), (TAnimationsInStep::TFrames{1, 1}));
        // At 100 the old frame 1 has 100 left and the new one 50; the nearer change counts.
        QCOMPARE(window->AnimationTimer->interval(), 50);
        window->PlayPause();
        QVERIFY(!window->Playing());
        window->StepFrame(1);
        // At 150 only the new side moves on, to image 2, while the old one still shows image 1.
        QCOMPARE(window->Frames(), (TAnimationsInStep::TFrames{1, 2}));
        QCOMPARE(pixel(window->OldPicture, 0, 0), blue);
        QCOMPARE(pixel(window->NewPicture, 0, 0), 0x00FF00u);
        window->StepFrame(1);
        // The old animation is over at 200 but rests on its last frame until the new one ends at
        // 100 + 50 + 150 = 300. Then both start again, so there is no stop at 200.
        QCOMPARE(window->Frames(), (TAnimationsInStep::TFrames{0, 0}));
        window->StepFrame(-1);
        // Back from time 0 goes round to the last change before the end, at 150.
        QCOMPARE(window->Time(), 150u);
        // Ctrl+Right steps too.
        window->activateWindow();
        // Keyboard shortcuts work in the active window, and activation arrives later from the
        // window system, so the test waits for it.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(window->Time(), 0u);
    }

    void changedPixelsMarkedOnRequest()
    {
        OpenAndCompare();
        TfrmYpfCompare* window = OpenChangedSprite();
        window->ChooseDefinition(0);
        window->ChooseImageDef(1);
        const TBasePoint base = window->BasePoint();
        const auto pixel = [&](const TPictureBox* box, int x, int y) {
            return box->Picture().pixelColor(base.X + x, base.Y + y).rgb() & 0xFFFFFF;
        };
        QVERIFY(!window->MarkChanges());
        window->cbMarkChanges->click();
        QVERIFY(window->MarkChanges());
        // The two versions of image 1 differ in pixel (2, 1) alone.
        QCOMPARE(window->Marked().Count, 1);
        // The mark shows on both sides, and the neighbour at (1, 1) keeps its blue.
        for (const TPictureBox* box : {window->OldPicture, window->NewPicture}) {
            QCOMPARE(pixel(box, 2, 1), QRgb(ChangedPixelColour));
            QCOMPARE(pixel(box, 1, 1), 0x0000FFu);
        }
        QVERIFY(window->StatusText().contains(QStringLiteral("変更: 1 ピクセル")));
        // An unchanged image: nothing marked.
        window->ChooseImageDef(0);
        QCOMPARE(window->Marked().Count, 0);
        QCOMPARE(pixel(window->NewPicture, 2, 1), 0xFF0000u);
        // Frames that show different images are compared as they show.
        window->ChooseAnimation(0);
        // Two steps from time 0 lead over 100 to 150, where the old side shows image 1 and the new
        // one image 2.
        window->StepFrame(1);
        window->StepFrame(1);
        QCOMPARE(window->Frames(), (TAnimationsInStep::TFrames{1, 2}));
        // Blue against green differs in all 4 * 4 pixels.
        QCOMPARE(window->Marked().Count, 16);
        // Off again: the pictures as drawn.
        window->cbMarkChanges->click();
        QCOMPARE(window->Marked().Count, 0);
        // Still the frame at 150, so the new side is the green image and not the red one chosen
        // earlier.
        QCOMPARE(pixel(window->NewPicture, 2, 1), 0x00FF00u);
    }

    void aRemovedSpriteBesideAnEmptySide()
    {
        // The old version's sprite beside an empty one: what it looked like
        // before it went.
        OldPath = Q(Dir->Path() / "v1.dat");
        // The usual versions have no removed sprite, so this test writes its own pair: went.ypf is
        // in the old archive alone, and b.txt is the same in both.
        NewPath = Q(Dir->Path() / "v2.dat");
        WriteFile(Dir->Path() / "v1.dat", DatFromMembers({{Ascii("went.ypf"), Sprite(false, {{0, 100}})}, {Ascii("b.txt"), Ascii("b")}}));
        WriteFile(Dir->Path() / "v2.dat", DatFromMembers({{Ascii("b.txt"), Ascii("b")}}));
        Main->OpenDat(NewPath);
        Fake->NextOpen = OldPath;
        MenuItem(*Main, "miCompare")->trigger();
        QVERIFY(Main->Comparing());
        Main->PreviewRow(RowNamed(QStringLiteral("went.ypf")));
        QVERIFY(Fake->Errors.isEmpty());
        TfrmYpfCompare* window = Main->CompareWindow();
        QVERIFY(window != nullptr && window->isVisible());
        QVERIFY(!Viewer->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("YPFビューア - 比較 - [went.ypf]"));
        window->ChooseDefinition(0);
        window->ChooseImageDef(1);
        const TBasePoint base = window->BasePoint();
        // Pixel (2, 1) is blue as in the unchanged sprite, read from the old archive.
        QCOMPARE(window->OldPicture->Picture().pixelColor(base.X + 2, base.Y + 1).rgb() & 0xFFFFFF, 0x0000FFu);
        // The new side draws nothing: the same checkerboard as a picture of
        // an empty sprite.
        QCOMPARE(window->NewChoice(), (TSpriteChoice{-1, -1, -1}));
    }

    void previewsOfOtherRowsWhileComparing()
    {
        OpenAndCompare();
        // A removed sprite would come from the old archive; a removed text
        // member has no preview, and an unchanged one previews as always.
        Main->PreviewRow(RowNamed(QStringLiteral("gone.txt")));
        QVERIFY(Fake->Errors.isEmpty());
        // The window is made when a sprite is first compared, so a null pointer shows that none
        // was asked for.
        QVERIFY(Main->CompareWindow() == nullptr);
        QVERIFY(!Viewer->isVisible());
    }

    void endingTheComparisonRestoresTheWindowExactly()
    {
        WriteVersions();
        Main->OpenDat(NewPath);
        // Width, sort, filter, selection and focus are set away from a fresh window's state. The
        // first three are changed again during the comparison, so a window that merely kept or
        // reset them would fail.
        Main->lvFileList->header()->resizeSection(0, 150);
        Main->SortBy(TFileListModel::ColSize);
        Main->miFilterClick();
        Main->ApplyFilter(QStringLiteral("t"));
        // By size the rows with a "t" are same.txt (4), new.txt (5) and b.txt (6). Row 2 is
        // therefore b.txt, which is also member 2 of the archive, the number checked at the end.
        Main->SelectRow(2);
        Main->lvFileList->setFocus();
        Main->activateWindow();
        // An active window may be painted differently from an inactive one, so it has to be active
        // for each picture that is compared.
        QVERIFY(QTest::qWaitForWindowActive(Main.get()));
        const QImage before = Main->grab().toImage();
        const QStringList rows = Rows(*Main->lvFileList->model());
        const QString status = Main->statusBar()->findChild<QLabel*>()->text();

        Fake->NextOpen = OldPath;
        MenuItem(*Main, "miCompare")->trigger();
        QVERIFY(Main->Comparing());
        // The comparison starts as the list stood.
        QCOMPARE(Main->Model()->SortOrder().Column, TFileListModel::ColSize);
        NamedChild<QCheckBox>(*Main, "cbChangesOnly")->click();
        Main->SortBy(TFileListModel::ColChange);
        // This filter has to let a.ypf through, because OpenChangedSprite looks for its row in the
        // visible list.
        Main->ApplyFilter(QStringLiteral("a"));
        Main->lvFileList->header()->resizeSection(0, 90);
        OpenChangedSprite();
        // Pending layout and paint events are handled first. The picture must then differ, or the
        // equality checked after the end would prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(Main->grab().toImage() != before);

        NamedChild<QPushButton>(*Main, "btEndCompare")->click();
        QVERIFY(Fake->Errors.isEmpty());
        QVERIFY(!Main->Comparing());
        // The comparison window is hidden and not destroyed, so the pointer is still valid here.
        QVERIFY(!Main->CompareWindow()->isVisible());
        QVERIFY(!MenuItem(*Main, "miEndCompare")->isVisible());
        QVERIFY(!MenuItem(*Main, "miChangesOnly")->isVisible());
        QCOMPARE(Main->lvFileList->model()->columnCount(), 3);
        // Rows, selection and status are checked before the picture, since they say more about
        // what went wrong than two unequal images.
        QCOMPARE(Rows(*Main->lvFileList->model()), rows);
        QCOMPARE(Main->SelectedMembers(), std::vector<int32_t>{2});
        QCOMPARE(Main->statusBar()->findChild<QLabel*>()->text(), status);
        Main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Main.get()));
        QTest::qWait(50); // the event loop runs, as it would for a user
        QCOMPARE(Main->grab().toImage(), before);

        // From the menu, the same.
        Fake->NextOpen = OldPath;
        // A second round in the same window, this time ended from the menu, must lead back to the
        // first picture as well.
        MenuItem(*Main, "miCompare")->trigger();
        MenuItem(*Main, "miEndCompare")->trigger();
        QVERIFY(QTest::qWaitForWindowActive(Main.get()));
        QTest::qWait(50);
        QCOMPARE(Main->grab().toImage(), before);
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates before the tests run.
QTEST_MAIN(ComparisonViewTest)
#include "ComparisonViewTest.moc"
