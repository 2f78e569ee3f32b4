// The text preview window (TfrmText): a portal table as lines of text.

#include "TextForm.h"

#include "AppInfo.h"
#include "FileWatch.h"
#include "Paths.h"

#include "archive/Strings.h"
#include "formats/astbl.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelvandor::ui {

TfrmText::TfrmText(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmText"));
    setFont(UiFont(TUiFont::UiGothic));
    // Closing only hides it, and it never keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    txtPreview = new QPlainTextEdit(this);
    txtPreview->setObjectName(QStringLiteral("txtPreview"));
    txtPreview->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtPreview->setReadOnly(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtPreview);
    resize(643, 448);
    FWatch = new TFileWatch(this);
    FWatch->Reload = [this] { ReloadTextFile(); };
}

void TfrmText::ShowText(const QString& FileName, const QString& Text)
{
    const std::u16string name = FileName.toStdU16String();
    setWindowTitle(QString::fromStdU16String(std::u16string(ExtractFileName(name))));
    // A text of an archive's member is not watched; ShowTextFile watches
    // its file.
    FWatch->Stop();
    SetText(Text);
    if (!isVisible()) {
        // Centred over the main window when it appears.
        if (QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr) {
            const QRect frame = frameGeometry();
            move(main->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void TfrmText::SetText(const QString& Text)
{
    // The box keeps lines, not their CR LF ends.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txtPreview->setPlainText(text);
}

void TfrmText::ShowTextFile(const QString& Path)
{
    TAsTbl table;
    table.LoadFromFile(ToPath(Path));
    ShowText(QFileInfo(Path).fileName(), QString::fromStdU16String(PortalText(table)));
    FWatch->Watch(Path);
}

void TfrmText::ReloadTextFile()
{
    TAsTbl table;
    table.LoadFromFile(ToPath(FWatch->FileName()));
    const int cursor = txtPreview->textCursor().position();
    const int scroll = txtPreview->verticalScrollBar()->value();
    SetText(QString::fromStdU16String(PortalText(table)));
    QTextCursor moved = txtPreview->textCursor();
    moved.setPosition(std::min(cursor, txtPreview->document()->characterCount() - 1));
    txtPreview->setTextCursor(moved);
    txtPreview->verticalScrollBar()->setValue(scroll);
}

} // namespace kelvandor::ui
