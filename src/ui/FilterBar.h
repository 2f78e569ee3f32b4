#pragma once
// The bar above the main window's member list that narrows the list to the
// names matching a pattern with * and ?: hidden until asked for, it reports
// the pattern once typing pauses, and asks to be closed by Esc or by its
// close button.

#include <QWidget>

class QLineEdit;
class QTimer;

namespace kelvandor::ui {

class FilterBar : public QWidget {
    Q_OBJECT
public:
    // Pause after the last key before a large archive is filtered again.
    static constexpr int TypingPauseMs = 150;

    explicit FilterBar(QWidget* parent);

    // Shows the bar with the pattern selected, ready to be typed over.
    void Open();
    // Empties the pattern.
    void Clear();
    // The pattern typed; SetPattern puts one in without reporting it.
    [[nodiscard]] QString Pattern() const;
    void SetPattern(const QString& pattern);

signals:
    void PatternChanged(const QString& pattern);
    void CloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FEdit;
    QTimer* FTypingPause;
};

} // namespace kelvandor::ui
