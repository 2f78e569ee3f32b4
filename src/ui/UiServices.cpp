#include "UiServices.h"

#include "AppInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>

namespace kelvandor::ui {

namespace {

QString JoinFilters(const QStringList& filters)
{
    return filters.join(QStringLiteral(";;"));
}

class TQtUiServices final : public TUiServices {
public:
    QString GetOpenFileName(QWidget* owner, const TFileDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.Title, QString(), JoinFilters(options.Filters));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog, false);
        Preset(dialog, options.FileName);
        if (!options.Filters.isEmpty())
            dialog.selectNameFilter(options.Filters.first());
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QString GetSaveFileName(QWidget* owner, const TFileDialogOptions& options) override
    {
        QFileDialog dialog(owner, options.Title, QString(), JoinFilters(options.Filters));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
        Preset(dialog, options.FileName);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QString GetExistingDirectory(QWidget* owner, const QString& start) override
    {
        return QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    }

    void ShowError(QWidget* owner, const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, owner);
        box.exec();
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
        if (preset.contains(QLatin1Char('/')))
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
};

TQtUiServices g_QtServices;
TUiServices* g_Services = &g_QtServices;

} // namespace

TUiServices& Services()
{
    return *g_Services;
}

void SetServices(TUiServices* services)
{
    g_Services = services != nullptr ? services : &g_QtServices;
}

} // namespace kelvandor::ui
