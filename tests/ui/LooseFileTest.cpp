// Sprite files and portal tables opened from disk: the command line, the
// File menu, drops on the sprite viewer, and reloading when the file is
// rewritten or replaced.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"

#include "formats/Rgb565Bitmap.h"
#include "ui/DragDrop.h"
#include "ui/ErrorBoundary.h"
#include "ui/FileWatch.h"
#include "ui/LooseFile.h"
#include "ui/Main.h"
#include "ui/TextForm.h"
#include "ui/ypf.h"

#include <QAction>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::MenuItem;
using kelvandor::testing::TFakeServices;

namespace {

constexpr uint16_t Red = Rgb565(31, 0, 0);
constexpr uint16_t Blue = Rgb565(0, 0, 31);
constexpr uint16_t Green = Rgb565(0, 63, 0);

SpritePicture Solid(uint16_t colour)
{
    SpritePicture p(4, 4);
    std::fill(p.Alpha.begin(), p.Alpha.end(), 31);
    std::fill(p.Colour.begin(), p.Colour.end(), colour);
    return p;
}

// Definition 0 holds one 4x4 image per colour, top-left at the base point,
// and animation `animation` steps through them, 40 ms a frame; definition
// 1 holds nothing.
Bytes Sprite(const std::vector<uint16_t>& colours, size_t animation = 0)
{
    ImageBlockBuilder block(false);
    YpfDefinition d;
    for (const uint16_t colour : colours)
        d.ImageDefs.push_back(block.RunLength(0, 0, Solid(colour)));
    d.Animations.resize(animation + 1);
    for (size_t i = 0; i < colours.size(); ++i)
        d.Animations[animation].Frames.push_back({static_cast<uint16_t>(i), 40});
    YpfFile f;
    f.Definitions = {d, YpfDefinition{}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

uint16_t PixelAtBase(const Tfrmypf& form)
{
    const QImage& image = form.Image1->Picture();
    if (image.isNull())
        return 0;
    const TBasePoint base = form.BasePoint();
    return reinterpret_cast<const uint16_t*>(image.constScanLine(base.Y))[base.X];
}

QString PathText(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// Replaces a file the way editors do: a new file renamed over it.
void ReplaceFile(const std::filesystem::path& path, const Bytes& bytes)
{
    const std::filesystem::path next = path.parent_path() / ".next";
    WriteFile(next, bytes);
    std::filesystem::rename(next, path);
}

bool DropOn(QWidget* target, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // What a drop opens runs once the drop itself is over.
    QCoreApplication::sendPostedEvents();
    return drop.isAccepted();
}

// Long enough for a change to have been seen and settled.
constexpr int Settled = TFileWatch::SettleMs * 4;
constexpr int Within = 3000;

} // namespace

class LooseFileTest : public kelvandor::testing::TPreviewWindowsTest {
    Q_OBJECT

private:

    std::filesystem::path Write(const std::string& name, const Bytes& bytes)
    {
        WriteFile(Dir->Path() / name, bytes);
        return Dir->Path() / name;
    }
    void OpenSprite(const std::filesystem::path& path)
    {
        WithErrorBox([&] { Main->LooseFiles()->Open(PathText(path)); });
        QVERIFY(Fake->Errors.isEmpty());
    }
    void ChooseImage(int definition, int image)
    {
        Viewer->SelectDefinition(definition);
        Viewer->lbImagesClick();
        Viewer->SelectImageDef(image);
        Viewer->lbImageDefsClick();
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

    // --- Opening ------------------------------------------------------------

    void theCommandLineOpensSpritesAndPortalTables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sprite");
        QTest::addColumn<bool>("text");
        QTest::newRow("sprite") << "x.ypf" << true << false;
        QTest::newRow("sprite, upper case") << "X.YPF" << true << false;
        QTest::newRow("portal table") << "Portals.tbl" << false << true;
        QTest::newRow("portal table, folded") << "PORTALS.TBL" << false << true;
        QTest::newRow("another table") << "Portals2.tbl" << false << false;
        QTest::newRow("another extension") << "x.ypf.bak" << false << false;
        QTest::newRow("an archive stays the main window's") << "x.dat" << false << false;
    }
    void theCommandLineOpensSpritesAndPortalTables()
    {
        QFETCH(QString, name);
        QFETCH(bool, sprite);
        QFETCH(bool, text);
        const Bytes bytes = name.endsWith(QStringLiteral(".tbl"), Qt::CaseInsensitive) ? PortalTable({{1, 2, 3}})
                                                                                       : Sprite({Red});
        const auto path = Write(name.toStdString(), bytes);
        WithErrorBox([&] { Main->LooseFiles()->OpenArgument({PathText(path), QStringLiteral("ignored")}); });
        QVERIFY(Fake->Errors.isEmpty());
        QCOMPARE(Viewer->isVisible(), sprite);
        QCOMPARE(Text->isVisible(), text);
        if (sprite) {
            QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [%1]").arg(name));
            QCOMPARE(Viewer->lbImages->model()->rowCount(), 2);
        }
        if (text) {
            QCOMPARE(Text->windowTitle(), name);
            QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("1,2,3\n"));
        }
    }

    void theCommandLineIgnoresWhatIsNotThere()
    {
        std::filesystem::create_directories(Dir->Path() / "folder.ypf");
        for (const QString& argument : {PathText(Dir->Path() / "missing.ypf"), PathText(Dir->Path() / "folder.ypf")}) {
            WithErrorBox([&] { Main->LooseFiles()->OpenArgument({argument}); });
            QVERIFY(!Viewer->isVisible());
        }
        WithErrorBox([&] { Main->LooseFiles()->OpenArgument({}); });
        QVERIFY(Fake->Errors.isEmpty());
    }

    void aDamagedSpriteIsReportedAndNotShown()
    {
        const auto path = Write("x.ypf", {0x10, 0x00});
        WithErrorBox([&] { Main->LooseFiles()->OpenArgument({PathText(path)}); });
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("未対応のファイルです.")});
        QVERIFY(!Viewer->isVisible());
        QVERIFY(!Viewer->FileWatch()->Watching());
    }

