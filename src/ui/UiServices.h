#pragma once
// The seam between the windows and the desktop: dialogs, message boxes and
// the clipboard. The program uses the Qt implementation; tests put in one of
// their own so every handler can run without blocking.

#include "archive/SafePath.h"

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace kelvandor::ui {

struct TFileDialogOptions {
    QString Title;
    QString FileName;  // preset name or starting path
    QStringList Filters;
    bool ConfirmOverwrite = false;
};

class TUiServices {
public:
    virtual ~TUiServices() = default;

    // Each returns the chosen path, or an empty string when cancelled.
    virtual QString GetOpenFileName(QWidget* owner, const TFileDialogOptions& options) = 0;
    virtual QString GetSaveFileName(QWidget* owner, const TFileDialogOptions& options) = 0;
    virtual QString GetExistingDirectory(QWidget* owner, const QString& start) = 0;

    // The error box: critical icon, OK button, titled with the application
    // title. details, when given, is the box's detail text (shown on asking):
    // what was read and where, beneath a text that stays as it is.
    virtual void ShowError(QWidget* owner, const QString& text, const QString& details = QString()) = 0;
    // Sets a line beneath the message of the error box open now (the one
    // shown last), in place of any set before; the message itself stays.
    // Nothing happens when no error box is open.
    virtual void SetOpenErrorNote(const QString& note) = 0;
    // A plain box: no icon, one OK button.
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
    // A box that warns of something done only in part.
    virtual void ShowWarning(QWidget* owner, const QString& text) = 0;

    virtual void SetClipboardText(const QString& text) = 0;
};

// Gives a file dialog filters written "label (*.ext)", each shown as written
// and each matching as Windows would: "*.*" matches every name, names without
// a dot included.
void SetNameFilters(QFileDialog& dialog, const QStringList& filters);

// A warning that lists names under a heading: the first MaxNamesShown of
// names, then how many of total are left unlisted (the core's
// NameListText).
[[nodiscard]] QString NameListText(const QString& heading, const QStringList& names, qsizetype total);

// The services in use; the Qt ones unless a test replaced them.
TUiServices& Services();
// Replaces the services (nullptr restores the Qt ones). The caller keeps
// ownership.
void SetServices(TUiServices* services);

} // namespace kelvandor::ui
