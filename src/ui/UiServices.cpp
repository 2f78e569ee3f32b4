/*
 * Runs the program's dialogs, message boxes and clipboard writes through Qt, behind an interface
 * that can be swapped at run time. Callers reach it through Services(), which reads one pointer,
 * set to the built-in Qt object until SetServices changes it. Both file dialogs are built the same
 * way: filters first, then the preset, then a blocking exec() whose rejection gives an empty
 * string. Error boxes share a pointer to the innermost open one, so code that runs while it is up
 * can add a line to it.
 */
#include "UiServices.h"

#include "AppInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

#include <string>
#include <utility>
#include <vector>

namespace kelvandor::ui {

namespace {

class TQtUiServices final : public TUiServices {
public:
    QString GetOpenFileName(QWidget* owner, const TFileDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.Title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog, false);
        SetNameFilters(dialog, options.Filters);
        Preset(dialog, options.FileName);
        if (!dialog.nameFilters().isEmpty())
            dialog.selectNameFilter(dialog.nameFilters().first());
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QString GetSaveFileName(QWidget* owner, const TFileDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.Title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
        SetNameFilters(dialog, options.Filters);
        Preset(dialog, options.FileName);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QString GetExistingDirectory(QWidget* owner, const QString& start) override
    {
        return QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    }

    void ShowError(QWidget* owner, const QString& text, const QString& details) override
    {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, owner);
        if (!details.isEmpty())
            box.setDetailedText(details);
        // exec() runs a nested event loop, so a second error can open while this box is up. The
        // previous pointer is put back afterwards: with A and then B open, notes go to B until it
        // closes, then to A again.
        const QPointer<QMessageBox> outer = std::exchange(FOpenError, &box);
        box.exec();
        FOpenError = outer;
    }

    void SetOpenErrorNote(const QString& note) override
    {
        if (FOpenError != nullptr)
            FOpenError->setInformativeText(note);
    }

    void ShowMessage(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, owner);
        box.exec();
    }

    void ShowWarning(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, ApplicationTitle(), text, QMessageBox::Ok, owner);
        box.exec();
    }

    void SetClipboardText(const QString& text) override { QApplication::clipboard()->setText(text); }

private:
    QPointer<QMessageBox> FOpenError;

    // A preset is a folder to start in, a path, or a bare file name.
    static void Preset(QFileDialog& dialog, const QString& preset)
    {
        if (preset.isEmpty())
            return;
        const QFileInfo info(preset);
        if (info.isDir()) {
            dialog.setDirectory(preset);
            return;
        }
        // Only a preset with a slash brings its folder: "C:/data/a.dat" starts in C:/data with
        // a.dat filled in, while plain "a.dat" leaves the dialog's own folder alone.
        if (preset.contains(QLatin1Char('/')))
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
};

TQtUiServices g_QtServices;
TUiServices* g_Services = &g_QtServices;

} // namespace

void SetNameFilters(QFileDialog& dialog, const QStringList& filters)
{
    // Each filter is shown as given; the patterns the dialog applies follow
    // in a last pair of brackets that it does not show. There "*.*" becomes
    // "*": Qt matches it only against names with a dot, which would hide
    // archives without an extension.
    static const QRegularExpression patternsAtEnd(QStringLiteral(R"(\(([^()]*)\)\s*$)"));
    QStringList applied;
    for (const QString& filter : filters) {
        const QRegularExpressionMatch match = patternsAtEnd.match(filter);
        // A filter that doesn't end in brackets matches every name.
        QStringList patterns = match.hasMatch() ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                                : QStringList{QStringLiteral("*")};
        for (QString& pattern : patterns)
            if (pattern == QStringLiteral("*.*"))
                pattern = QStringLiteral("*");
        // "All (*.*)" becomes "All (*.*) (*)": the label keeps its own brackets and the added pair
        // is the one applied. The two-argument arg() fills both places in one pass, so a "%2"
        // inside a label is left as it is.
        applied << QStringLiteral("%1 (%2)").arg(filter.trimmed(), patterns.join(QLatin1Char(' ')));
    }
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(applied);
}

TUiServices& Services()
{
    return *g_Services;
}

void SetServices(TUiServices* services)
{
    g_Services = services != nullptr ? services : &g_QtServices;
}

QString NameListText(const QString& heading, const QStringList& names, qsizetype total)
{
    std::vector<std::string> lines;
    for (const QString& name : names.mid(0, static_cast<qsizetype>(MaxNamesShown)))
        lines.push_back(name.toStdString());
    // The qualified name is needed: inside this namespace the plain one finds this function, not
    // the core's. Only the names to be listed are converted, so total carries the full count; it
    // must not be negative, as it is cast to size_t.
    return QString::fromStdString(kelvandor::NameListText(heading.toStdString(), lines, static_cast<size_t>(total)));
}

} // namespace kelvandor::ui
