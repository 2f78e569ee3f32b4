// The main window driven through its handlers on the offscreen platform.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include "ui/ArchivePreload.h"
#include "ui/ErrorBoundary.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/ypf.h"

#include "archive/Errors.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QMenuBar>
#include <QProgressDialog>
#include <QHeaderView>
#include <QtTest>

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

// std::filesystem::path::string() gives the native narrow form and fromStdString reads it as
// UTF-8, so the conversion holds for non-ASCII paths where the narrow encoding is UTF-8.
QString Q(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

// Reads the cell through the view's model under the default display role, so the tests compare the
// text a user sees and not the archive object behind it.
QString RowText(const TfrmDD& form, int row, int column)
{
    return form.lvFileList->model()->index(row, column).data().toString();
}

} // namespace

// Each private slot is a test that Qt Test finds by its name, except init and cleanup, which it
// runs around every test and every data row, and the slots ending in _data, which supply rows to
// the test named before the suffix. A typical test writes an archive under Dir, tells Fake how the
// next dialog will be answered, calls a handler of the window directly, then checks the model, the
// recorded calls and the files on disk. Several tests compare whole folder listings or counts of
// recorded calls, so they need a new folder and new records each time.
class MainWindowTest : public kelvandor::testing::TWidgetTest {
    Q_OBJECT

private:

    // What the program entry starts for these arguments.
    static std::unique_ptr<TArchivePreload> Preload(const QStringList& arguments)
    {
        // The first entry takes the place of the program name, so the archive path lands at index
        // 1 as it would in a real argv.
        std::vector<QByteArray> bytes{"kelvandor"};
        for (const QString& argument : arguments)
            bytes.push_back(argument.toLocal8Bit());
        // The pointers borrow the buffers held in bytes, so they are taken once the list is
        // complete and are valid only until this method returns.
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        // A C argv ends with a null pointer that argc does not count, which is why the size passed
        // on comes from bytes and not from argv.
        argv.push_back(nullptr);
        return PreloadArchiveArgument(static_cast<int>(bytes.size()), argv.data());
    }

    // Returns the full path ready for OpenDat. A second call with the same name writes to the same
    // path, which one test uses to put a good archive where a broken one was. A name with a folder
    // in it needs that folder to be created first.
    QString WriteArchive(const Bytes& bytes, const char* name = "data.dat")
    {
        WriteFile(Dir->Path() / name, bytes);
        return Q(Dir->Path() / name);
    }
    // The members differ in size (3, 2 and 1 bytes), and the middle one has a Hangul name, so a
    // test on row 1 also covers the decoding of names. Tests refer to these rows by their index.
    Bytes ThreeMembers()
    {
        return DatFromMembers({{Ascii("a.ypf"), {1, 2, 3}}, {Encode(u"\uCE90\uB9AD\uD130.ypf"), {4, 5}}, {Ascii("Portals.tbl"), {6}}});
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

    // The size and column widths are read only after the window has been exposed, because a layout
    // may still change them before that.
    void startsEmptyWithoutArguments()
    {
        TfrmDD form({});
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor"));
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.centralWidget()->size(), QSize(498, 350));
        QCOMPARE(form.lvFileList->header()->sectionSize(0), 200);
        QCOMPARE(form.lvFileList->header()->sectionSize(1), 80);
        QCOMPARE(form.lvFileList->header()->sectionSize(2), 80);
    }

