#pragma once
// The one place where failures end: every handler that calls the core runs
// inside WithErrorBox, which shows the error box for what it throws and lets
// the program carry on. No exception crosses a Qt frame.

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <exception>
#include <initializer_list>
#include <utility>

namespace kelvandor::ui {

// The error box's text: the message, with a full stop appended when its last
// character's code is above that of the full stop.
[[nodiscard]] QString ErrorBoxText(const QString& message);

// The message a caught exception carries, as the error box shows it.
[[nodiscard]] QString ExceptionMessage(std::exception_ptr error) noexcept;

// The details the core gives of a caught exception's cause, a line each:
// the error box's detail text; empty when it gives none.
[[nodiscard]] QString ExceptionDetails(std::exception_ptr error) noexcept;

// Shows the error box for a caught exception.
void ShowException(std::exception_ptr error) noexcept;

// Runs handler; a failure shows in the error box, and nothing is thrown.
template <class F>
void WithErrorBox(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

// A key of window that runs handler behind the error box; it is also an
// entry of the pop-up menu of each widget in menus.
template <class F>
QAction* AddGuardedAction(QWidget* window, const QString& text, const QKeySequence& key, F handler,
                          std::initializer_list<QWidget*> menus)
{
    auto* action = new QAction(text, window);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [handler] { WithErrorBox(handler); });
    window->addAction(action);
    for (QWidget* menu : menus)
        menu->addAction(action);
    return action;
}

// The application object; its event dispatch is the last line of defence.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kelvandor::ui
