// The viewer ends on SIGTERM, SIGINT and SIGHUP whatever box is open: the
// program itself is started on files that fail to load (their error boxes
// open before its event loop runs), then signalled.

#include "TestSupport.h"
#include "Writers.h"

#include "archive/asdat.h"
#include "formats/astbl.h"
#include "formats/asypf.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <functional>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

// Far longer than the program needs to end; a program that ignores the
// signal never ends, and the test ends it.
constexpr int EndsWithinMs = 30000;

// Whether a process catches a signal (its handler is installed), from
// the mask the system publishes for it.
bool Catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

bool LoadFails(const std::function<void()>& load)
{
    try {
        load();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

} // namespace

class QuitSignalTest : public QObject {
    Q_OBJECT

private slots:
    void aSignalEndsTheViewerWhateverBoxIsOpen_data()
    {
        QTest::addColumn<QString>("file"); // empty: none
        QTest::addColumn<int>("signal");
        const std::pair<const char*, int> signals_[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
        for (const auto& [name, signal] : signals_) {
            QTest::addRow("damaged archive, %s", name) << "x.dat" << signal;
            QTest::addRow("damaged sprite file, %s", name) << "x.ypf" << signal;
            QTest::addRow("damaged portal table, %s", name) << "Portals.tbl" << signal;
            QTest::addRow("no box, %s", name) << "" << signal;
        }
    }
    void aSignalEndsTheViewerWhateverBoxIsOpen()
    {
        QFETCH(QString, file);
        QFETCH(int, signal);
        const TempDir dir;
        QStringList arguments;
        if (!file.isEmpty()) {
            const std::filesystem::path path = dir / file.toStdString();
            if (file == QStringLiteral("x.dat")) {
                // An archive cut short inside its index.
                Bytes archive = DatFromMembers({{Ascii("a.ypf"), {1, 2, 3}}, {Ascii("b.ypf"), {4}}});
                archive.resize(10);
                WriteFile(path, archive);
                QVERIFY(LoadFails([&] { TAsDat().LoadFromFile(path); }));
            } else if (file == QStringLiteral("x.ypf")) {
                WriteFile(path, {0x10, 0x00}); // a version the format does not have
                QVERIFY(LoadFails([&] { TAsYpf().LoadFromFile(path); }));
            } else {
                WriteFile(path, {2, 0, 0, 0, 0, 0}); // likewise
                QVERIFY(LoadFails([&] { TAsTbl().LoadFromFile(path); }));
            }
            arguments << QString::fromStdString(path.string());
        }

        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        viewer.setProcessEnvironment(environment);
        viewer.setStandardOutputFile(QProcess::nullDevice());
        viewer.setStandardErrorFile(QProcess::nullDevice());
        viewer.start(QStringLiteral(KELVANDOR_VIEWER), arguments);
        QVERIFY(viewer.waitForStarted());
        // The signal is sent once the viewer has its handler, so that it is
        // the viewer's own handling that is tested, not the default ending.
        const QDeadlineTimer handlerDeadline(EndsWithinMs);
        while (!Catches(viewer.processId(), signal) && !handlerDeadline.hasExpired() &&
               viewer.state() == QProcess::Running)
            QTest::qSleep(20);
        QVERIFY(Catches(viewer.processId(), signal));
        ::kill(static_cast<pid_t>(viewer.processId()), signal);

        const bool ended = viewer.waitForFinished(EndsWithinMs);
        if (!ended) {
            viewer.kill();
            viewer.waitForFinished();
        }
        QVERIFY2(ended, "the viewer ran on after the signal");
        QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.exitCode(), 128 + signal);
    }
};

QTEST_GUILESS_MAIN(QuitSignalTest)
#include "QuitSignalTest.moc"
