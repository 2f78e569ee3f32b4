// The sprite viewer driven through its handlers, reading the pixels of the
// picture it shows.

#include "FakeServices.h"
#include "PictureReaders.h"
#include "TestSupport.h"
#include "SpriteWriter.h"

#include "archive/Errors.h"
#include "formats/Rgb565Bitmap.h"
#include "ui/ErrorBoundary.h"
#include "ui/ypf.h"

#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::TFakeServices;

namespace {

// Rgb565 takes 5, 6 and 5 bits, so 31, 63 and 31 are the full channels. A full channel reads back
// as 255 in a grab or a saved PNG, and Red as 0xf800 in the status line.
constexpr uint16_t Red = Rgb565(31, 0, 0);
constexpr uint16_t Blue = Rgb565(0, 0, 31);
constexpr uint16_t Green = Rgb565(0, 63, 0);
// The two colours of the checkerboard, put through the same conversion as the picture's pixels so
// that they compare exactly.
const uint16_t Grey = Rgb565Bitmap::ToRgb565(0xBFBFBF);
const uint16_t White = Rgb565Bitmap::ToRgb565(0xFFFFFF);

SpritePicture Solid(int w, int h, uint16_t colour)
{
    // The tests compare pixels for equality, so the picture must cover the checkerboard without
    // blending: alpha 31 is the full value of the five-bit scale.
    SpritePicture p(w, h);
    std::fill(p.Alpha.begin(), p.Alpha.end(), 31);
    std::fill(p.Colour.begin(), p.Colour.end(), colour);
    return p;
}

// Definition 0: images 0 (red), 1 (blue), 2 (green), each 4x4 with its
// top-left at the base point; animations 0 (frames 1 then 2, 40 ms and
// 60 ms), 1 (no frames), 2 (one frame of image 0, 30 ms), 3 (image 1 for
// 0 ms), 4 (image 9, which does not exist). Definition 1: nothing.
Bytes ViewerSprite()
{
    ImageBlockBuilder block(false);
    YpfDefinition d;
    // A braced list is evaluated left to right, so the builder receives images 0, 1 and 2 in that
    // order. Image 2 must stay last in the block: the test of the status line's note cuts the
    // file's end to damage that image alone.
    d.ImageDefs = {block.RunLength(0, 0, Solid(4, 4, Red)), block.Raw(0, 0, Solid(4, 4, Blue)),
                   block.RunLength(0, 0, Solid(4, 4, Green))};
    // Animation 1 is left as resize makes it, without frames. It gets no row in the list, so from
    // there on row numbers and animation numbers differ.
    d.Animations.resize(5);
    d.Animations[0].Frames = {{1, 40}, {2, 60}};
    d.Animations[2].Frames = {{0, 30}};
    d.Animations[3].Frames = {{1, 0}};
    d.Animations[4].Frames = {{9, 50}};
    YpfFile f;
    f.Definitions = {d, YpfDefinition{}};
    // Taken after the last image has been added, since the definitions above refer to data in this
    // block.
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// Reads the composed picture, not the widget on screen, so zoom and crosshair do not show in it.
// The picture must have been drawn and contain the point: nothing is checked here, and each pixel
// is read as 16 bits.
uint16_t PixelAt(const Tfrmypf& form, int x, int y)
{
    const QImage& image = form.Image1->Picture();
    return reinterpret_cast<const uint16_t*>(image.constScanLine(y))[x];
}

// The row texts in order. Each is an animation's number, which shows which animations were left
// out.
QStringList AnimationRows(const Tfrmypf& form)
{
    QStringList rows;
    for (int i = 0; i < form.lbAnimationDefs->count(); ++i)
        rows << form.lbAnimationDefs->item(i)->text();
    return rows;
}

} // namespace

// Each test works on a form of its own. Most steps call the form's handlers directly or change a
// list's current row. Tests about clicks, keys and the pop-up menu send real events, for which the
// window must be on screen.
class SpriteViewerTest : public QObject {
    Q_OBJECT

private:
    // Stands in for the program's dialogs: NextSave is the file name the next save dialog gives
    // back, and LastSave keeps the options it was asked with.
    std::unique_ptr<TFakeServices> Fake;
    std::unique_ptr<Tfrmypf> Form;

