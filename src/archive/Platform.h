#pragma once
// The few operating-system calls the core needs, each behind one function so
// another platform only has to supply this file's implementation.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvandor::os {

using Handle = int;
constexpr Handle InvalidHandle = -1;

// Opens an existing file for reading while other programs may read it but
// not write it. Throws EFOpenError.
Handle OpenReadDenyWrite(const std::filesystem::path& path);
// The same for a regular file that may have gone: returns InvalidHandle when
// the path names nothing, a folder, a pipe or a device, and throws
// EFOpenError only for a regular file that cannot be opened.
Handle OpenRegularReadDenyWrite(const std::filesystem::path& path);
// Creates a file, or empties an existing one, for reading and writing.
// With followLink false, a symbolic link at the path is refused rather than
// written through. Throws EFCreateError.
Handle CreateFile(const std::filesystem::path& path, bool followLink = true);
void Close(Handle h) noexcept;

// Reads up to count bytes; returns how many were read (0 at the end).
// Throws EReadError on a failing read.
int64_t Read(Handle h, void* buffer, int64_t count);
// Writes all count bytes or throws EWriteError.
void Write(Handle h, const void* buffer, int64_t count);
// Origin: 0 from the start, 1 from the current position, 2 from the end.
int64_t Seek(Handle h, int64_t offset, int origin);
int64_t FileSize(Handle h);

// Copies up to count bytes from the current position of `from` to the
// current position of `to` inside the kernel, advancing both. Returns the
// bytes copied, 0 at the end of `from`, or -1 when the kernel cannot do it
// for these files (the caller then copies through a buffer).
int64_t KernelCopy(Handle from, Handle to, int64_t count);

// The path made absolute against the working folder, for messages that name
// a file in full. "." steps are dropped; ".." steps are kept, as a symbolic
// link before one decides where it leads. An empty path stays empty.
[[nodiscard]] std::filesystem::path AbsolutePath(const std::filesystem::path& path);

// The system's text for the latest failure of a call above.
std::string LastErrorText();

} // namespace kelvandor::os
