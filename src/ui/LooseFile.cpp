/*
 * Shows a sprite file or portal table from disk in its preview window. Drops on the sprite viewer,
 * the command line and the menu's dialog all end in Open, which picks the window by file name
 * alone and lets failures reach its caller as exceptions.
 */
#include "LooseFile.h"

#include "CommandLine.h"
#include "DragDrop.h"
#include "Main.h"
#include "TextForm.h"
#include "UiServices.h"
#include "ypf.h"

#include "archive/Errors.h"

#include <QFileInfo>

namespace kelvandor::ui {

TMemberKind LooseFileKind(const QString& Path)
{
    // Folders in the path don't count: "a.ypf/readme.txt" is judged as "readme.txt".
    return MemberKind(QFileInfo(Path).fileName().toStdU16String());
}

TLooseFiles::TLooseFiles(TfrmDD* main, Tfrmypf* ypf, TfrmText* text)
    : QObject(main), frmDD(main), frmypf(ypf), frmText(text)
{
    ddYpf = new TDragDrop(ypf);
    ddYpf->OnDropFilesComplete = [this](TDragDrop* sender) { Open(sender->FileName()); };
    ddYpf->Loaded();
}

void TLooseFiles::Open(const QString& Path)
{
    switch (LooseFileKind(Path)) {
    case TMemberKind::Sprite:
        frmypf->ShowYPFFile(Path);
        break;
    case TMemberKind::PortalTable:
        frmText->ShowTextFile(Path);
        break;
    case TMemberKind::Other:
        // Unlike TfrmDD::PreviewItem, which passes over a member of neither kind silently, this
        // throws; from the menu, WithErrorBox catches it.
        throw Exception(QStringLiteral("ファイル %1 はプレビューできません。.ypf ファイルか Portals.tbl を選んでください")
                            .arg(QFileInfo(Path).absoluteFilePath())
                            .toStdString());
    }
}

void TLooseFiles::OpenArgument(const QStringList& arguments)
{
    if (const QString file = LooseFileArgument(arguments); !file.isEmpty())
        Open(file);
}

void TLooseFiles::miOpenPreviewClick()
{
    TFileDialogOptions options;
    options.Title = QStringLiteral("プレビュー用にファイルを開く");
    options.FileName = FOpenFileName;
    options.Filters = {QStringLiteral("スプライトとポータル表 (*.ypf Portals.tbl)"),
                       QStringLiteral("すべてのファイル (*.*)")};
    const QString chosen = Services().GetOpenFileName(frmDD, options);
    if (chosen.isEmpty())
        return;
    // Stored before Open, so the dialog starts from this file next time even if opening it throws;
    // cancelling keeps the earlier name.
    FOpenFileName = chosen;
    Open(chosen);
}

} // namespace kelvandor::ui
