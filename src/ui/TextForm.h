#pragma once
// The text preview window: a block of text under a caption taken from a
// file name. Created once, hidden, and reused for every text shown.

#include <QWidget>

class QPlainTextEdit;

namespace kelvandor::ui {

class TfrmText : public QWidget {
    Q_OBJECT
public:
    explicit TfrmText(QWidget* parent = nullptr);

    // Caption: the file-name part of FileName; the box then holds Text
    // (lines end in CR LF) and the window comes to the front.
    void ShowText(const QString& FileName, const QString& Text);

    QPlainTextEdit* txtPreview = nullptr;
};

} // namespace kelvandor::ui
