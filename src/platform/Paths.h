#pragma once
// What paths name on the desktop: a path in full for messages, the
// program's own folder, and whether two paths name one file.
// LinuxPaths.cpp makes them.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kelvandor::os {

// The path made absolute against the working folder, for messages that name
// a file in full. "." steps are dropped; ".." steps are kept, as a symbolic
// link before one decides where it leads. An empty path stays empty.
[[nodiscard]] std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// The folder of the running program's own file, links resolved; empty
// when the system does not say.
[[nodiscard]] std::filesystem::path ExecutableFolder();

// Which file a path names, links followed: two paths name the same file,
// whatever their spelling, hard links and symbolic links included, exactly
// when their identities are equal. Nothing when the path names nothing.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// True when both paths name the same file (the same device and inode),
// whatever the paths; false when either names nothing.
[[nodiscard]] bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace kelvandor::os
