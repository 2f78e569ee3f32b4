// Qt's own dialogs as the program shows them: its texts in Japanese, and the
// file dialogs' filters.

#include "TestSupport.h"
#include "Writers.h"

#include "ui/AppInfo.h"
#include "ui/UiServices.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace kelvandor;
using namespace kelvandor::ui;
using kelvandor::testing::TempDir;

namespace {

// The names a file dialog lists, once its folder has been read.
QStringList ListedNames(QFileDialog* dialog, const QString& expected)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int attempt = 0; attempt < 100 && !names.contains(expected); ++attempt) {
        QTest::qWait(50);
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
    }
    names.sort();
    return names;
}

struct TDialogSeen {
    QStringList Filters; // as the filter box shows them
    QStringList Names;   // listed under the last filter
};

// Runs show, which opens a modal file dialog, and reads that dialog before
// cancelling it.
TDialogSeen SeeFileDialog(const std::function<void()>& show, const QString& expected)
{
    TDialogSeen seen;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < filters->count(); ++i)
            seen.Filters << filters->itemText(i);
        dialog->selectNameFilter(dialog->nameFilters().last());
        seen.Names = ListedNames(dialog, expected);
        dialog->reject();
    });
    show();
    return seen;
}

} // namespace

class QtDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetServices(nullptr); // the real dialogs
        QVERIFY(LoadQtTranslations());
    }

    void qtsOwnTextsAreJapanese()
    {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        // The text boxes' pop-up menu.
        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        QVERIFY2(items.size() > 4, qPrintable(items.join(" | ")));
        for (const QString& item : items)
            QVERIFY2(!item.contains(QRegularExpression(QStringLiteral("^&?[A-Za-z]+( [A-Za-z&]+)*(\\t.*)?$"))),
                     qPrintable(item));
        // The file dialog.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        QVERIFY(label != nullptr);
        QVERIFY2(!label->text().contains(QStringLiteral("File")), qPrintable(label->text()));
    }

    void allFilesListsNamesWithoutADot_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("open dialog") << false;
        QTest::newRow("save dialog") << true;
    }
    void allFilesListsNamesWithoutADot()
    {
        QFETCH(bool, save);
        TempDir dir;
        for (const char* name : {"data.dat", "archive", "notes.txt"})
            writers::WriteFile(dir / name, {1});
        TFileDialogOptions options;
        options.FileName = QString::fromStdString(dir.Path().string());
        options.Filters = save ? QStringList{QStringLiteral("すべてのファイル (*.*)")}
                               : QStringList{QStringLiteral("DAT ファイル (*.dat)"), QStringLiteral("すべてのファイル (*.*)")};
        const TDialogSeen seen = SeeFileDialog(
            [&] { save ? Services().GetSaveFileName(nullptr, options) : Services().GetOpenFileName(nullptr, options); },
            QStringLiteral("data.dat"));
        QCOMPARE(seen.Filters, options.Filters); // the labels as written
        QCOMPARE(seen.Names, (QStringList{"archive", "data.dat", "notes.txt"}));
    }

    // Choosing another file type in the save dialog gives the name that
    // type's extension: the sprite viewer saves by it.
    void choosingAFileTypeGivesTheNameItsExtension()
    {
        TempDir dir;
        TFileDialogOptions options;
        options.FileName = QString::fromStdString((dir / "def0_anim0.webp").string());
        options.Filters = {QStringLiteral("WebP アニメーション (*.webp)"), QStringLiteral("GIF アニメーション (*.gif)")};
        QString chosen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            filters->setCurrentIndex(1);
            emit filters->activated(1); // as a click on it
            static_cast<QDialog*>(dialog)->accept(); // the Save button
        });
        chosen = Services().GetSaveFileName(nullptr, options);
        QCOMPARE(chosen, QString::fromStdString((dir / "def0_anim0.gif").string()));
    }

    // The error box keeps its text as given; details go to its detail text,
    // shown on asking, and a box given none has no detail text at all.
    void theDetailsGoToTheBoxsDetailText()
    {
        QStringList seen; // "text | detailed text" of each box
        const auto read = [&] {
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                seen << box->text() + QStringLiteral(" | ") + box->detailedText();
                box->accept();
            });
        };
        read();
        Services().ShowError(nullptr, QStringLiteral("ストリームからの読み取りエラー."),
                             QStringLiteral("ファイル: \"a.dat\"\nファイルが空です"));
        read();
        Services().ShowError(nullptr, QStringLiteral("範囲チェックエラー."));
        QCOMPARE(seen, (QStringList{"ストリームからの読み取りエラー. | ファイル: \"a.dat\"\nファイルが空です",
                                    "範囲チェックエラー. | "}));
    }

    // A note goes beneath the error box open now, the latest one shown, and
    // replaces the note before it; without a box open it goes nowhere.
    void aNoteGoesBeneathTheErrorBoxOpenNow()
    {
        Services().SetOpenErrorNote(QStringLiteral("no box"));
        QStringList seen; // "message | note" of a box, when it is read
        QTimer::singleShot(0, [&] {
            auto* outer = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (outer == nullptr)
                return;
            Services().SetOpenErrorNote(QStringLiteral("first"));
            Services().SetOpenErrorNote(QStringLiteral("second"));
            seen << outer->text() + QStringLiteral(" | ") + outer->informativeText();
            QTimer::singleShot(0, [&] {
                auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (inner == nullptr || inner == outer)
                    return;
                Services().SetOpenErrorNote(QStringLiteral("for the inner box"));
                seen << inner->text() + QStringLiteral(" | ") + inner->informativeText();
                inner->accept();
            });
            Services().ShowError(nullptr, QStringLiteral("inner"));
            Services().SetOpenErrorNote(QStringLiteral("third"));
            seen << outer->text() + QStringLiteral(" | ") + outer->informativeText();
            outer->accept();
        });
        Services().ShowError(nullptr, QStringLiteral("outer"));
        Services().SetOpenErrorNote(QStringLiteral("no box again"));
        QCOMPARE(seen, (QStringList{"outer | second", "inner | for the inner box", "outer | third"}));
    }
};

QTEST_MAIN(QtDialogsTest)
#include "QtDialogsTest.moc"
