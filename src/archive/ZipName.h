#pragma once
// The name of the one zip file a save of members writes where there is no
// folder to write them into (the page, in a browser without folder access).

#include <string>
#include <string_view>

namespace kelvandor {

// The archive's file name (UTF-8) with ".zip" in place of a ".dat" ending in
// any case, or after a name without one: "demo.dat" gives "demo.zip".
[[nodiscard]] std::string ZipNameFor(std::string_view archiveName);

} // namespace kelvandor
