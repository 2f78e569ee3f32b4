#pragma once
// Sprite files and portal tables opened from disk for preview, outside any
// archive: from the command line, from the File menu, and dropped on the
// sprite viewer. What a file is follows from its file-name part by the rule
// members follow.

#include "formats/MemberKind.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace kelvandor::ui {

class TDragDrop;
class TfrmDD;
class TfrmText;
class Tfrmypf;

// The kind of a file on disk, by its file-name part.
[[nodiscard]] TMemberKind LooseFileKind(const QString& Path);

class TLooseFiles : public QObject {
    Q_OBJECT
public:
    // Makes the sprite viewer take dropped files.
    TLooseFiles(TfrmDD* main, Tfrmypf* ypf, TfrmText* text);

    // Shows Path in the window for its kind; a file of neither kind is an
    // error, as is one that does not load.
    void Open(const QString& Path);
    // The command line: an existing sprite file or portal table named first
    // is shown; any other argument is left alone, without a message.
    void OpenArgument(const QStringList& arguments);

    // The File menu's "プレビュー用にファイルを開く" (the main window's item).
    void miOpenPreviewClick();

private:
    TDragDrop* ddYpf = nullptr; // drops on the sprite viewer
    TfrmDD* frmDD;
    Tfrmypf* frmypf;
    TfrmText* frmText;
    QString FOpenFileName; // where the dialog starts next time
};

} // namespace kelvandor::ui
