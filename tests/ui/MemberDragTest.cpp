// Dragging members out of the list: the data a drag carries, the files it
// names and the folder they are written to.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/MemberDrag.h"

#include <QFileInfo>
#include <QMimeData>
#include <QHeaderView>
#include <QtTest>

#include <fstream>
#include <iterator>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::TFakeServices;

namespace {

// Reads in binary, so line breaks and other control bytes come back unchanged. A file that cannot
// be opened gives an empty result, which then differs from the non-empty bodies compared here, so
// a missing file fails the test as wrong bytes do.
Bytes ReadAll(const QString& path)
{
    // The path is built from UTF-16, so a name such as 슬라임.ypf does not depend on the narrow code
    // page.
    std::ifstream in(std::filesystem::path(path.toStdU16String()), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each byte is 7 more than the one before, modulo 256: Filled(5, 2) gives 2, 9, 16, 23, 30.
// Different seeds differ from the first byte on, so swapped members are noticed.
Bytes Filled(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

} // namespace

// A test writes an archive with Open, takes the mime data for some view rows with DragOf, asks it
// for URLs and reads the files they name. The mime data's lifetime stands for the drag: reports
// are expected only after it has been destroyed. Dir and Fake come from the base class.
class MemberDragTest : public kelvandor::testing::TWidgetTest {
    Q_OBJECT

private:
    // Held by pointer so that each test gets a new window and a test can destroy it early, as
    // theFolderGoesWithTheProgram does.
    std::unique_ptr<TfrmDD> Main;

    // Members keep the order of the vector, so while no sort or filter is set, view row n is
    // member n.
    void Open(const std::vector<DatMember>& members)
    {
        WriteFile(Dir->Path() / "data.dat", DatFromMembers(members));
        Main->OpenDat(QString::fromStdU16String((Dir->Path() / "data.dat").u16string()));
    }
    // What the list view hands a drag of these view rows: every column of
    // each, as the view passes them.
    std::unique_ptr<QMimeData> DragOf(const QList<int>& rows)
    {
        // One row arrives as ColumnCount indexes, so the model has to reduce them to one file per
        // member.
        QModelIndexList indexes;
        for (const int row : rows)
            for (int column = 0; column < TFileListModel::ColumnCount; ++column)
                indexes << Main->Model()->index(row, column);
        // mimeData hands over ownership. The result is null when none of the rows can give a file,
        // so callers that may meet this check it first.
        return std::unique_ptr<QMimeData>(Main->Model()->mimeData(indexes));
    }
    // Empty until the first files are written. It reads through Main, so it must not be called
    // after Main.reset().
    QString DragFolder() const { return Main->MemberDrag()->Folder().Path(); }

private slots:
    void init()
    {
        StartTest();
        Main = std::make_unique<TfrmDD>(QStringList{});
    }
    void cleanup()
    {
        // The window goes before EndTest, the reverse of init, so its whole life lies between
        // StartTest and EndTest.
        Main.reset();
        EndTest();
    }

    void rowsDragOutAsCopies()
    {
        Open({{Ascii("a.ypf"), {1}}});
        QVERIFY(Main->lvFileList->dragEnabled());
        QCOMPARE(Main->lvFileList->dragDropMode(), QAbstractItemView::DragOnly);
        QVERIFY(Main->Model()->flags(Main->Model()->index(0, 0)) & Qt::ItemIsDragEnabled);
        // Copy is the only action offered, so a drop target cannot ask for a move, which would
        // imply removing the member from the archive.
        QCOMPARE(Main->Model()->supportedDragActions(), Qt::CopyAction);
        QCOMPARE(Main->Model()->mimeTypes(), QStringList{QStringLiteral("text/uri-list")});
    }

    void theDropGetsFilesWithTheMembersBytes()
    {
        // All four sizes and seeds differ, so no member can pass for another, above all the two
        // that are both named body.ypf.
        const Bytes body = Filled(70000, 1), other = Filled(5, 2), table = Filled(12, 3), slime = Filled(9, 4);
        Open({{Ascii("chr\\body.ypf"), body},
              {Ascii("x"), {9}},
              {Ascii("body.ypf"), other},
              {Ascii("map\\Portals.tbl"), table},
              {Encode(u"effect\\슬라임.ypf"), slime}});
        // The rows are out of order, name row 0 twice and leave out row 1: five rows, but only the
        // four members 0, 2, 3 and 4.
        const auto data = DragOf({4, 0, 2, 3, 0});
        QVERIFY(data != nullptr);
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/uri-list")});
        QVERIFY(data->hasUrls());
        // Nothing is written until the target asks for the files.
        QVERIFY(DragFolder().isEmpty());

        const QList<QUrl> urls = data->urls();
        QCOMPARE(urls.size(), 4);
        QStringList names;
        QStringList paths;
        for (const QUrl& url : urls) {
            QVERIFY(url.isLocalFile());
            paths << url.toLocalFile();
            names << QFileInfo(url.toLocalFile()).fileName();
            // The slash is part of the prefix, so a neighbouring folder whose name merely begins
            // the same way does not pass.
            QVERIFY2(url.toLocalFile().startsWith(DragFolder() + QLatin1Char('/')), qPrintable(url.toLocalFile()));
        }
        // Archive order, one file per member, named by its file-name part.
        QCOMPARE(names, (QStringList{"body.ypf", "body.ypf", "Portals.tbl", "슬라임.ypf"}));
        QVERIFY(ReadAll(paths[0]) == body);
        QVERIFY(ReadAll(paths[1]) == other);
        QVERIFY(ReadAll(paths[2]) == table);
        QVERIFY(ReadAll(paths[3]) == slime);
        // The two body.ypf are kept apart.
        QVERIFY(QFileInfo(paths[0]).absolutePath() != QFileInfo(paths[1]).absolutePath());
        // The same list as bytes, the way another program receives it.
        const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
        // Every URL ends with a line break, so splitting four of them gives five pieces, the last
        // one empty. The trimming below removes the carriage return left on each line.
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QUrl::fromEncoded(lines[i].trimmed()), urls[i]);
        // Only this user can look into the folder.
        QCOMPARE(QFileInfo(DragFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
        QVERIFY(Fake->Errors.isEmpty());
    }

    void eachDragHasItsOwnFiles()
    {
        Open({{Ascii("a.ypf"), {1, 2}}, {Ascii("b.ypf"), {3}}});
        const auto first = DragOf({0});
        const QString firstPath = first->urls().value(0).toLocalFile();
        // Row 0 is dragged again while the first mime data is still alive, so the same member
        // needs a second file under another path.
        const auto second = DragOf({0, 1});
        const QList<QUrl> urls = second->urls();
        QCOMPARE(urls.size(), 2);
        QVERIFY(urls[0].toLocalFile() != firstPath);
        // The first drag's file stays for a program still copying it.
        QVERIFY(ReadAll(firstPath) == (Bytes{1, 2}));
        QVERIFY(ReadAll(urls[0].toLocalFile()) == (Bytes{1, 2}));
        // Asking again gives the same files, written once.
        QCOMPARE(second->urls(), urls);
    }

    // The filter drops member 2 and the sort puts a.ypf, member 1, ahead of c.ypf, member 0.
    // Taking the view row for the member number would give c.ypf with the byte 3.
    void rowsOfASortedOrFilteredListGiveTheirOwnMembers()
    {
        Open({{Ascii("c.ypf"), {3}}, {Ascii("a.ypf"), {1}}, {Ascii("b.tbl"), {2}}});
        Main->ApplyFilter(QStringLiteral("*.ypf"));
        Main->Model()->sort(TFileListModel::ColFileName);
        // Row 0 now shows a.ypf, row 1 c.ypf.
        const QList<QUrl> urls = DragOf({0})->urls();
        QCOMPARE(urls.size(), 1);
        QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("a.ypf"));
        QVERIFY(ReadAll(urls[0].toLocalFile()) == Bytes{1});
    }

    void namesThatGiveNoFileAreLeftOutAndReported()
    {
        // The file-name part of the first name is empty, and that of the second is "..", which
        // would point at the parent folder. Only ok.ypf can become a file.
        Open({{Ascii("dir\\"), {1}}, {Ascii("a\\.."), {2}}, {Ascii("ok.ypf"), {3}}});
        {
            // The inner scope is the drag: data is destroyed at its closing brace, and only then
            // may the warning appear.
            const auto data = DragOf({0, 1, 2});
            QVERIFY(data != nullptr);
            const QList<QUrl> urls = data->urls();
            QCOMPARE(urls.size(), 1);
            QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("ok.ypf"));
            // Nothing is shown while the drag runs.
            QCoreApplication::processEvents();
            QVERIFY(Fake->Warnings.isEmpty());
        }
        // The report comes through the event loop, so the check has to wait for it. Both refused
        // names share one warning.
        QTRY_COMPARE(Fake->Warnings.size(), 1);
        QVERIFY(Fake->Warnings[0].contains(QStringLiteral("dir\\ (名前が空です)")));
        QVERIFY(Fake->Warnings[0].contains(QStringLiteral("a\\.. (フォルダーの外を指す名前です)")));

        // With nothing left, no drag starts; the report comes all the same.
        QVERIFY(DragOf({0}) == nullptr);
        QTRY_COMPARE(Fake->Warnings.size(), 2);
        QVERIFY(Fake->Errors.isEmpty());
    }

    void aFailedWriteGivesNoFilesAndIsReportedAfterTheDrag()
    {
        Open({{Ascii("a.ypf"), {1}}, {Ascii("b.ypf"), {2}}});
        {
            const auto data = DragOf({0, 1});
            // The archive disappears after the drag has begun but before the files are asked for.
            // The members are read only in urls(), so that is where the failure occurs.
            std::filesystem::remove(Dir->Path() / "data.dat");
            QVERIFY(data->urls().isEmpty());
            // The second request must come back empty too, without a second error: the count after
            // the drag is 1.
            QVERIFY(data->urls().isEmpty());
            QCoreApplication::processEvents();
            QVERIFY(Fake->Errors.isEmpty());
        }
        QTRY_COMPARE(Fake->Errors.size(), 1);
        QVERIFY(Fake->Errors[0].startsWith(QStringLiteral("DATファイルが開けません")));
        // No half file is left behind.
        QVERIFY(testing::FilesUnder(std::filesystem::path(DragFolder().toStdU16String())).empty());
    }

    void theFolderGoesWithTheProgram()
    {
        Open({{Ascii("a.ypf"), {1}}});
        // The mime data is a temporary and is gone after this statement. The folder must outlive
        // it, since a target may still be copying.
        QVERIFY(!DragOf({0})->urls().isEmpty());
        // The path is kept in a local because the window that knows it is destroyed before the
        // last check.
        const QString folder = DragFolder();
        QVERIFY(QFileInfo::exists(folder));
        Main.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_MAIN(MemberDragTest)
#include "MemberDragTest.moc"
