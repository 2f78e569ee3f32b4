// The drop component with synthetic drag and drop events carrying file URLs.

#include "FakeServices.h"
#include "WidgetTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include "archive/Errors.h"
#include "ui/DragDrop.h"
#include "ui/Main.h"

#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QHeaderView>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::TFakeServices;

namespace {

struct Event {
    QString Path;
    bool IsFile;
    QStringList FilesBefore; // what the list held when the event fired
};

// True while a drop event is being delivered: the source program's drag
// lasts until it returns.
bool InsideDrop = false;

// withText: the URLs also as text, as file managers offer them, which text
// boxes take.
std::unique_ptr<QMimeData> UrlsOf(const QStringList& paths, bool withText = false)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QStringList lines;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
        lines << QUrl::fromLocalFile(p).toString();
    }
    data->setUrls(urls);
    if (withText)
        data->setText(lines.join(QLatin1Char('\n')));
    return data;
}

// Sends a drag-enter and returns whether the target accepted it.
bool SendDragEnter(QWidget* target, const QMimeData* data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

// A drag that enters the target and leaves again; whether the target
// accepted it. The leave ends the drag: Qt keeps the widget that took the
// enter as the drag's target, and a widget of an ended test must not stay
// it.
bool DragEnter(QWidget* target, const QMimeData* data)
{
    const bool accepted = SendDragEnter(target, data);
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    return accepted;
}

// A drag entering the target, then the drop, as the desktop sends them;
// then what the program does once the drop is over.
bool Drop(QWidget* target, const QStringList& paths, bool withText = false)
{
    const auto data = UrlsOf(paths, withText);
    SendDragEnter(target, data.get());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    InsideDrop = true;
    QApplication::sendEvent(target, &drop);
    InsideDrop = false;
    QCoreApplication::sendPostedEvents();
    return drop.isAccepted();
}

} // namespace

class DragDropTest : public kelvandor::testing::TWidgetTest {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> Owner;
    TDragDrop* Drop_ = nullptr;
    QList<Event> Events;
    QStringList Completions;

    QString File(const char* name)
    {
        WriteFile(Dir->Path() / name, {1});
        return QString::fromStdString((Dir->Path() / name).string());
    }
    QString Folder(const char* name)
    {
        std::filesystem::create_directories(Dir->Path() / name);
        return QString::fromStdString((Dir->Path() / name).string());
    }

private slots:
    void init()
    {
        StartTest();
        Owner = std::make_unique<QWidget>();
        Drop_ = new TDragDrop(Owner.get());
        Events.clear();
        Completions.clear();
        Drop_->OnDropFile = [this](TDragDrop* sender, const QString& path, bool isFile) {
            QCOMPARE(sender, Drop_);
            Events << Event{path, isFile, sender->Files()};
        };
        Drop_->OnDropFilesComplete = [this](TDragDrop* sender) {
            Completions << sender->FileName();
            QVERIFY(!sender->Files().isEmpty() || !sender->Directories().isEmpty());
        };
    }
    void cleanup()
    {
        Owner.reset();
        EndTest();
    }

    void defaultsAndTheOwnerAsTarget()
    {
        QVERIFY(!Drop_->AllowDir());
        QVERIFY(Drop_->AllowFile());
        QCOMPARE(Drop_->Control(), nullptr);
        QVERIFY(!Owner->acceptDrops());
        Drop_->Loaded();
        QCOMPARE(Drop_->Control(), Owner.get());
        QVERIFY(Owner->acceptDrops());
    }

