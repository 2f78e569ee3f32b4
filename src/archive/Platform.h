#pragma once
// The few operating-system calls the core needs, each behind one function so
// another platform only has to supply this file's implementation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvandor::os {

using Handle = int;
constexpr Handle InvalidHandle = -1;

// Opens an existing regular file for reading while other programs may read
// it but not write it. Every input of every command comes through here (or
// the two below): the open never waits, so a pipe or device found at the
// path is refused rather than hung on, and the file is noted as one of the
// process's inputs, which the writer never replaces (IsInput). Throws
// EFOpenError, for a folder, pipe, device or socket too.
Handle OpenReadDenyWrite(const std::filesystem::path& path);
// The same for a regular file that may have gone: returns InvalidHandle when
// the path names nothing, a folder, a pipe or a device, and throws
// EFOpenError only for a regular file that cannot be opened.
Handle OpenRegularReadDenyWrite(const std::filesystem::path& path);
// Creates a file, or empties an existing one, for reading and writing.
// Throws EFCreateError.
Handle CreateFile(const std::filesystem::path& path);
void Close(Handle h) noexcept;

// Reads up to count bytes; returns how many were read (0 at the end).
// Throws EReadError on a failing read.
int64_t Read(Handle h, void* buffer, int64_t count);
// Writes all count bytes or throws EWriteError.
void Write(Handle h, const void* buffer, int64_t count);
// Origin: 0 from the start, 1 from the current position, 2 from the end.
int64_t Seek(Handle h, int64_t offset, int origin);
int64_t FileSize(Handle h);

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
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies up to count bytes from the current position of `from` to the
// current position of `to` inside the kernel, advancing both. Returns the
// bytes copied, 0 at the end of `from`, or -1 when the kernel cannot do it
// for these files (the caller then copies through a buffer).
int64_t KernelCopy(Handle from, Handle to, int64_t count);

// Folders for writing. A folder handle names a folder that stays the same
// whatever happens to its path afterwards; names relative to it are single
// path components, and none of these calls follows a symbolic link at them.
enum class LinkCheck { NotThere, Folder, Link, Other };

// Opens a folder the user chose (its own path may pass through links),
// creating it and its parents first when create is true. Returns
// InvalidHandle, with LastErrorText() telling why, when that fails.
Handle OpenFolder(const std::filesystem::path& path, bool create);
// A second handle to what h names, closed on its own; InvalidHandle when
// none can be had.
Handle Duplicate(Handle h);
// Opens the folder name inside dir, creating it when create is true. Returns
// InvalidHandle, with LastErrorText() telling why, when name is a symbolic
// link, not a folder, missing (and create is false) or cannot be opened.
Handle OpenSubfolder(Handle dir, const std::string& name, bool create);
// Opens the regular file name inside dir to compare it with what is about
// to be written there: no link is followed, no pipe waited on, and the file
// is not noted as an input, so it may still be replaced. InvalidHandle when
// name is not a regular file or cannot be opened.
Handle OpenToCompare(Handle dir, const std::string& name);
// What name inside dir is, without following it.
LinkCheck Inspect(Handle dir, const std::string& name);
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
    // One of the files this process has opened as an input, however it was
    // named then. Inputs are remembered for the life of the process: a
    // command reads before it writes, and may have closed its input by then.
    bool Input = false;
    FileAttributes Attributes; // of a regular file
};
[[nodiscard]] Occupant Examine(Handle dir, const std::string& name);
// Gives the file open at h those attributes: the owner and group where this
// process may (silently kept as they are where it may not), and the mode;
// the set-user and set-group bits only with the owner and group they
// belonged to. False, with LastErrorText() telling why, when the mode
// cannot be set.
bool TakeAttributes(Handle h, const FileAttributes& attributes);

// A file being written that has no place among the folder's names until it
// is complete. Where the system offers unnamed files it is one (a process
// killed in the middle leaves nothing behind); elsewhere it has a name
// beginning with the prefix, removed by the writer on failure and by the
// process on SIGINT, SIGTERM and SIGHUP when they would end it.
struct Temporary {
    Handle File = InvalidHandle;
    std::string Name; // empty while the file is unnamed
    int Pending = -1; // its place in the table of names the signal handler removes
};
// Creates the temporary inside dir, for reading and writing; File is
// InvalidHandle, with LastErrorText() telling why, when that fails.
[[nodiscard]] Temporary CreateTemporary(Handle dir, const std::string& prefix);
// The named kind only, which CreateTemporary falls back to.
[[nodiscard]] Temporary CreateNamedTemporary(Handle dir, const std::string& prefix);
// Puts a complete unnamed temporary in place under to when nothing has that
// name, in one step that never replaces anything. False when something has
// it (errno EEXIST), when the temporary has a name, or on failure, with
// LastErrorText() telling why; the temporary is then as it was.
bool PublishTemporaryWhereFree(Handle dir, Temporary& temporary, const std::string& to);
// Puts the complete temporary in place under to, replacing what to names (a
// link itself, not what it points at) in one step; replacing says whether
// something was there when last looked. False on failure, with
// LastErrorText() telling why; the temporary then still needs DiscardTemporary.
bool PublishTemporary(Handle dir, Temporary& temporary, const std::string& prefix, const std::string& to,
                      bool replacing);
// Closes the temporary and removes what is left of it.
void DiscardTemporary(Handle dir, Temporary& temporary) noexcept;
// Renames from to to inside dir, replacing what to names (a link itself, not
// what it points at). False on failure, with LastErrorText() telling why.
bool RenameInside(Handle dir, const std::string& from, const std::string& to);
void RemoveInside(Handle dir, const std::string& name) noexcept;
// The path made absolute against the working folder, for messages that name
// a file in full. "." steps are dropped; ".." steps are kept, as a symbolic
// link before one decides where it leads. An empty path stays empty.
[[nodiscard]] std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// A block of at least bytes from the system, lazily backed, in huge pages
// when large; throws std::bad_alloc. Its contents are not defined (zeroed
// here, not in the browser's build): callers write before they read.
[[nodiscard]] void* AllocateLarge(size_t bytes);
// Returns a block from AllocateLarge, with the size asked for.
void FreeLarge(void* block, size_t bytes) noexcept;

// The folder of the running program's own file, links resolved; empty
// when the system does not say.
[[nodiscard]] std::filesystem::path ExecutableFolder();

// A font file for drawing text: the installed face of Family that covers
// Language (a BCP 47 tag such as "ko"), as the system's font configuration
// finds it, with the index of the face inside a collection. Nothing when
// no font of that family is installed.
struct FontFile {
    std::filesystem::path Path;
    int Index = 0;
};
[[nodiscard]] std::optional<FontFile> FindFont(const std::string& Family, const std::string& Language);

// The system's text for the latest failure of a call above.
std::string LastErrorText();

} // namespace kelvandor::os
