#pragma once
// Folders the desktop writes into, for the one file writer. A folder handle
// names a folder that stays the same whatever happens to its path
// afterwards; names relative to it are single path components, and none of
// these calls follows a symbolic link at them. LinuxFolders.cpp makes them.

#include "platform/Files.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvandor::os {

enum class LinkCheck { NotThere, Folder, Link, Other };

// Opens a folder the user chose (its own path may pass through links),
// creating it and its parents first when create is true.
[[nodiscard]] Opened OpenFolder(const std::filesystem::path& path, bool create);
// A second handle to what h names, closed on its own.
[[nodiscard]] Opened Duplicate(Handle h);
// Opens the folder name inside dir, creating it when create is true. Fails
// when name is a symbolic link, not a folder, missing (and create is false)
// or cannot be opened.
[[nodiscard]] Opened OpenSubfolder(Handle dir, const std::string& name, bool create);
// Opens the regular file name inside dir to compare it with what is about
// to be written there: no link is followed, no pipe waited on, and the file
// is not noted as an input, so it may still be replaced. InvalidHandle when
// name is not a regular file or cannot be opened.
[[nodiscard]] Handle OpenToCompare(Handle dir, const std::string& name);
// What name inside dir is, without following it.
[[nodiscard]] LinkCheck Inspect(Handle dir, const std::string& name);

// What a file being replaced keeps: its permission bits, owner and group.
struct FileAttributes {
    uint32_t Mode = 0;
    uint32_t Owner = 0;
    uint32_t Group = 0;
};
// What name inside dir is, without following it, with one look.
struct Occupant {
    LinkCheck Kind = LinkCheck::NotThere;
    bool Regular = false;
    // One of the files this process has opened as an input (Inputs.h).
    bool Input = false;
    FileAttributes Attributes; // of a regular file
};
[[nodiscard]] Occupant Examine(Handle dir, const std::string& name);
// Gives the file open at h those attributes: the owner and group where this
// process may (silently kept as they are where it may not), and the mode;
// the set-user and set-group bits only with the owner and group they
// belonged to. Fails when the mode cannot be set.
[[nodiscard]] SystemError TakeAttributes(Handle h, const FileAttributes& attributes);

} // namespace kelvandor::os
