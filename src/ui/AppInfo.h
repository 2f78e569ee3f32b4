#pragma once
// The program's own name and the fonts its windows use.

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

} // namespace kelvandor::ui
