#pragma once
// Where an import of every sprite of an archive finds its edits: the
// folders an export of them all made (see SpriteFolders). A folder that no
// member's folder is, or one that several members' folders lead to, would
// have its edits lost or put into the wrong sprite without a word; such
// folders are found before anything is imported.

#include "archive/asdat.h"
#include "formats/Export.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvandor {

// A line for every folder under Root that holds edits no member would take:
// - one named as a sprite is (folded, "X.YPF" too) or holding a sidecar
//   that is no member's folder and leads to none, with the sprite members
//   its name most likely meant (the same last part with A to Z folded, or
//   failing that the nearest last parts);
// - one that the folders of two or more members lead to (a link between
//   them, or a file system that folds letters), with those members.
// Other folders (notes, backups) are looked into for such folders and
// otherwise left alone. Folders are Dat's SpriteFolders. Empty when every
// edit has its one member.
[[nodiscard]] std::vector<std::string> StraySpriteFolders(const TAsDat& Dat, const std::vector<TSpriteFolder>& Folders,
                                                          const std::filesystem::path& Root);

} // namespace kelvandor