    void Show(const Bytes& bytes, const QString& name = QStringLiteral("body.ypf"))
    {
        // The stream ends with this call, while images are drawn long after it, so the form has to
        // keep for itself what it needs from the file.
        TMemoryStream stream(bytes);
        Form->ShowYPF(stream, name);
    }
    // Choose a row as the user would, firing the list's handler.
    void ChooseDefinition(int row) { Form->lbImages->setCurrentIndex(Form->lbImages->model()->index(row, 0)); }
    // Setting the row that is already current is no change to Qt and emits nothing. To run a
    // handler again, a test clears the selection first or uses ClickRow.
    void ChooseImage(int row) { Form->lbImageDefs->setCurrentIndex(Form->lbImageDefs->model()->index(row, 0)); }
    // Takes the row, not the animation's number. With ViewerSprite, rows 0, 1, 2 and 3 are
    // animations 0, 2, 3 and 4.
    void ChooseAnimationRow(int row) { Form->lbAnimationDefs->setCurrentRow(row); }
    // A left click on a row of a list, as the user makes it.
    static void ClickRow(QAbstractItemView* list, int row)
    {
        // The rectangle is empty for a row that is not laid out or does not exist. A failed
        // QVERIFY returns from this helper alone: the test is marked failed, but its next lines
        // still run.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // For tests that send clicks and keys: focus and key handling depend on the window being
    // active, which the window system may grant only after a while.
    void ShowOnScreen()
    {
        Show(ViewerSprite());
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    }

private slots:
    void init()
    {
        // Qt Test calls init before each test function. The fake services come first, so they are
        // in place for whatever the form asks of them from its construction on.
        Fake = std::make_unique<TFakeServices>();
        Form = std::make_unique<Tfrmypf>();
    }
    void cleanup()
    {
        // The reverse of init: the form goes while the services it may still call exist.
        Form.reset();
        Fake.reset();
    }

    void startsHiddenWithTheDesignLayout()
    {
        QVERIFY(!Form->isVisible());
        QCOMPARE(Form->windowTitle(), QStringLiteral("YPFビューア"));
        QCOMPARE(Form->Image1->size(), QSize(448, 431));
        // The default base point fits half the width and three quarters of the height, rounded
        // down: 448 / 2 = 224 and 431 * 3 / 4 = 323. The resize test's numbers follow the same
        // rule.
        QCOMPARE(Form->BasePoint(), (TBasePoint{224, 323}));
        QVERIFY(Form->DefaultBasePos());
        QCOMPARE(Form->Label1->text(), QStringLiteral("Data:"));
        QCOMPARE(Form->Label2->text(), QStringLiteral("Images:"));
        QCOMPARE(Form->Label3->text(), QStringLiteral("Animations:"));
    }

    void showListsTheDefinitions()
    {
        Show(ViewerSprite());
        QVERIFY(Form->isVisible());
        QCOMPARE(Form->windowTitle(), QStringLiteral("YPFビューア - [body.ypf]"));
        // The empty definition 1 is listed too. Loading selects no definition, so the image and
        // animation lists stay empty until one is chosen.
        QCOMPARE(Form->lbImages->model()->rowCount(), 2);
        QCOMPARE(Form->lbImages->model()->index(1, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(Form->lbImageDefs->model()->rowCount(), 0);
        QCOMPARE(Form->lbAnimationDefs->count(), 0);

        ChooseDefinition(0);
        QCOMPARE(Form->lbImageDefs->model()->rowCount(), 3);
        QCOMPARE(Form->lbImageDefs->model()->index(2, 0).data().toString(), QStringLiteral("2"));
        // Animations without frames get no row.
        QCOMPARE(AnimationRows(*Form), (QStringList{"0", "2", "3", "4"}));
        // Image rows show no text while no definition is selected.
        Form->SelectDefinition(-1);
        QVERIFY(Form->lbImageDefs->model()->index(2, 0).data().toString().isEmpty());
    }

    void aStillImageIsDrawnAtTheBasePointOverTheCheckerboard()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(1);
        QCOMPARE(Form->Image1->Picture().size(), QSize(448, 431));
        // The squares are 8 pixels wide and counted from the picture's corner: (0, 0) is grey, one
        // square to the right is white, and one further down is grey again.
        QCOMPARE(PixelAt(*Form, 0, 0), Grey);
        QCOMPARE(PixelAt(*Form, 8, 0), White);
        QCOMPARE(PixelAt(*Form, 8, 8), Grey);
        // The 4x4 image covers x 224 to 227 and y 323 to 326. Both ends are checked, then the
        // pixels just outside at 228 and 223.
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        QCOMPARE(PixelAt(*Form, 227, 326), Blue);
        QVERIFY(PixelAt(*Form, 228, 326) != Blue);
        QVERIFY(PixelAt(*Form, 223, 323) != Blue);
    }

    void choosingOneListClearsTheOther()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0);
        ChooseAnimationRow(1); // animation 2
        QCOMPARE(Form->SelectedImageDef(), -1);
        QVERIFY(Form->AnimationTimer->isActive());
        ChooseImage(2);
        QCOMPARE(Form->SelectedAnimationRow(), -1);
        QVERIFY(!Form->AnimationTimer->isActive());
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
    }