    // The outer loop doubles the five cases to ten rows, and the suffix in the row name tells
    // which of the two ways of reading failed.
    void commandLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("create");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("preloaded");
        // The program entry reads the archive on a second thread while the
        // window is built: the window must show the same either way.
        for (const bool preloaded : {false, true}) {
            const char* how = preloaded ? " (read ahead)" : "";
            QTest::addRow("upper-case .DAT opens%s", how) << "DATA.DAT" << true << 3 << "Kelvandor - [DATA.DAT]" << preloaded;
            QTest::addRow("mixed case .Dat opens%s", how) << "x.Dat" << true << 3 << "Kelvandor - [x.Dat]" << preloaded;
            QTest::addRow("other extension is ignored%s", how) << "data.bin" << true << 0 << "Kelvandor" << preloaded;
            QTest::addRow("missing path is ignored%s", how) << "missing.dat" << false << 0 << "Kelvandor" << preloaded;
            QTest::addRow("no extension is ignored%s", how) << "data" << true << 0 << "Kelvandor" << preloaded;
        }
    }

    void commandLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, create);
        QFETCH(int, rows);
        QFETCH(QString, caption);
        QFETCH(bool, preloaded);
        // The row gives only a file name because the temporary folder is not known when the data
        // is built; the full path is put together here for each run.
        const QString path = Q(Dir->Path() / name.toStdString());
        if (create)
            WriteFile(path.toStdString(), ThreeMembers());
        const QStringList arguments{path, QStringLiteral("ignored second argument")};
        std::unique_ptr<TArchivePreload> preload = preloaded ? Preload(arguments) : nullptr;
        // Reading ahead must apply the same test as the window: a preload exists only for a path
        // that would be opened. For "data.bin" or "missing.dat" the pointer stays null even though
        // reading ahead was asked for.
        QCOMPARE(preload != nullptr, preloaded && rows > 0);
        TfrmDD form(arguments, std::move(preload));
        QCOMPARE(form.lvFileList->model()->rowCount(), rows);
        QCOMPARE(form.windowTitle(), caption);
        if (rows > 0) {
            QCOMPARE(form.Dat().FileName(), std::filesystem::path(path.toStdString()));
            QCOMPARE(RowText(form, 1, 0), QStringLiteral("\uCE90\uB9AD\uD130.ypf"));
            // The offset column is compared with the archive's own figure, so this check does not
            // depend on the size of the entry table.
            QCOMPARE(RowText(form, 2, 1), QString::number(form.Dat().OffsetOf(2)));
        }
        QVERIFY(Fake->Errors.isEmpty());
    }

    void commandLineFailureIsShownBeforeTheWindowAppears_data()
    {
        QTest::addColumn<bool>("preloaded");
        QTest::newRow("read by the window") << false;
        QTest::newRow("read ahead") << true;
    }

    // The archive is two bytes long, too short for the four-byte entry count, so reading fails at
    // byte 2. The error must come out while the form is being constructed, whether the window or
    // the preload met it.
    void commandLineFailureIsShownBeforeTheWindowAppears()
    {
        QFETCH(bool, preloaded);
        const QString path = WriteArchive({1, 0}, "broken.dat");
        // Starts as true so that the test also fails if the error callback is never run.
        bool visibleAtError = true;
        // The callback cannot use form before it is declared, so it goes through this pointer.
        // While the constructor runs the pointer is still null, which counts as not visible.
        TfrmDD* formPtr = nullptr;
        Fake->OnError = [&] { visibleAtError = formPtr != nullptr && formPtr->isVisible(); };
        TfrmDD form({path}, preloaded ? Preload({path}) : nullptr);
        formPtr = &form;
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("ストリームからの読み取りエラー.")});
        QCOMPARE(Fake->ErrorDetails,
                 QStringList{QStringLiteral("ファイル: \"%1\"\nエントリー数には 4 バイトが必要ですが、ファイルはバイト 2 で終わっています").arg(path)});
        QVERIFY(!visibleAtError);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor"));
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
        QCOMPARE(form.Dat().Count(), 0);
    }

    // A read ahead of another file than the window opens is not used.
    void aPreloadOfAnotherArchiveIsNotShown()
    {
        // This archive has one member and the one being opened has three, so the row count alone
        // shows which of them filled the list.
        const QString other = WriteArchive(DatFromMembers({{Ascii("other.ypf"), {1}}}), "other.dat");
        const QString path = WriteArchive(ThreeMembers());
        TfrmDD form({path}, Preload({other}));
        QCOMPARE(form.lvFileList->model()->rowCount(), 3);
        QCOMPARE(RowText(form, 0, 0), QStringLiteral("a.ypf"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor - [data.dat]"));
    }

    // A size is the next entry's offset minus the entry's own, in unsigned 32-bit arithmetic. Row
    // 0 gives 0x80000010 - 0x80000000 = 16; row 1 gives 0x80000000 - 0x80000010 = -16, which wraps
    // to 4294967280. The third entry only marks where the second ends and gets no row. Offsets
    // from 0x80000000 up would show as negative numbers if they were treated as signed.
    void rowsShowNameAndUnsignedDecimals()
    {
        const QString path = WriteArchive(DatFromEntries({{0x80000000u, Encode(u"\uAC00.ypf")}, {0x80000010u, Ascii("b")}, {0x80000000u, {}}}));
        TfrmDD form({});
        form.OpenDat(path);
        // The tester checks the model's consistency as soon as it is attached and on later
        // changes, and reports a broken rule as a failure of this test.
        QAbstractItemModelTester tester(form.lvFileList->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(form.lvFileList->model()->rowCount(), 2);
        QCOMPARE(RowText(form, 0, 0), QStringLiteral("\uAC00.ypf"));
        QCOMPARE(RowText(form, 0, 1), QStringLiteral("2147483648"));
        QCOMPARE(RowText(form, 0, 2), QStringLiteral("16"));
        QCOMPARE(RowText(form, 1, 2), QStringLiteral("4294967280"));
        const auto header = [&](int c) { return form.lvFileList->model()->headerData(c, Qt::Horizontal).toString(); };
        QCOMPARE(header(0), QStringLiteral("FileName"));
        QCOMPARE(header(1), QStringLiteral("Offset"));
        QCOMPARE(header(2), QStringLiteral("Size"));
        const auto align = form.lvFileList->model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        QVERIFY(align & Qt::AlignRight);
    }

    void captionCarriesOnlyTheFileName()
    {
        std::filesystem::create_directories(Dir->Path() / "sub");
        // The archive lies one folder down, so a caption built from a path relative to the
        // temporary folder would differ from the expected one as well.
        const QString path = WriteArchive(ThreeMembers(), "sub/data.dat");
        TfrmDD form({});
        form.OpenDat(path);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor - [data.dat]"));
    }

    void menusHaveTheirCaptions()
    {
        TfrmDD form({});
        QCOMPARE(MenuItem(form, "miFile")->text(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(MenuItem(form, "miOpen")->text(), QStringLiteral("開く(&O)"));
        QCOMPARE(MenuItem(form, "miSaveAll")->text(), QStringLiteral("すべて保存(&A)"));
        QCOMPARE(MenuItem(form, "miExit")->text(), QStringLiteral("終了(&X)"));
        QCOMPARE(MenuItem(form, "H1")->text(), QStringLiteral("ヘルプ(&H)"));
        QCOMPARE(MenuItem(form, "miVersion")->text(), QStringLiteral("バージョン情報(&V)"));
        QCOMPARE(MenuItem(form, "miCopyFileName")->text(), QStringLiteral("ファイル名をコピー(&C)"));
        QCOMPARE(MenuItem(form, "miSaveAs")->text(), QStringLiteral("名前を付けて保存(&A)"));
        // The archive's items in their order, a separator before the exit.
        const auto fileItems = MenuItem(form, "miFile")->menu()->actions();
        QCOMPARE(fileItems.first(), MenuItem(form, "miOpen"));
        QCOMPARE(fileItems[1], MenuItem(form, "miSaveAll"));
        QCOMPARE(fileItems.last(), MenuItem(form, "miExit"));
        // The separator is looked up from the end of the menu, so items added in the middle do not
        // disturb this check.
        QVERIFY(fileItems[fileItems.size() - 2]->isSeparator());
        const auto popItems = Menu(form, "popFileList")->actions();
        QCOMPARE(popItems[0], MenuItem(form, "miCopyFileName"));
        QCOMPARE(popItems[1], MenuItem(form, "miSaveAs"));
    }

    void openFromTheMenu()
    {
        const QString path = WriteArchive(ThreeMembers());
        TfrmDD form({});
        // An empty string stands for a cancelled dialog in the fake services, here and for the
        // save dialog.
        Fake->NextOpen = QString();
        form.miOpenClick(); // cancelled: nothing happens
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
        QCOMPARE(Fake->LastOpen.FileName, QStringLiteral("*.dat"));
        QCOMPARE(Fake->LastOpen.Filters,
                 (QStringList{QStringLiteral("DAT ファイル (*.dat)"), QStringLiteral("すべてのファイル (*.*)")}));
        Fake->NextOpen = path;
        form.miOpenClick();
        QCOMPARE(form.lvFileList->model()->rowCount(), 3);
        form.miOpenClick();
        QCOMPARE(Fake->LastOpen.FileName, path); // the next opening starts where the last one ended
    }

    // Opening does not fall back to the archive shown before: list, caption and selection are all
    // cleared when the new file cannot be read.
    void aFailedOpenEmptiesTheListAndTheCaption()
    {
        const QString good = WriteArchive(ThreeMembers());
        // The count promises 5 entries of 36 bytes each, so the table would need 4 + 5 * 36 = 184
        // bytes, but the file has only 4 + 10 = 14.
        const QString bad = WriteArchive(ByteWriter().I32(5).Zeros(10).Take(), "bad.dat");
        TfrmDD form({});
        form.OpenDat(good);
        // Row 2 is selected so that an index is there to go stale; without it the checks on the
        // two handlers below would prove nothing.
        form.SelectRow(2);
        Fake->NextOpen = bad;
        // The handler is called directly, outside the event loop, so WithErrorBox takes the place
        // of the guard that turns an exception into an error message.
        WithErrorBox([&] { form.miOpenClick(); });
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("ストリームからの読み取りエラー.")});
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor"));
        QCOMPARE(form.SelectedIndex(), -1);
        // Handlers on the stale selection do nothing.
        form.miSaveAsClick();
        form.miCopyFileNameClick();
        QCOMPARE(Fake->SaveDialogs, 0);
        QVERIFY(Fake->Clipboard.isEmpty());

        // Clearing the record lets the count below refer to the second failure alone.
        Fake->Errors.clear();
        WithErrorBox([&] { form.OpenDat(Q(Dir->Path() / "missing.dat")); });
        QCOMPARE(Fake->Errors.size(), 1);
        // The open error ends with a space, so no full stop is added.
        QVERIFY(Fake->Errors[0].startsWith(QStringLiteral("ファイル ")));
        QVERIFY(Fake->Errors[0].endsWith(QStringLiteral(" ")));
    }

    void popUpItemsFollowTheSelection()
    {
        TfrmDD form({});
        form.OpenDat(WriteArchive(ThreeMembers()));
        // The popup handler works out the enabled states each time it runs, so it has to be called
        // again after the selection changes.
        form.popFileListPopup();
        QVERIFY(!MenuItem(form, "miSaveAs")->isEnabled());
        QVERIFY(!MenuItem(form, "miCopyFileName")->isEnabled());
        form.SelectRow(1);
        form.popFileListPopup();
        QVERIFY(MenuItem(form, "miSaveAs")->isEnabled());
        QVERIFY(MenuItem(form, "miCopyFileName")->isEnabled());
    }

    void copyNamePutsTheDecodedNameOnTheClipboard()
    {
        TfrmDD form({});
        form.OpenDat(WriteArchive(ThreeMembers()));
        // Opening an archive selects no row, so this first call has nothing to copy and must leave
        // the clipboard alone.
        form.miCopyFileNameClick();
        QVERIFY(Fake->Clipboard.isEmpty());
        form.SelectRow(1);
        form.miCopyFileNameClick();
        QCOMPARE(Fake->Clipboard, QStringLiteral("\uCE90\uB9AD\uD130.ypf"));
    }

    // The suggested name is only the part after the last backslash of the member's name,
    // "chr\body.ypf" giving "body.ypf". The contents include 0 and 0xFF, so a copy that treated
    // them as text would show up as a difference.
    void saveAsWritesTheMemberUnchanged()
    {
        TfrmDD form({});
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("x"), {9}}, {Ascii("chr\\body.ypf"), {0, 0xFF, 7, 0}}})));
        form.SelectRow(1);
        Fake->NextSave = QString();
        form.miSaveAsClick();
        QCOMPARE(Fake->LastSave.FileName, QStringLiteral("body.ypf"));
        QVERIFY(Fake->LastSave.ConfirmOverwrite);
        QCOMPARE(Fake->LastSave.Filters, QStringList{QStringLiteral("すべてのファイル (*.*)")});
        QVERIFY(FilesUnder(Dir->Path()).size() == 1); // cancelled: nothing written
        Fake->NextSave = Q(Dir->Path() / "saved.bin");
        form.miSaveAsClick();
        QCOMPARE(ReadFile(Dir->Path() / "saved.bin"), (Bytes{0, 0xFF, 7, 0}));
    }

    // A refused name does not end the run: "b.ypf" comes after the three refused members and is
    // still written. All the refusals are gathered into one warning. The member with no name is
    // given by its index counted from zero, hence the 3 for the fourth member.
    void saveAllReplacesExistingFilesAndSkipsEscapingNames()
    {
        TfrmDD form({});
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("a.ypf"), {1}},
                                                  {Ascii("..\\..\\evil"), {2}},
                                                  {Ascii("/abs"), {3}},
                                                  {Ascii(""), {4}},
                                                  {Ascii("b.ypf"), {5, 5}}})));
        const auto out = Dir->Path() / "out";
        std::filesystem::create_directories(out);
        // The existing file is longer than the member that replaces it (3 bytes against 1), so old
        // bytes left at the end would be noticed.
        WriteFile(out / "a.ypf", {0xEE, 0xEE, 0xEE});
        Fake->NextFolder = Q(out);
        form.miSaveAllClick();
        QCOMPARE(FilesUnder(out), (std::vector<std::string>{"a.ypf", "b.ypf"}));
        QCOMPARE(ReadFile(out / "a.ypf"), Bytes{1});
        QCOMPARE(ReadFile(out / "b.ypf"), (Bytes{5, 5}));
        // The whole temporary folder is listed, not just the target, so that a file written beside
        // the target would be found too.
        QCOMPARE(FilesUnder(Dir->Path()), (std::vector<std::string>{"data.dat", "out/a.ypf", "out/b.ypf"}));
        QCOMPARE(Fake->Warnings.size(), 1);
        QVERIFY(Fake->Warnings[0].contains(QStringLiteral("..\\..\\evil")));
        QVERIFY(Fake->Warnings[0].contains(QStringLiteral("/abs")));
        QVERIFY(Fake->Warnings[0].contains(QStringLiteral("名前が空です")));
        // Word for word the warning the page shows (RefusedMemberText).
        QCOMPARE(Fake->Warnings[0], QStringLiteral("次のファイルは保存しませんでした。\n\n"
                                                   "..\\..\\evil (フォルダーの外を指す名前です)\n"
                                                   "/abs (フォルダーの外を指す名前です)\n"
                                                   "3 番目のファイル (名前が空です)"));
        QVERIFY(Fake->Errors.isEmpty());
    }

    void savesDoNotWriteThroughSymbolicLinks()
    {
        TfrmDD form({});
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("link\\x"), {1}}, {Ascii("a.ypf"), {2}}})));
        WriteFile(Dir->Path() / "victim", {9});
        std::filesystem::create_directories(Dir->Path() / "elsewhere");
        // Two passes are needed because the first failure ends a run. Saving all stops at the
        // linked folder of member 0 and never gets to "a.ypf"; the second pass selects only member
        // 1 and so meets the linked file.
        for (const bool selectedOnly : {false, true}) {
            const auto out = Dir->Path() / (selectedOnly ? "selected" : "all");
            std::filesystem::create_directories(out);
            std::filesystem::create_directory_symlink(Dir->Path() / "elsewhere", out / "link");
            std::filesystem::create_symlink(Dir->Path() / "victim", out / "a.ypf");
            Fake->NextFolder = Q(out);
            // Errors pile up over both passes, so each pass is measured against the count it
            // started with.
            const auto errors = Fake->Errors.size();
            if (selectedOnly) {
                // Only the member whose name is a link: the folder link is not reached.
                form.lvFileList->setCurrentIndex(form.lvFileList->model()->index(1, 0));
                QCOMPARE(form.SelectedMembers(), std::vector<int32_t>{1});
                form.miSaveSelectedClick();
            } else {
                form.miSaveAllClick();
            }
            QCOMPARE(Fake->Errors.size(), errors + 1); // the first failure ends the run
            QVERIFY(Fake->Errors.last().contains(QStringLiteral("シンボリックリンクはたどりません")));
            QVERIFY(std::filesystem::is_empty(Dir->Path() / "elsewhere"));
            QCOMPARE(ReadFile(Dir->Path() / "victim"), Bytes{9});
            QVERIFY(std::filesystem::is_symlink(out / "a.ypf"));
        }
    }

    void saveAsReplacesTheChosenFileWholeAndNeverThroughALink()
    {
        // The member runs past the archive's end: its copy fails part-way.
        TfrmDD form({});
        // The table takes 4 + 3 * 36 = 112 bytes and the data 3 more, so the file ends at 115.
        // "ok" covers 112 to 114 and holds {5, 6}. "cut" claims 114 to 4000, which is 3886 bytes,
        // of which only one is there.
        form.OpenDat(WriteArchive(DatFromEntries({{112, Ascii("ok")}, {114, Ascii("cut")}, {4000, {}}}, {5, 6, 7})));
        const auto target = Dir->Path() / "chosen.bin";
        WriteFile(target, {1, 1});
        form.lvFileList->setCurrentIndex(form.lvFileList->model()->index(1, 0));
        Fake->NextSave = Q(target);
        // Unlike saving all, this handler lets the exception out to its caller, so the test
        // catches it here instead of looking in Fake->Errors. The chosen file must keep its old
        // contents when the copy fails.
        QVERIFY_THROWS_EXCEPTION(EReadError, form.miSaveAsClick());
        QCOMPARE(ReadFile(target), (Bytes{1, 1}));

        WriteFile(Dir->Path() / "victim", {9});
        std::filesystem::create_symlink(Dir->Path() / "victim", Dir->Path() / "link.bin");
        form.lvFileList->setCurrentIndex(form.lvFileList->model()->index(0, 0));
        Fake->NextSave = Q(Dir->Path() / "link.bin");
        QVERIFY_THROWS_EXCEPTION(EFCreateError, form.miSaveAsClick());
        QCOMPARE(ReadFile(Dir->Path() / "victim"), Bytes{9});
        // The same member is saved again to an ordinary file, which shows that the link was the
        // cause of the refusal and that a good save replaces the old contents.
        Fake->NextSave = Q(target);
        form.miSaveAsClick();
        QCOMPARE(ReadFile(target), (Bytes{5, 6}));
    }

    // What was written before the failure stays, and nothing after it is tried: "a" remains and
    // "c" is absent. The missing subfolder is not created.
    void saveAllStopsAtTheFirstFailure()
    {
        TfrmDD form({});
        // The second member needs a subfolder that does not exist.
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("a"), {1}}, {Ascii("sub\\b"), {2}}, {Ascii("c"), {3}}})));
        const auto out = Dir->Path() / "out";
        std::filesystem::create_directories(out);
        Fake->NextFolder = Q(out);
        form.miSaveAllClick();
        QCOMPARE(FilesUnder(out), std::vector<std::string>{"a"});
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY(Fake->Errors[0].contains(QStringLiteral("を作成できません。")));
    }

    void saveAllWritesIntoTheFoldersThereAndReportsAnArchiveThatHasGone()
    {
        TfrmDD form({});
        // The members go to "sub", the top folder, "other" and then "sub" again, so a folder
        // carried over from the member before would put a file in the wrong place.
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("sub\\a"), {1}},
                                                  {Ascii("b"), {2}},
                                                  {Ascii("other\\c"), {3}},
                                                  {Ascii("sub\\d"), {4, 4}}})));
        const auto out = Dir->Path() / "out";
        std::filesystem::create_directories(out / "sub");
        std::filesystem::create_directories(out / "other");
        Fake->NextFolder = Q(out);
        form.miSaveAllClick();
        QVERIFY(Fake->Errors.isEmpty());
        QCOMPARE(FilesUnder(out), (std::vector<std::string>{"b", "other/c", "sub/a", "sub/d"}));
        QCOMPARE(ReadFile(out / "sub" / "d"), (Bytes{4, 4}));

        // The archive is opened at the first member: one that has gone is
        // that member's failure, and nothing is written.
        const auto again = Dir->Path() / "again";
        std::filesystem::create_directories(again);
        std::filesystem::remove(Dir->Path() / "data.dat");
        Fake->NextFolder = Q(again);
        form.miSaveAllClick();
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY(Fake->Errors[0].startsWith(QStringLiteral("DATファイルが開けません")));
        QVERIFY(std::filesystem::is_empty(again));
    }

    void saveAllOnAnEmptyArchiveShowsNoDialog()
    {
        TfrmDD form({});
        form.miSaveAllClick();
        // The archive is 4 + 36 = 40 bytes: a single entry, which serves only as the end mark and
        // leaves no members. The first call above covers the window with no archive at all.
        form.OpenDat(WriteArchive(ByteWriter().I32(1).Zeros(36).Take()));
        form.miSaveAllClick();
        QCOMPARE(Fake->FolderDialogs, 0);
    }

    void versionBoxHasTwoLinesAndNoOwner()
    {
        TfrmDD form({});
        form.miVersionClick();
        QCOMPARE(Fake->Messages, QStringList{QStringLiteral("Kelvandor\nVer.0.5")});
        // value(0) also gives null when nothing was recorded, so it is the check on Messages that
        // proves a box was shown.
        QCOMPARE(Fake->MessageOwners.value(0), nullptr);
    }

    // The current folder is the archive's only while the window is built. Once it has been put
    // back, the relative path no longer leads to the file, so the window must have made it
    // absolute on opening.
    void aRelativeArgumentIsHeldAndShownInFull()
    {
        WriteArchive(ThreeMembers());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Q(Dir->Path())));
        TfrmDD form({QStringLiteral("./data.dat")});
        QVERIFY(QDir::setCurrent(previous));
        // The folder is resolved through canonical because the temporary folder may itself be
        // reached through a link, in which case the current folder can be reported under its real
        // path.
        const auto full = std::filesystem::canonical(Dir->Path()) / "data.dat";
        QCOMPARE(form.lvFileList->model()->rowCount(), 3);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor - [data.dat]"));
        QCOMPARE(form.Dat().FileName(), full);
        // A message about the archive names it in full.
        std::filesystem::remove(full);
        // Changing the encoding reads the archive again from the path it holds. With the file gone
        // this fails, and the message reveals that path.
        MenuItems(form, "miEncodings")[1]->trigger();
        QCOMPARE(Fake->Errors.size(), 1);
        QVERIFY2(Fake->Errors[0].startsWith(QStringLiteral("ファイル %1 は開けません。").arg(Q(full))),
                 qPrintable(Fake->Errors[0]));
    }

    void theEncodingMenuWithNoArchiveOnlyChangesTheEncoding_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("before the first open") << "nothing";
        QTest::newRow("after a failed open") << "failed";
        QTest::newRow("after a failed open of a file mended since") << "mended";
    }
    // An archive that failed to open must not be read again when the encoding changes. In the
    // "mended" case a second reading would succeed and add a row, so the row count of 0 shows that
    // none took place; in the "failed" case it would add another error.
    void theEncodingMenuWithNoArchiveOnlyChangesTheEncoding()
    {
        QFETCH(QString, before);
        // "똠" exists in CP949 only.
        const Bytes cp949Name = Encode(u"\uB620.ypf", "windows-949");
        TfrmDD form({});
        if (before != QStringLiteral("nothing")) {
            WithErrorBox([&] { form.OpenDat(WriteArchive({1, 0}, "broken.dat")); });
            QCOMPARE(Fake->Errors.size(), 1);
            if (before == QStringLiteral("mended"))
                WriteArchive(DatFromMembers({{cp949Name, {1}}}), "broken.dat");
        }
        const qsizetype errors = Fake->Errors.size();
        MenuItems(form, "miEncodings")[1]->trigger(); // CP949
        QCOMPARE(Fake->Errors.size(), errors); // no second box about the failed file
        QCOMPARE(form.lvFileList->model()->rowCount(), 0);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor"));
        QVERIFY(MenuItems(form, "miEncodings")[1]->isChecked());
        // The next archive opened is read in the chosen encoding.
        form.OpenDat(WriteArchive(DatFromMembers({{cp949Name, {1}}}), "next.dat"));
        QCOMPARE(RowText(form, 0, 0), QStringLiteral("\uB620.ypf"));
    }

    void eachSaveShowsItsOwnTitleOnItsProgress()
    {
        TfrmDD form({});
        // The second name is skipped, so a report comes while the progress
        // dialog still exists.
        form.OpenDat(WriteArchive(DatFromMembers({{Ascii("a"), {1}}, {Ascii("..\\b"), {2}}})));
        const auto out = Dir->Path() / "out";
        std::filesystem::create_directories(out);
        Fake->NextFolder = Q(out);
        QStringList titles;
        // The title can only be read while the save is running, and the warning is the moment at
        // which the test gets control. Finding exactly one dialog also shows that the first save's
        // dialog is gone by the second.
        Fake->OnWarning = [&] {
            const auto dialogs = form.findChildren<QProgressDialog*>();
            titles << (dialogs.size() == 1 ? dialogs[0]->windowTitle() : QStringLiteral("(no single progress dialog)"));
        };
        // Row 1 is the member with the refused name, so saving the selection raises a warning
        // although it writes nothing.
        form.SelectRow(1);
        form.miSaveSelectedClick();
        form.miSaveAllClick();
        QCOMPARE(titles, (QStringList{QStringLiteral("選択したファイルを保存"), QStringLiteral("すべて保存")}));
    }

    void openAndExitHaveTheStandardShortcuts()
    {
        TfrmDD form({});
        // The viewer is created as a child of the form, which deletes it, and so the recursive
        // findChildren below collects its actions together with the window's own.
        auto* viewer = new Tfrmypf(&form);
        QCOMPARE(MenuItem(form, "miOpen")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(MenuItem(form, "miExit")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
        // No key answers to two actions of the main window and the viewer,
        // which the main window owns.
        QMap<QKeySequence, QStringList> owners;
        for (const QAction* action : form.findChildren<QAction*>())
            for (const QKeySequence& key : action->shortcuts())
                owners[key] << action->text();
        // Guards the uniqueness check against passing merely because the viewer brought no actions
        // with it.
        QVERIFY(viewer->actions().size() > 5);
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            QVERIFY2(it.value().size() == 1, qPrintable(it.key().toString() + QLatin1Char(' ') + it.value().join(", ")));

        form.show();
        // Qt delivers shortcuts only to an active window, and a key shared by two enabled actions
        // is ambiguous and triggers neither, so a single dialog shows that the binding works.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(Fake->OpenDialogs, 1);
    }

    // The rows mark out a rule on the last character: a full stop is added when its code is
    // greater than that of the full stop, 0x2E. So "/" (0x2F) gets one, while "," (0x2C), the
    // space (0x20) and the full stop itself do not. Empty text has no last character and stays as
    // it is.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Japanese ending gets a full stop") << "範囲チェックエラー" << "範囲チェックエラー.";
        QTest::newRow("letter gets a full stop") << "abc" << "abc.";
        QTest::newRow("slash (above the full stop) gets one") << "a/" << "a/.";
        QTest::newRow("full stop itself gets none") << "done." << "done.";
        QTest::newRow("trailing space gets none") << "ファイル x は開けません。 reason " << "ファイル x は開けません。 reason ";
        QTest::newRow("comma gets none") << "a," << "a,";
        QTest::newRow("empty stays empty") << "" << "";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // The second call is reached only if the first one keeps its exception from leaving.
    // std::bad_alloc is not one of the program's own types, and it is shown with a Japanese text
    // in place of what().
    void guardedShowsCoreExceptionsAndCarriesOn()
    {
        WithErrorBox([] { throw EUnsupportedFile(); });
        WithErrorBox([] { throw std::bad_alloc(); });
        QCOMPARE(Fake->Errors, (QStringList{QStringLiteral("未対応のファイルです."), QStringLiteral("メモリが足りません.")}));
    }
};

// Supplies main with a QApplication, which widgets need before they can be created. The moc
// include after it is required because the Q_OBJECT class is declared in a source file and not in
// a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
