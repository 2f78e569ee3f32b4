#pragma once
// Services for widget tests: dialogs answer from a script, boxes and the
// clipboard are recorded instead of shown.

#include "ui/UiServices.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace kelvandor::testing {

class TFakeServices : public ui::TUiServices {
public:
    TFakeServices() { ui::SetServices(this); }
    ~TFakeServices() override { ui::SetServices(nullptr); }

    QString GetOpenFileName(QWidget*, const ui::TFileDialogOptions& options) override
    {
        LastOpen = options;
        ++OpenDialogs;
        return NextOpen;
    }
    QString GetSaveFileName(QWidget*, const ui::TFileDialogOptions& options) override
    {
        LastSave = options;
        ++SaveDialogs;
        return NextSave;
    }
    QString GetExistingDirectory(QWidget*, const QString&) override
    {
        ++FolderDialogs;
        return NextFolder;
    }
    void ShowError(QWidget*, const QString& text, const QString& details) override
    {
        Errors << text;
        ErrorDetails << details;
        ++OpenErrors;
        if (OnError)
            OnError();
        --OpenErrors;
    }
    void SetOpenErrorNote(const QString& note) override
    {
        if (OpenErrors > 0)
            ErrorNotes << note;
    }
    void ShowMessage(QWidget* owner, const QString& text) override
    {
        Messages << text;
        MessageOwners << owner;
    }
    void ShowWarning(QWidget*, const QString& text) override
    {
        Warnings << text;
        if (OnWarning)
            OnWarning();
    }
    void SetClipboardText(const QString& text) override { Clipboard = text; }

    QString NextOpen, NextSave, NextFolder;
    ui::TFileDialogOptions LastOpen, LastSave;
    int OpenDialogs = 0, SaveDialogs = 0, FolderDialogs = 0;
    QStringList Errors, Messages, Warnings;
    QStringList ErrorDetails; // each error box's detail text, beside Errors
    QStringList ErrorNotes; // every note set on an open error box, in order
    int OpenErrors = 0;     // error boxes open now, one inside another
    QList<QWidget*> MessageOwners;
    QString Clipboard;
    std::function<void()> OnError, OnWarning; // run while the box would be shown
};

} // namespace kelvandor::testing