    void theFileMenuItemFollowsOpen()
    {
        const QList<QAction*> items = MenuItem(*Main, "miFile")->menu()->actions();
        const qsizetype open = items.indexOf(MenuItem(*Main, "miOpen"));
        QVERIFY(open >= 0);
        QCOMPARE(items.value(open + 1), MenuItem(*Main, "miOpenPreview"));
        QCOMPARE(MenuItem(*Main, "miOpenPreview")->text(), QStringLiteral("プレビュー用にファイルを開く(&P)..."));
        QVERIFY(MenuItem(*Main, "miOpenPreview")->shortcut().isEmpty());

        const auto path = Write("body.ypf", Sprite({Red}));
        Fake->NextOpen = PathText(path);
        MenuItem(*Main, "miOpenPreview")->trigger();
        QVERIFY(Fake->Errors.isEmpty());
        QVERIFY(Viewer->isVisible());
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [body.ypf]"));
        // The main window's archive is untouched, and the next dialog starts
        // where this one ended.
        QCOMPARE(Main->windowTitle(), QStringLiteral("Kelvandor"));
        Fake->NextOpen.clear();
        MenuItem(*Main, "miOpenPreview")->trigger();
        QCOMPARE(Fake->LastOpen.FileName, PathText(path));
    }

    void aFileOfNoKnownKindIsReported()
    {
        const auto path = Write("notes.txt", {1, 2, 3});
        Fake->NextOpen = PathText(path);
        MenuItem(*Main, "miOpenPreview")->trigger();
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY(Fake->Errors.first().contains(PathText(path)));
        QVERIFY(!Viewer->isVisible());
        QVERIFY(!Text->isVisible());
    }