    void dragMovesTheBasePointWithTheLeftButtonOnly()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0);
        // A press of the right button starts no drag, so the move after it changes neither the
        // base point nor the default mode.
        Form->Image1MouseDown(Qt::RightButton, 10, 10);
        Form->Image1MouseMove(50, 50);
        QCOMPARE(Form->BasePoint(), (TBasePoint{224, 323}));
        QVERIFY(Form->DefaultBasePos());

        Form->Image1MouseDown(Qt::LeftButton, 10, 10);
        // The base point moves by the pointer's distance from the press: (15 - 10, 7 - 10) is (5,
        // -3), which takes (224, 323) to (229, 320).
        Form->Image1MouseMove(15, 7);
        QCOMPARE(Form->BasePoint(), (TBasePoint{229, 320}));
        QVERIFY(!Form->DefaultBasePos());
        QCOMPARE(PixelAt(*Form, 229, 320), Red); // redrawn at once
        Form->Image1MouseUp(Qt::RightButton, 0, 0); // does not end the drag
        // A pointer outside the picture area still counts. From the press at (10, 10) it is now
        // (-100, +10) away, and 224 - 100 and 323 + 10 give (124, 333).
        Form->Image1MouseMove(-90, 20);
        QCOMPARE(Form->BasePoint(), (TBasePoint{124, 333}));
        Form->Image1MouseUp(Qt::LeftButton, 0, 0);
        Form->Image1MouseMove(0, 0);
        QCOMPARE(Form->BasePoint(), (TBasePoint{124, 333}));
    }

    void dragWithNothingSelectedEndsTheDefaultModeAndDrawsNothing()
    {
        Show(ViewerSprite());
        Form->Image1MouseDown(Qt::LeftButton, 0, 0);
        Form->Image1MouseMove(1, 1);
        QVERIFY(!Form->DefaultBasePos());
        // The base point may move before anything is chosen, but with no image to draw the picture
        // stays null, without even a checkerboard.
        QVERIFY(Form->Image1->Picture().isNull());
    }

    void resizeFollowsTheDefaultBasePointUntilADrag()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0);
        // The picture area takes up the whole growth of the window, 448 + 100 by 431 + 40. While
        // the default mode lasts, the base point is worked out anew (548 / 2 = 274, 471 * 3 / 4 =
        // 353) and the image redrawn there.
        Form->resize(Form->width() + 100, Form->height() + 40);
        QCOMPARE(Form->Image1->size(), QSize(548, 471));
        QCOMPARE(Form->BasePoint(), (TBasePoint{274, 353}));
        QCOMPARE(Form->Image1->Picture().size(), QSize(548, 471));
        QCOMPARE(PixelAt(*Form, 274, 353), Red);

        Form->Image1MouseDown(Qt::LeftButton, 0, 0);
        // Even a move of no distance during a drag ends the default mode. From here on a resize
        // neither moves the base point nor redraws.
        Form->Image1MouseMove(0, 0);
        Form->Image1MouseUp(Qt::LeftButton, 0, 0);
        Form->resize(Form->width() - 200, Form->height());
        QCOMPARE(Form->BasePoint(), (TBasePoint{274, 353}));
        QCOMPARE(Form->Image1->Picture().size(), QSize(548, 471)); // the old picture stays
    }

    void animationsPlayEachFrameForItsTime()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(0); // animation 0: image 1 for 40 ms, image 2 for 60 ms
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        QVERIFY(Form->AnimationTimer->isActive());
        QCOMPARE(Form->AnimationTimer->interval(), 40);
        // Calls the timer's handler by hand. No events are processed between these lines, so the
        // running timer cannot add a step of its own and the frames stay predictable.
        Form->AnimationTimerTimer();
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
        QCOMPARE(Form->AnimationTimer->interval(), 60);
        Form->AnimationTimerTimer(); // wraps to frame 0
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        QCOMPARE(Form->AnimationTimer->interval(), 40);
        // And the real timer drives it.
        QTRY_COMPARE(PixelAt(*Form, 224, 323), Green);
    }

    void aOneFrameAnimationReArms()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(1); // animation 2
        QCOMPARE(PixelAt(*Form, 224, 323), Red);
        // With one frame the next frame is the same one, yet the handler has to start the timer
        // again each time; three rounds show that it keeps doing so.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(Form->AnimationTimer->isActive());
            QCOMPARE(Form->AnimationTimer->interval(), 30);
            Form->AnimationTimerTimer();
        }
    }

    void aFrameOfTimeZeroIsDrawnAndStops()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(2); // animation 3
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        // A time of 0 means the frame stays: it is drawn, but no timer is started, which would
        // otherwise fire without pause.
        QVERIFY(!Form->AnimationTimer->isActive());
    }

    void aFrameWithAMissingImageShowsOnlyTheCheckerboard()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(3); // animation 4: image 9 of 3
        // The square's colour comes from the parity of its column and row: 224 / 8 = 28 and 323 /
        // 8 = 40, the sum 68 is even, so grey is expected. The frame still takes its time, as the
        // running timer shows.
        QCOMPARE(PixelAt(*Form, 224, 323), Rgb565Bitmap::ToRgb565(((224 / 8 + 323 / 8) % 2) ? 0xFFFFFF : 0xBFBFBF));
        QVERIFY(Form->AnimationTimer->isActive());
    }

    void showAndCloseStopTheAnimation()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(0);
        QVERIFY(Form->AnimationTimer->isActive());
        Form->close();
        QVERIFY(!Form->isVisible());
        QVERIFY(!Form->AnimationTimer->isActive());
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(0);
        // The second way to stop: a file shown over a playing animation, without closing the
        // window first.
        Show(ViewerSprite());
        QVERIFY(!Form->AnimationTimer->isActive());
    }

    void aSecondFileKeepsTheDraggedBasePointAndTheOldPicture()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0);
        Form->Image1MouseDown(Qt::LeftButton, 0, 0);
        Form->Image1MouseMove(-4, -3);
        Form->Image1MouseUp(Qt::LeftButton, 0, 0);
        const QImage before = Form->Image1->Picture();
        Show(ViewerSprite(), QStringLiteral("other.ypf"));
        QCOMPARE(Form->BasePoint(), (TBasePoint{220, 320}));
        // Loading does not draw. The picture of the first file stays until something of the new
        // file is chosen, although the lists are already emptied.
        QCOMPARE(Form->Image1->Picture(), before);
        QCOMPARE(Form->lbImageDefs->model()->rowCount(), 0);
        QCOMPARE(Form->lbAnimationDefs->count(), 0);
        QCOMPARE(Form->windowTitle(), QStringLiteral("YPFビューア - [other.ypf]"));
    }

    void aRejectedOrDamagedFileLeavesThePreviousOneViewable()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        Bytes wrongVersion = ViewerSprite();
        wrongVersion[0] = 16;
        Bytes cut = ViewerSprite();
        // So short a file makes the load throw, unlike the one two bytes short in the status line
        // test, which loads and is only noted.
        cut.resize(40);
        for (const Bytes& bad : {wrongVersion, cut}) {
            TMemoryStream stream(bad);
            QVERIFY_THROWS_EXCEPTION(Exception, Form->ShowYPF(stream, QStringLiteral("bad.ypf")));
            QCOMPARE(Form->windowTitle(), QStringLiteral("YPFビューア - [body.ypf]"));
            QCOMPARE(Form->lbImages->model()->rowCount(), 2);
            QCOMPARE(Form->Ypf().Count(), 2);
            // These rows depend on a selected definition, so they show that the failed load kept
            // the selection as well as the file.
            QCOMPARE(AnimationRows(*Form), (QStringList{"0", "2", "3", "4"}));
            ChooseImage(0);
            QCOMPARE(PixelAt(*Form, 224, 323), Red);
            // Clears the selection so that choosing image 0 in the second round is a change again
            // and runs the handler.
            Form->SelectImageDef(-1);
        }
    }

    void zoomMagnifiesAroundTheBasePointAndLeavesThePicture()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(1); // blue, 4x4 from the base point (224, 323)
        const QImage picture = Form->Image1->Picture();
        // Grabs the widget as it is painted, with zoom applied, where PixelAt would give the
        // unzoomed picture.
        const auto shown = [&](int x, int y) { return Form->Image1->grab().toImage().pixelColor(x, y); };
        const QColor blue(0, 0, 255);
        QVERIFY(shown(227, 326) == blue);
        QVERIFY(shown(231, 330) != blue);
        Form->SetZoom(2);
        QCOMPARE(Form->Zoom(), 2);
        QCOMPARE(Form->Image1->Picture(), picture); // the composed picture is the 1x one
        QVERIFY(shown(224, 323) == blue);
        // At 2x each picture pixel covers two on screen, counted from the base point: the four
        // columns from 224 reach 224 + 8 - 1 = 231, and 232 is the first outside.
        QVERIFY(shown(231, 330) == blue);
        QVERIFY(shown(232, 330) != blue);
        QVERIFY(shown(223, 323) != blue);
        QCOMPARE(Form->Image1->PicturePoint(QPoint(231, 330)), QPoint(227, 326));
        // The distance from the base point is divided by the zoom and rounded down, also when
        // negative: -1 / 2 gives -1, so 223 stays 223; -2 gives 223 too, and -3 gives 222.
        // Rounding towards zero would map 223 onto 224 and make the base point's column too wide.
        QCOMPARE(Form->Image1->PicturePoint(QPoint(223, 322)), QPoint(223, 322));
        QCOMPARE(Form->Image1->PicturePoint(QPoint(222, 321)), QPoint(223, 322));
        QCOMPARE(Form->Image1->PicturePoint(QPoint(221, 320)), QPoint(222, 321));
        // Zooms out of range are brought to the nearest limit, not refused: 20 becomes MaxZoom and
        // 0 becomes 1.
        Form->SetZoom(20);
        QCOMPARE(Form->Zoom(), Tfrmypf::MaxZoom);
        Form->SetZoom(0);
        QCOMPARE(Form->Zoom(), 1);
    }

    void theStatusLineShowsThePointerAndItsPixel()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0); // red from the base point
        // The readout counts from the base point: (225, 324) less (224, 323) is (1, 1), inside the
        // red image.
        QTest::mouseMove(Form->Image1, QPoint(225, 324));
        const QString text = Form->findChild<QStatusBar*>()->findChild<QLabel*>()->text();
        QVERIFY2(text.contains(QStringLiteral("(1, 1)")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("RGB565 0xf800")), qPrintable(text));
    }

    void theStatusLineSaysWhenTheShownImagesDataLiesOutsideTheFile()
    {
        // Cut short by one colour value: image 2, the last in the block,
        // loses its last pixel's colour; images 0 and 1 are whole.
        Bytes cut = ViewerSprite();
        // A colour value takes two bytes, and image 2's colours end both the block and the file.
        cut.resize(cut.size() - 2);
        Show(cut);
        const QLabel* status = Form->findChild<QStatusBar*>()->findChild<QLabel*>();
        const QString note = QStringLiteral("画像のデータの一部がファイルの外にあります");
        ChooseDefinition(0);
        ChooseImage(0);
        QVERIFY2(!status->text().contains(note), qPrintable(status->text()));
        ChooseImage(2);
        QVERIFY2(status->text().contains(note), qPrintable(status->text()));
        // The image is still drawn from the data that is there; its first pixel lies before the
        // cut.
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
        // A zoom keeps the note; so does the pointer's readout.
        Form->SetZoom(2);
        QVERIFY2(status->text().startsWith(QStringLiteral("2x")) && status->text().contains(note), qPrintable(status->text()));
        QTest::mouseMove(Form->Image1, QPoint(225, 324));
        QVERIFY2(status->text().contains(note), qPrintable(status->text()));
        Form->SetZoom(1);
        // An animation's frame from the whole image clears it.
        ChooseAnimationRow(2); // image 0
        QTRY_VERIFY2(!status->text().contains(note), qPrintable(status->text()));
        ChooseImage(2);
        QVERIFY(status->text().contains(note));
        // So does a whole file.
        Show(ViewerSprite());
        // The note goes with the load itself, before any image of the whole file is chosen.
        QVERIFY2(!status->text().contains(note), qPrintable(status->text()));
        ChooseDefinition(0);
        ChooseImage(2);
        QVERIFY2(!status->text().contains(note), qPrintable(status->text()));
    }

    void animationsPauseAndStepFrameByFrame()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseAnimationRow(0); // blue 40 ms, green 60 ms
        Form->PlayPause();
        QVERIFY(!Form->AnimationTimer->isActive());
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        Form->StepFrame(1);
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
        QVERIFY(!Form->AnimationTimer->isActive());
        // Steps wrap at both ends: forward from frame 1 to frame 0, then back from frame 0 to
        // frame 1. Stepping does not start the timer.
        Form->StepFrame(1);
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        Form->StepFrame(-1);
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
        Form->PlayPause();
        // Playing on from frame 1 shows frame 0 with its 40 ms. With two frames, the first frame
        // and the next one are the same here.
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        QVERIFY(Form->AnimationTimer->isActive());
        QCOMPARE(Form->AnimationTimer->interval(), 40);
        ChooseImage(0);
        Form->StepFrame(1); // no animation chosen: nothing happens
        QCOMPARE(PixelAt(*Form, 224, 323), Red);
    }

    void theCrosshairFollowsTheBasePointOverThePicture()
    {
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(0);
        Form->ToggleCrosshair();
        QVERIFY(Form->Image1->Crosshair());
        const QImage shown = Form->Image1->grab().toImage();
        // Both points lie far from the 4x4 image but on the lines through the base point, one on
        // its row 323 and one on its column 224.
        QCOMPARE(shown.pixelColor(3, 323), QColor(255, 0, 255));
        QCOMPARE(shown.pixelColor(224, 5), QColor(255, 0, 255));
        QCOMPARE(PixelAt(*Form, 3, 323), Rgb565Bitmap::ToRgb565(0xBFBFBF)); // not in the picture itself
        Form->ToggleCrosshair();
        QVERIFY(!Form->Image1->Crosshair());
    }

    void clickingTheSelectedRowRunsItsHandlerAgain()
    {
        ShowOnScreen();
        // Choosing a definition resets the image list's model, so the count of resets tells how
        // often that handler has run.
        QSignalSpy imageListResets(Form->lbImageDefs->model(), &QAbstractItemModel::modelReset);
        ClickRow(Form->lbImages, 0);
        // A click that selects is both a change of row and a click on it; the handler must answer
        // just one of the two.
        QCOMPARE(imageListResets.count(), 1); // a click that selects runs the handler once, not twice

        // The playing animation starts again at its first frame.
        ClickRow(Form->lbAnimationDefs, 0); // animation 0: blue 40 ms, green 60 ms
        Form->AnimationTimerTimer();
        QCOMPARE(PixelAt(*Form, 224, 323), Green);
        ClickRow(Form->lbAnimationDefs, 0);
        QCOMPARE(PixelAt(*Form, 224, 323), Blue);
        QCOMPARE(Form->AnimationTimer->interval(), 40);

        // An animation stopped on a frame of time 0 can be started again, here
        // at a base point dragged since.
        ClickRow(Form->lbAnimationDefs, 2); // animation 3: blue for 0 ms
        QVERIFY(!Form->AnimationTimer->isActive());
        Form->Image1MouseDown(Qt::LeftButton, 0, 0);
        Form->Image1MouseMove(-20, -30);
        Form->Image1MouseUp(Qt::LeftButton, 0, 0);
        // The base point is now (224 - 20, 323 - 30) = (204, 293), but the drag did not redraw the
        // stopped animation. The click that follows therefore has something to prove.
        QVERIFY(PixelAt(*Form, 204, 293) != Blue);
        ClickRow(Form->lbAnimationDefs, 2);
        QCOMPARE(PixelAt(*Form, 204, 293), Blue);

        // The definition again: the animation stops and the lists are made anew.
        ClickRow(Form->lbAnimationDefs, 0);
        QVERIFY(Form->AnimationTimer->isActive());
        ClickRow(Form->lbImages, 0);
        QVERIFY(!Form->AnimationTimer->isActive());
        // Two runs in all: the clicks on animations in between did not touch the image list.
        QCOMPARE(imageListResets.count(), 2);
        QCOMPARE(Form->SelectedAnimationRow(), -1);
        QCOMPARE(AnimationRows(*Form), (QStringList{"0", "2", "3", "4"}));

        // The image again: drawn anew for a picture area resized since.
        ClickRow(Form->lbImageDefs, 0);
        Form->resize(Form->width() + 60, Form->height() + 20);
        QCOMPARE(Form->Image1->Picture().size(), QSize(448, 431)); // a dragged base point: no redraw
        ClickRow(Form->lbImageDefs, 0);
        // Clicking the selected image draws it at the size the area has now, still at the dragged
        // base point.
        QCOMPARE(Form->Image1->Picture().size(), Form->Image1->size());
        QCOMPARE(PixelAt(*Form, 204, 293), Red);
    }

    void theFirstArrowKeyInAListWithNothingSelectedSelectsTheFirstRow()
    {
        ShowOnScreen();
        Form->lbImages->setFocus();
        // Focus may arrive some time after setFocus, so the test waits for it before sending keys.
        QTRY_VERIFY(Form->lbImages->hasFocus());
        QTest::keyClick(Form->lbImages, Qt::Key_Down);
        QCOMPARE(Form->SelectedDefinition(), 0);
        QCOMPARE(Form->lbImageDefs->model()->rowCount(), 3); // its handler ran
        QTest::keyClick(Form->lbImages, Qt::Key_Down);
        QCOMPARE(Form->SelectedDefinition(), 1);
        QTest::keyClick(Form->lbImages, Qt::Key_Up);
        QCOMPARE(Form->SelectedDefinition(), 0);

        Form->lbAnimationDefs->setFocus();
        QTRY_VERIFY(Form->lbAnimationDefs->hasFocus());
        // Up with nothing selected also takes the first row, not the last.
        QTest::keyClick(Form->lbAnimationDefs, Qt::Key_Up);
        QCOMPARE(Form->SelectedAnimationRow(), 0);
        QCOMPARE(PixelAt(*Form, 224, 323), Blue); // animation 0 plays
        QVERIFY(Form->AnimationTimer->isActive());
    }

    void thePopUpMenuWaitsUntilNoDragIsUnderWay()
    {
        ShowOnScreen();
        ChooseDefinition(0);
        ChooseImage(0);
        bool menuShown = false;
        // Run from a zero timer set before the request: a menu runs its own event loop and blocks
        // the caller, so the timer has to fire inside that loop to close it. If no menu is open it
        // does nothing.
        const auto closeMenu = [&] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                menuShown = true;
                menu->close();
            }
        };
        const auto requestMenu = [&] {
            // The event carries the position both in the widget and on the screen. sendEvent
            // delivers it at once, so the form has handled it when the call returns.
            QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(12, 12), Form->Image1->mapToGlobal(QPoint(12, 12)));
            QApplication::sendEvent(Form->Image1, &request);
        };

        QTest::mousePress(Form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTimer::singleShot(0, Form.get(), closeMenu);
        requestMenu(); // the right button during the drag
        QVERIFY(!menuShown);
        QTest::mouseRelease(Form->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // Uses up the first timer, so that the one set below is the one that meets the menu.
        QCoreApplication::processEvents();
        const TBasePoint base = Form->BasePoint();
        Form->Image1MouseMove(100, 100); // the release ended the drag
        QCOMPARE(Form->BasePoint(), base);

        QTimer::singleShot(0, Form.get(), closeMenu);
        requestMenu();
        QVERIFY(menuShown);
    }

    void theShownFrameSavesAsPngAndTheAnimationAsWebpOrGif()
    {
        kelvandor::testing::TempDir dir;
        Show(ViewerSprite());
        ChooseDefinition(0);
        ChooseImage(1); // blue, raw 4x4
        Fake->NextSave = QString::fromStdString((dir / "still.png").string());
        Form->SaveShownImage();
        // The proposed name is built from the definition's and the image's number.
        QCOMPARE(Fake->LastSave.FileName, QStringLiteral("def0_img1.png"));
        const auto png = kelvandor::testing::ReadPngRgba(ReadFile(dir / "still.png"));
        QVERIFY(png.Ok);
        QCOMPARE(png.Width, 4u);
        QCOMPARE(png.Height, 4u);
        // Four bytes a pixel, red, green, blue and alpha. The file holds the image alone, 4x4 and
        // opaque, without the checkerboard.
        for (size_t i = 0; i < png.Pixels.size(); i += 4)
            QCOMPARE((std::array<uint8_t, 4>{png.Pixels[i], png.Pixels[i + 1], png.Pixels[i + 2], png.Pixels[i + 3]}),
                     (std::array<uint8_t, 4>{0, 0, 255, 255}));

        ChooseAnimationRow(0); // blue 40 ms, then green 60 ms
        QCOMPARE(Form->ShownImageDef(), 1);
        Form->AnimationTimerTimer();
        // The shown image follows the playing frame: animation 0 goes from image 1 to image 2.
        QCOMPARE(Form->ShownImageDef(), 2);
        Fake->NextSave = QString::fromStdString((dir / "anim.webp").string());
        Form->SaveAnimation();
        QCOMPARE(Fake->LastSave.FileName, QStringLiteral("def0_anim0.webp"));
        const auto webp = kelvandor::testing::ReadWebpAnimation(ReadFile(dir / "anim.webp"));
        QVERIFY(webp.Ok);
        // The whole animation is saved, though the viewer is at its second frame. The end times
        // add up: 40, then 40 + 60 = 100 ms.
        QCOMPARE(webp.Frames.size(), size_t{2});
        QCOMPARE(webp.EndTimes, (std::vector<int>{40, 100}));
        // WebP first, as before; GIF offered beside it.
        QCOMPARE(Fake->LastSave.Filters,
                 (QStringList{QStringLiteral("WebP アニメーション (*.webp)"), QStringLiteral("GIF アニメーション (*.gif)")}));

        // A name ending .gif (the GIF type chosen) saves a GIF.
        Fake->NextSave = QString::fromStdString((dir / "anim.GIF").string());
        Form->SaveAnimation();
        const auto gif = kelvandor::testing::ReadGifAnimation(ReadFile(dir / "anim.GIF"));
        QVERIFY(gif.Ok);
        QCOMPARE(gif.Frames.size(), size_t{2});
        // GIF delays are in hundredths of a second, so 40 ms is 4 and 60 ms is 6.
        QCOMPARE(gif.Frames[0].Delay, 4);
        QCOMPARE(gif.Frames[1].Delay, 6);

        Fake->NextSave.clear(); // cancelled: nothing written
        Form->SaveAnimation();
        // The three are still.png, anim.webp and anim.GIF, so the cancelled save added no file.
        QCOMPARE(kelvandor::testing::FilesUnder(dir.Path()).size(), size_t{3});
    }
};

// Widgets need a QApplication, which this macro makes before it runs the tests.
QTEST_MAIN(SpriteViewerTest)
#include "SpriteViewerTest.moc"
