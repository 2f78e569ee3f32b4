#pragma once
// The program's own name, the fonts its windows use, and Qt's own texts in
// the windows' language.

#include <QFont>
#include <QString>

namespace kelvandor::ui {

[[nodiscard]] QString ApplicationTitle();
[[nodiscard]] QString VersionText();

enum class TUiFont {
    PGothic, // the windows' font ("ＭＳ Ｐゴシック" where it exists)
    UiGothic // lists and text boxes ("MS UI Gothic" where it exists)
};
// The font of the given kind, 12 pixels high, falling back to a Japanese
// gothic with Hangul that exists on this system.
[[nodiscard]] QFont UiFont(TUiFont kind);

// Qt's own texts (dialog buttons, the file dialogs, the text boxes' pop-up
// menus) in Japanese, as every text of ours is, and Japanese dates and sizes
// in the file dialogs. False when the system has no Japanese Qt catalogue:
// Qt's texts then stay English.
bool LoadQtTranslations();

} // namespace kelvandor::ui
