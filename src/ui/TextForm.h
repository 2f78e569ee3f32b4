#pragma once
// The text preview window: a block of text under a caption taken from a
// file name. Created once, hidden, and reused for every text shown.

#include <QWidget>

class QPlainTextEdit;

namespace kelvandor::ui {

class TFileWatch;

class TfrmText : public QWidget {
    Q_OBJECT
public:
    explicit TfrmText(QWidget* parent = nullptr);

    // Caption: the file-name part of FileName; the box then holds Text
    // (lines end in CR LF) and the window comes to the front.
    void ShowText(const QString& FileName, const QString& Text);
    // Shows the portal table at Path as text and reloads it whenever it
    // changes on disk, keeping the cursor and the scroll position.
    void ShowTextFile(const QString& Path);
    [[nodiscard]] TFileWatch* FileWatch() const { return FWatch; }

    QPlainTextEdit* txtPreview = nullptr;

private:
    void SetText(const QString& Text);
    void ReloadTextFile();

    TFileWatch* FWatch = nullptr;
};

} // namespace kelvandor::ui
