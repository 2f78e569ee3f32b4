#pragma once
// The name of the one zip file a save of members writes where there is no
// folder to write them into (the page, in a browser without folder access).

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvandor {

struct TMemberSavePlan;

// The archive's file name (UTF-8) with ".zip" in place of a ".dat" ending in
// any case, or after a name without one: "demo.dat" gives "demo.zip".
[[nodiscard]] std::string ZipNameFor(std::string_view archiveName);

// The zip of a save of some of the archive's members, named by what it
// holds, so that saves of different selections do not all come out as
// "demo.zip" (and the browser's "demo (1).zip"): the archive's name alone
// when the save holds every one of its ArchiveMembers members; "demo -
// body.ypf.zip" for one file, by its file name; "demo - chr.zip" when every
// file lies in one folder, by that folder's path ("chr - sub" for
// "chr/sub"); "demo - 12 個のファイル.zip" for any other choice. Refused
// members and those a later one replaces do not count.
[[nodiscard]] std::string ZipNameFor(std::string_view archiveName, const TMemberSavePlan& Plan, size_t ArchiveMembers);

} // namespace kelvandor
