/*
 * Reports a filter pattern once typing rests: each edit restarts a single-shot timer, and its
 * timeout emits the text. Esc and the close button only ask for closing; hiding the bar is left to
 * whoever receives the signal.
 */
#include "FilterBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace kelvandor::ui {

FilterBar::FilterBar(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FTypingPause(new QTimer(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->addWidget(new QLabel(QStringLiteral("絞り込み:"), this));
    FEdit->setObjectName(QStringLiteral("edFilter"));
    FEdit->setPlaceholderText(QStringLiteral("ファイル名 (* と ? が使えます)"));
    FEdit->setClearButtonEnabled(true);
    layout->addWidget(FEdit, 1);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("絞り込みを解除 (Esc)"));
    layout->addWidget(close);
    // Hidden explicitly, so showing the parent window does not show the bar with it.
    hide();
    FTypingPause->setSingleShot(true);
    FTypingPause->setInterval(TypingPauseMs);
    connect(FEdit, &QLineEdit::textChanged, FTypingPause, qOverload<>(&QTimer::start));
    connect(FTypingPause, &QTimer::timeout, this, [this] { emit PatternChanged(FEdit->text()); });
    connect(close, &QToolButton::clicked, this, &FilterBar::CloseRequested);
    FEdit->installEventFilter(this);
}

void FilterBar::Open()
{
    show();
    FEdit->setFocus();
    FEdit->selectAll();
}

void FilterBar::Clear()
{
    FTypingPause->stop();
    FEdit->clear();
}

QString FilterBar::Pattern() const
{
    return FEdit->text();
}

void FilterBar::SetPattern(const QString& pattern)
{
    FEdit->setText(pattern);
    // Stopped after setText, not before: setText emits textChanged at once, which starts the
    // timer, and the pattern would then be reported.
    FTypingPause->stop();
}

bool FilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit CloseRequested();
        // The key is used up here, so the line edit and the window do not act on Esc as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kelvandor::ui
