/*
 * Turns exceptions thrown while Qt delivers an event into an error box. TApplication::notify
 * catches them and passes them as an exception_ptr to ShowException, whose two helpers each
 * rethrow it to learn its type.
 */
#include "ErrorBoundary.h"

#include "UiServices.h"
#include "archive/Errors.h"

#include <QStringList>
#include <QWidget>

namespace kelvandor::ui {

QString ErrorBoxText(const QString& message)
{
    // Compares character codes: letters and kana lie above '.', so "失敗" becomes "失敗.", while a
    // message ending in '.', '!' or ')' stays as it is.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString ExceptionMessage(std::exception_ptr error) noexcept
{
    try {
        // std::bad_alloc is itself a std::exception, so its handler has to stand first to be
        // reached.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("メモリが足りません");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("不明なエラー");
    }
}

QString ExceptionDetails(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Building the lines can throw too, and an exception leaving a noexcept function would end
        // the program.
        try {
            QStringList lines;
            for (const std::string& line : ErrorDetails(e))
                lines << QString::fromStdString(line);
            return lines.join(QLatin1Char('\n'));
        } catch (...) {
            return {};
        }
    } catch (...) {
        return {};
    }
}

void ShowException(std::exception_ptr error) noexcept
{
    const QString message = ExceptionMessage(error);
    const QString details = ExceptionDetails(error);
    try {
        Services().ShowError(QApplication::activeWindow(), ErrorBoxText(message), details);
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
        // Tells Qt the event was not handled; the event loop goes on.
        return false;
    }
}

} // namespace kelvandor::ui