    void dropsOnTheViewerOpenThere()
    {
        const auto sprite = Write("drop.ypf", Sprite({Blue}));
        QVERIFY(DropOn(Viewer, PathText(sprite)));
        QVERIFY(Fake->Errors.isEmpty());
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [drop.ypf]"));
        QCOMPARE(Viewer->FileWatch()->FileName(), PathText(sprite));

        // A portal table goes to its own window; anything else is reported.
        const auto table = Write("Portals.tbl", PortalTable({{7, 8, 9}}));
        QVERIFY(DropOn(Viewer, PathText(table)));
        QVERIFY(Text->isVisible());
        QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("7,8,9\n"));
        QVERIFY(DropOn(Viewer, PathText(Write("x.dat", {0}))));
        QCOMPARE(Fake->Errors.size(), 1);
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [drop.ypf]"));
    }

    void aSpriteDroppedOnTheMainWindowOpensAsAnArchive()
    {
        const auto sprite = Write("drop.ypf", Sprite({Blue}));
        QVERIFY(DropOn(Main.get(), PathText(sprite)));
        // Opened as an archive, whatever its name: the sprite is no archive.
        QTRY_COMPARE(Fake->Errors.size(), 1);
        QVERIFY(!Viewer->isVisible());
    }

    // --- Reloading the sprite viewer -----------------------------------------

    void aReplacedSpriteIsReloadedKeepingTheChosenImage()
    {
        const auto path = Write("x.ypf", Sprite({Red, Blue}));
        OpenSprite(path);
        ChooseImage(0, 1);
        QCOMPARE(PixelAtBase(*Viewer), Blue);

        ReplaceFile(path, Sprite({Green, Red}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Red, Within);
        QCOMPARE(Viewer->SelectedDefinition(), 0);
        QCOMPARE(Viewer->SelectedImageDef(), 1);
        QCOMPARE(Viewer->lbImageDefs->model()->rowCount(), 2);
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [x.ypf]"));

        // The watch on the file was set again after the rename: the next
        // replacement is seen too, and so is a rewrite in place.
        ReplaceFile(path, Sprite({Red, Green}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Green, Within);
        WriteFile(path, Sprite({Green, Blue}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Blue, Within);
        QVERIFY(Fake->Errors.isEmpty());
    }

    void aChoiceThatNoLongerExistsIsDropped()
    {
        const auto path = Write("x.ypf", Sprite({Red, Blue, Green}));
        OpenSprite(path);
        ChooseImage(0, 2);
        const TBasePoint base = Viewer->BasePoint();

        ReplaceFile(path, Sprite({Blue}));
        QTRY_COMPARE_WITH_TIMEOUT(Viewer->lbImageDefs->model()->rowCount(), 1, Within);
        QCOMPARE(Viewer->SelectedDefinition(), 0);
        QCOMPARE(Viewer->SelectedImageDef(), -1);
        QCOMPARE(Viewer->BasePoint(), base);

        // A chosen definition that is gone leaves the lists empty.
        Viewer->SelectDefinition(1);
        Viewer->lbImagesClick();
        YpfFile one;
        one.Definitions = {YpfDefinition{}};
        ReplaceFile(path, YpfBytes(one));
        QTRY_COMPARE_WITH_TIMEOUT(Viewer->lbImages->model()->rowCount(), 1, Within);
        QCOMPARE(Viewer->SelectedDefinition(), -1);
        QCOMPARE(Viewer->lbImageDefs->model()->rowCount(), 0);
        QVERIFY(Fake->Errors.isEmpty());
    }

    void aPlayingAnimationKeepsPlaying()
    {
        const auto path = Write("x.ypf", Sprite({Red, Blue}, 1));
        OpenSprite(path);
        Viewer->SelectDefinition(0);
        Viewer->lbImagesClick();
        QCOMPARE(Viewer->lbAnimationDefs->count(), 1);
        Viewer->SelectAnimationRow(0);
        Viewer->lbAnimationDefsClick();
        QVERIFY(Viewer->AnimationTimer->isActive());

        // Animation 1 is still there in the new file, now green and red.
        ReplaceFile(path, Sprite({Green, Red}, 1));
        QTRY_VERIFY_WITH_TIMEOUT(PixelAtBase(*Viewer) == Green || PixelAtBase(*Viewer) == Red, Within);
        QCOMPARE(Viewer->SelectedAnimationRow(), 0);
        QCOMPARE(Viewer->lbAnimationDefs->item(0)->text(), QStringLiteral("1"));
        QVERIFY(Viewer->AnimationTimer->isActive());

        // Where it has gone, nothing plays.
        ReplaceFile(path, Sprite({Green, Red}, 0));
        QTRY_COMPARE_WITH_TIMEOUT(Viewer->lbAnimationDefs->item(0)->text(), QStringLiteral("0"), Within);
        QCOMPARE(Viewer->SelectedAnimationRow(), -1);
        QVERIFY(!Viewer->AnimationTimer->isActive());
    }

    void aFailedReloadIsReportedOnceAndKeepsTheLastGoodContent()
    {
        const auto path = Write("x.ypf", Sprite({Red, Blue}));
        OpenSprite(path);
        ChooseImage(0, 1);

        // Two broken saves in a row: one box, the last good sprite stays
        // listed and drawn.
        ReplaceFile(path, {0x10, 0x00});
        QTRY_COMPARE_WITH_TIMEOUT(Fake->Errors.size(), 1, Within);
        QCOMPARE(Fake->Errors.first(), QStringLiteral("x.ypf: 未対応のファイルです."));
        ReplaceFile(path, {0x11, 0x00, 0x01});
        QTest::qWait(Settled);
        QCOMPARE(Fake->Errors.size(), 1);
        QCOMPARE(Viewer->lbImages->model()->rowCount(), 2);
        QCOMPARE(Viewer->SelectedImageDef(), 1);
        QCOMPARE(PixelAtBase(*Viewer), Blue);
        Viewer->SelectImageDef(0);
        Viewer->lbImageDefsClick();
        QCOMPARE(PixelAtBase(*Viewer), Red);

        // The next good save is picked up, and a later failure is a new run
        // with a box of its own.
        ReplaceFile(path, Sprite({Green}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Green, Within);
        ReplaceFile(path, {0x10, 0x00});
        QTRY_COMPARE_WITH_TIMEOUT(Fake->Errors.size(), 2, Within);
    }

    void failuresWhileTheBoxIsOpenAreCountedIntoIt()
    {
        const auto sprite = Write("x.ypf", Sprite({Red}));
        OpenSprite(sprite);
        ChooseImage(0, 0);
        const auto table = Write("Portals.tbl", PortalTable({{1, 2, 3}}));
        WithErrorBox([&] { Main->LooseFiles()->Open(PathText(table)); });
        QVERIFY(Fake->Errors.isEmpty());

        // While the first box is open the files go on changing: a good
        // save, broken ones of both files. None brings up a box of its own,
        // even after the good save ended the run of failures; each is
        // counted into the open box.
        bool inside = false;
        Fake->OnError = [&] {
            if (std::exchange(inside, true))
                return;
            ReplaceFile(sprite, Sprite({Green}));
            QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Green, Within);
            ReplaceFile(sprite, {0x12, 0x00});
            QTRY_COMPARE_WITH_TIMEOUT(Fake->ErrorNotes.size(), 1, Within);
            QVERIFY(Fake->ErrorNotes.last().contains(QStringLiteral(" 1 回")));
            QVERIFY(Fake->ErrorNotes.last().contains(QStringLiteral("x.ypf: 未対応のファイルです.")));
            ReplaceFile(table, {2, 0, 0, 0, 0, 0});
            QTRY_COMPARE_WITH_TIMEOUT(Fake->ErrorNotes.size(), 2, Within);
            QVERIFY(Fake->ErrorNotes.last().contains(QStringLiteral(" 2 回")));
            QVERIFY(Fake->ErrorNotes.last().contains(QStringLiteral("Portals.tbl: 未対応のファイルです.")));
        };
        ReplaceFile(sprite, {0x10, 0x00});
        QTRY_VERIFY_WITH_TIMEOUT(inside, Within);
        // The box holds the first failure's file and message.
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("x.ypf: 未対応のファイルです.")});
        QCOMPARE(Fake->ErrorNotes.size(), 2);
        QCOMPARE(Fake->OpenErrors, 0);

        // Once it is closed, the next run of failures has a box again, with
        // nothing counted into it yet.
        Fake->OnError = nullptr;
        ReplaceFile(sprite, Sprite({Blue}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Blue, Within);
        ReplaceFile(sprite, {0x10, 0x00});
        QTRY_COMPARE_WITH_TIMEOUT(Fake->Errors.size(), 2, Within);
        QCOMPARE(Fake->ErrorNotes.size(), 2);
    }

    void membersAndClosedWindowsAreNotWatched()
    {
        const auto path = Write("x.ypf", Sprite({Red}));
        OpenSprite(path);
        QVERIFY(Viewer->FileWatch()->Watching());

        // A member of an archive shown in its place ends the watch.
        TMemoryStream member(Sprite({Blue, Blue, Blue}));
        Viewer->ShowYPF(member, QStringLiteral("member.ypf"));
        QVERIFY(!Viewer->FileWatch()->Watching());
        ReplaceFile(path, Sprite({Green}));
        QTest::qWait(Settled);
        QCOMPARE(Viewer->windowTitle(), QStringLiteral("YPFビューア - [member.ypf]"));

        // Closing the viewer ends it too: nothing reloads or reports while
        // it is hidden.
        OpenSprite(path);
        Viewer->close();
        QVERIFY(!Viewer->FileWatch()->Watching());
        ReplaceFile(path, {0x10, 0x00});
        QTest::qWait(Settled);
        QVERIFY(Fake->Errors.isEmpty());
    }

    void aFileThatGoesAndComesBackIsWaitedFor()
    {
        const auto path = Write("x.ypf", Sprite({Red}));
        OpenSprite(path);
        ChooseImage(0, 0);
        std::filesystem::remove(path);
        QTest::qWait(Settled);
        QVERIFY(Fake->Errors.isEmpty());
        QCOMPARE(PixelAtBase(*Viewer), Red);
        ReplaceFile(path, Sprite({Blue}));
        QTRY_COMPARE_WITH_TIMEOUT(PixelAtBase(*Viewer), Blue, Within);
    }

    // --- Reloading the text window --------------------------------------------

    void aRewrittenPortalTableIsReloadedKeepingTheCursor()
    {
        const auto path = Write("Portals.tbl", PortalTable({{1, 2, 3}, {4, 5, 6}}));
        WithErrorBox([&] { Main->LooseFiles()->Open(PathText(path)); });
        QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("1,2,3\n4,5,6\n"));
        QTextCursor cursor = Text->txtPreview->textCursor();
        cursor.setPosition(8);
        Text->txtPreview->setTextCursor(cursor);

        ReplaceFile(path, PortalTable({{1, 2, 3}, {40, 50, 60}, {7, 8, 9}}));
        QTRY_COMPARE_WITH_TIMEOUT(Text->txtPreview->toPlainText(), QStringLiteral("1,2,3\n40,50,60\n7,8,9\n"), Within);
        QCOMPARE(Text->txtPreview->textCursor().position(), 8);

        ReplaceFile(path, {2, 0, 0, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(Fake->Errors.size(), 1, Within);
        QCOMPARE(Text->txtPreview->toPlainText(), QStringLiteral("1,2,3\n40,50,60\n7,8,9\n"));

        // A shorter table keeps the cursor inside the text.
        ReplaceFile(path, PortalTable({}));
        QTRY_VERIFY_WITH_TIMEOUT(Text->txtPreview->toPlainText().isEmpty(), Within);
        QCOMPARE(Text->txtPreview->textCursor().position(), 0);
        QCOMPARE(Fake->Errors.size(), 1);
    }
};

QTEST_MAIN(LooseFileTest)
#include "LooseFileTest.moc"
