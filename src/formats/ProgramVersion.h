#pragma once
// What the program says of itself when asked for its version: the desktop's
// "バージョン情報" box and the page's show the same text.

#include <string>

namespace kelvandor {

// "Kelvandor", a line break and "Ver." with the version number.
[[nodiscard]] std::string VersionText();

} // namespace kelvandor