    void threeFilesFireInOrderThenOneCompletion()
    {
        Drop_->Loaded();
        const QStringList files{File("a.dat"), File("b.dat"), File("c.txt")};
        QVERIFY(Drop(Owner.get(), files));
        QCOMPARE(Events.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Events[i].Path, files[i]);
            QVERIFY(Events[i].IsFile);
            QCOMPARE(Events[i].FilesBefore, files.mid(0, i)); // fired before the path is listed
        }
        QCOMPARE(Completions, QStringList{files[0]});
        QCOMPARE(Drop_->FileName(), files[0]);
        QVERIFY(Drop_->Files().isEmpty());
        QVERIFY(Drop_->Directories().isEmpty());
    }

    void aFileWinsOverAnEarlierFolder()
    {
        Drop_->Loaded();
        Drop_->SetAllowDir(true);
        const QString folder = Folder("sub");
        const QString file = File("x.dat");
        Drop(Owner.get(), {folder, file});
        QCOMPARE(Events.size(), 2);
        QCOMPARE(Events[0].Path, folder);
        QVERIFY(!Events[0].IsFile);
        QCOMPARE(Completions, QStringList{file});
        Drop(Owner.get(), {folder});
        QCOMPARE(Completions.last(), folder);
    }

    void aFolderAloneFiresNothingAndEmptiesFileName()
    {
        Drop_->Loaded();
        Drop(Owner.get(), {File("x.dat")});
        QVERIFY(!Drop_->FileName().isEmpty());
        Events.clear();
        Completions.clear();
        Drop(Owner.get(), {Folder("sub")});
        QVERIFY(Events.isEmpty());
        QVERIFY(Completions.isEmpty());
        QVERIFY(Drop_->FileName().isEmpty());
    }

    void aMissingPathCountsAsAFolder()
    {
        Drop_->Loaded();
        Drop_->SetAllowDir(true);
        const QString missing = QString::fromStdString((Dir->Path() / "gone.dat").string());
        Drop(Owner.get(), {missing});
        QCOMPARE(Events.size(), 1);
        QVERIFY(!Events[0].IsFile);
    }

    void longPathsArriveWhole()
    {
        Drop_->Loaded();
        std::string deep(40, 'd');
        std::filesystem::path folder = Dir->Path();
        for (int i = 0; i < 8; ++i)
            folder /= deep;
        std::filesystem::create_directories(folder);
        WriteFile(folder / "archive.dat", {1});
        const QString path = QString::fromStdString((folder / "archive.dat").string());
        QVERIFY(path.size() > 300);
        Drop(Owner.get(), {path});
        QCOMPARE(Completions, QStringList{path});
    }

    void onlyDragsWithLocalFilesAreAccepted()
    {
        Drop_->Loaded();
        const auto files = UrlsOf({File("a.dat")});
        QVERIFY(DragEnter(Owner.get(), files.get()));
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.invalid/a.dat"))});
        QVERIFY(!DragEnter(Owner.get(), &web));
        QMimeData text;
        text.setText(QStringLiteral("a.dat"));
        QVERIFY(!DragEnter(Owner.get(), &text));
    }

    // Members dragged out of the main window's list are refused by the
    // window's own drop component wherever they are aimed; the check needs
    // the drag's source, which only a running drag has (tried by hand under
    // Xvfb: a member dropped back on the list writes and opens nothing).
    void aWindowDoesNotTakeItsOwnFilesAsADrop()
    {
        QWidget window;
        auto* list = new QWidget(&window);
        auto* edit = new QLineEdit(&window);
        QWidget elsewhere;
        const auto files = UrlsOf({File("a.ypf")});
        QMimeData text;
        text.setText(QStringLiteral("a.ypf"));
        QVERIFY(IsOwnFileDrag(list, &window, files.get()));
        QVERIFY(IsOwnFileDrag(list, edit, files.get())); // aimed at any widget of that window
        QVERIFY(!IsOwnFileDrag(edit, &window, &text));   // text moved inside a line edit
        QVERIFY(!IsOwnFileDrag(&elsewhere, &window, files.get()));
        QVERIFY(!IsOwnFileDrag(nullptr, &window, files.get())); // another program's drag
    }

    void reassigningTheControlMovesTheHook()
    {
        QWidget other;
        Drop_->SetControl(Owner.get());
        Drop_->SetControl(Owner.get()); // the same control again changes nothing
        QVERIFY(Owner->acceptDrops());
        Drop_->SetControl(&other);
        QVERIFY(!Owner->acceptDrops()); // the first control is restored
        QVERIFY(other.acceptDrops());
        Drop(Owner.get(), {File("a.dat")});
        QVERIFY(Events.isEmpty());
        Drop(&other, {File("b.dat")});
        QCOMPARE(Events.size(), 1);
        Drop_->SetControl(nullptr); // null stands for the owner
        QCOMPARE(Drop_->Control(), Owner.get());
    }

    void aThrowingHandlerReachesTheErrorBoxAndTheDropStillFinishes()
    {
        Drop_->Loaded();
        Drop_->OnDropFile = [](TDragDrop*, const QString&, bool) { throw EUnsupportedFile(); };
        QVERIFY(Drop(Owner.get(), {File("a.dat"), File("b.dat")}));
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("未対応のファイルです.")});
        QVERIFY(Completions.isEmpty());
        QVERIFY(Drop_->FileName().isEmpty());

        Drop_->OnDropFile = nullptr;
        Drop_->OnDropFilesComplete = [](TDragDrop*) { throw EReadError(); };
        const QString c = File("c.dat");
        QVERIFY(Drop(Owner.get(), {c}));
        QCOMPARE(Fake->Errors.size(), 2);
        QCOMPARE(Drop_->FileName(), c); // keeps the reported path
    }

    void theDropEndsBeforeItsEndIsReported()
    {
        Drop_->Loaded();
        QList<bool> insideAtEvent;
        Drop_->OnDropFile = [&](TDragDrop*, const QString&, bool) { insideAtEvent << InsideDrop; };
        Drop_->OnDropFilesComplete = [&](TDragDrop* sender) {
            insideAtEvent << InsideDrop;
            Completions << sender->FileName();
        };
        const QString a = File("a.dat");
        QVERIFY(Drop(Owner.get(), {a, File("b.dat")}));
        QCOMPARE(Completions, QStringList{a});
        // Every path is reported while the drop lasts; its end, after it.
        QCOMPARE(insideAtEvent, (QList<bool>{true, true, false}));

        // A failing path report reaches the error box after the drop too.
        bool insideAtError = true;
        Fake->OnError = [&] { insideAtError = InsideDrop; };
        Drop_->OnDropFile = [](TDragDrop*, const QString&, bool) { throw EUnsupportedFile(); };
        Drop(Owner.get(), {a});
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("未対応のファイルです.")});
        QVERIFY(!insideAtError);
    }

    void aDropAnywhereOnTheMainWindowOpensTheFile()
    {
        TfrmDD form({});
        form.miFilterClick();
        WriteFile(Dir->Path() / "data.dat", DatFromMembers({{Ascii("a"), {1}}, {Ascii("b"), {2}}}));
        WriteFile(Dir->Path() / "other.dat", DatFromMembers({{Ascii("c"), {3}}}));
        const QString archive = QString::fromStdString((Dir->Path() / "data.dat").string());
        const QString other = QString::fromStdString((Dir->Path() / "other.dat").string());
        // The filter bar's text box takes dropped text, but not files.
        QVERIFY(Drop(form.findChild<QLineEdit*>(QStringLiteral("edFilter")), {archive}, true));
        QCOMPARE(form.lvFileList->model()->rowCount(), 2);
        QVERIFY(form.findChild<QLineEdit*>(QStringLiteral("edFilter"))->text().isEmpty());
        QVERIFY(Drop(form.lvFileList->viewport(), {other}, true));
        QCOMPARE(form.lvFileList->model()->rowCount(), 1);

        // The error box of a failed open comes once the drop is over.
        bool insideAtError = true;
        Fake->OnError = [&] { insideAtError = InsideDrop; };
        Drop(form.findChild<QLineEdit*>(QStringLiteral("edFilter")), {File("notes.txt")}, true);
        QCOMPARE(Fake->Errors, QStringList{QStringLiteral("ストリームからの読み取りエラー.")});
        QVERIFY(!insideAtError);

        QMimeData text;
        text.setText(QStringLiteral("*.ypf"));
        QVERIFY(DragEnter(form.findChild<QLineEdit*>(QStringLiteral("edFilter")), &text));
    }

    void droppingOnTheMainWindowOpensTheFile()
    {
        TfrmDD form({});
        QCOMPARE(form.ddFile->Control(), &form);
        WriteFile(Dir->Path() / "data.dat", DatFromMembers({{Ascii("a"), {1}}, {Ascii("b"), {2}}}));
        const QString text = File("notes.txt");
        Drop(&form, {text});
        QCOMPARE(Fake->Errors.size(), 1); // opened as an archive: a 1-byte file is too short
        QCOMPARE(Fake->Errors[0], QStringLiteral("ストリームからの読み取りエラー."));
        Drop(&form, {Folder("only-a-folder")});
        QCOMPARE(Fake->Errors.size(), 1);
        Drop(&form, {QString::fromStdString((Dir->Path() / "data.dat").string())});
        QCOMPARE(form.lvFileList->model()->rowCount(), 2);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kelvandor - [data.dat]"));
    }
};

QTEST_MAIN(DragDropTest)
#include "DragDropTest.moc"
