#include "ErrorBoundary.h"

#include "UiServices.h"

#include <QWidget>

namespace kelvandor::ui {

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ShowException(std::exception_ptr error) noexcept
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("メモリが足りません");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("不明なエラー");
    }
    try {
        Services().ShowError(QApplication::activeWindow(), ErrorBoxText(message));
    } catch (...) {
        // Nothing more can be done if even the box fails.
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

} // namespace kelvandor::ui
