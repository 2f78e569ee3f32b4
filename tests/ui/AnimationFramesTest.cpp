// The sprite viewer's animation arithmetic, without a window: which
// animation a number names and which frame is on screen.

#include "ui/AnimationFrames.h"

#include <QtTest>

#include <climits>

using namespace kelvandor;
using namespace kelvandor::ui;

// Each test here is a pair: QtTest calls the _data function to fill a table, then runs the
// function of the same name once per row, which fetches its columns by name. A new case is
// therefore just a new row.
class AnimationFramesTest : public QObject {
    Q_OBJECT

private slots:
    void findAnimation_data()
    {
        QTest::addColumn<int>("animations");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("found"); // index into AnimationDefs, -1: none
        QTest::newRow("first") << 3 << 0 << 0;
        QTest::newRow("last") << 3 << 2 << 2;
        QTest::newRow("one past the last") << 3 << 3 << -1;
        QTest::newRow("negative") << 3 << -1 << -1;
        QTest::newRow("lowest number") << 3 << INT_MIN << -1;
        QTest::newRow("highest number") << 3 << INT_MAX << -1;
        QTest::newRow("a definition without animations") << 0 << 0 << -1;
    }
    void findAnimation()
    {
        QFETCH(int, animations);
        QFETCH(int, number);
        QFETCH(int, found);
        TAsYpfDefinition definition;
        definition.AnimationDefs.resize(static_cast<size_t>(animations));
        // The comparison is of addresses, so the result must point into this definition's own
        // AnimationDefs; an equal copy would fail. The vector must not be resized after this
        // pointer is taken.
        const TAsYpfAnimationDef* expected = found < 0 ? nullptr : &definition.AnimationDefs[static_cast<size_t>(found)];
        QCOMPARE(FindAnimation(definition, number), expected);
    }

    void frameOnScreen_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("onScreen");
        QTest::newRow("after frame 0") << 1 << 3 << 0;
        QTest::newRow("after the middle frame") << 2 << 3 << 1;
        // The frame on screen is next - 1, counted round: 0 - 1 = -1, which is frame 2 of 3.
        QTest::newRow("next is frame 0: the last is shown") << 0 << 3 << 2;
        QTest::newRow("one frame") << 0 << 1 << 0;
        // 5 - 1 = 4, and 4 modulo 3 is 1.
        QTest::newRow("next beyond the end counts round") << 5 << 3 << 1;
        QTest::newRow("next at the end") << 3 << 3 << 2;
        // -1 - 1 = -2, one round up is 1. The % of C++ alone would give -2.
        QTest::newRow("negative next counts back") << -1 << 3 << 1;
        // One less than INT_MIN does not fit an int. Worked out in full it is -2147483649, a
        // multiple of 3, hence frame 0.
        QTest::newRow("lowest next does not overflow") << INT_MIN << 3 << 0;
        QTest::newRow("highest next") << INT_MAX << 2 << 0;
    }
    void frameOnScreen()
    {
        QFETCH(int, next);
        QFETCH(int, frames);
        QFETCH(int, onScreen);
        QCOMPARE(FrameOnScreen(next, frames), onScreen);
    }

    // Stepping back draws the frame before the one on screen: it becomes
    // the frame drawn next.
    void stepBack_data()
    {
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("drawnNext");
        QTest::newRow("from frame 1 to frame 0") << 2 << 3 << 0;
        QTest::newRow("from frame 0 to the last") << 1 << 3 << 2;
        QTest::newRow("from the last to the one before") << 0 << 3 << 1;
        QTest::newRow("one frame stays") << 0 << 1 << 0;
        // With next 1 frame 0 is on screen, and the frame before it is 1 again, so next keeps its
        // value.
        QTest::newRow("two frames alternate") << 1 << 2 << 1;
    }
    void stepBack()
    {
        QFETCH(int, next);
        QFETCH(int, frames);
        QFETCH(int, drawnNext);
        // FrameBefore takes the frame on screen, not next, so the two calls are chained: next 2 of
        // 3 shows frame 1, and the one before is 0.
        QCOMPARE(FrameBefore(FrameOnScreen(next, frames), frames), drawnNext);
    }
};

// The tests are plain arithmetic, so no application object is created.
QTEST_APPLESS_MAIN(AnimationFramesTest)
#include "AnimationFramesTest.moc"
