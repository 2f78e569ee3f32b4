#include "TextForm.h"

#include "AppInfo.h"

#include "archive/Strings.h"

#include <QPlainTextEdit>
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
}

void TfrmText::ShowText(const QString& FileName, const QString& Text)
{
    const std::u16string name = FileName.toStdU16String();
    setWindowTitle(QString::fromStdU16String(std::u16string(ExtractFileName(name))));
    // The box keeps lines, not their CR LF ends.
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txtPreview->setPlainText(text);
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

} // namespace kelvandor::ui
