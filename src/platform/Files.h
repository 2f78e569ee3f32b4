#pragma once
// Files opened by the system for reading (and, on the desktop, writing):
// handles, reads, writes and positions. Each call is one small function;
// LinuxFiles.cpp makes them on the desktop, WebFiles.cpp in the browser,
// where the page's worker holds the files the user chose.

#include "platform/SystemError.h"

#include <cstdint>
#include <filesystem>

namespace kelvandor {

enum class SeekOrigin { Begin, Current, End };

namespace os {

using Handle = int;
constexpr Handle InvalidHandle = -1;

// A handle a call opened, or InvalidHandle with Error saying why.
struct Opened {
    Handle H = InvalidHandle;
    SystemError Error;
};

// Opens an existing regular file for reading while other programs may read
// it but not write it. Every input of every command comes through here (or
// the one below): the open never waits, so a pipe or device found at the
// path is refused rather than hung on, and the file is noted as one of the
// process's inputs (see Inputs.h), which the writer never replaces. Throws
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
// Throws EReadFailure, with the system's reason, on a failing read.
int64_t Read(Handle h, void* buffer, int64_t count);
// Writes all count bytes or throws EWriteError with the system's reason.
void Write(Handle h, const void* buffer, int64_t count);
// Moves to offset from origin and returns the new position. A position
// before the start is EReadError, as for every stream; another failure
// (a handle that cannot seek) is EReadFailure; an origin that is none of
// SeekOrigin's is EArgumentOutOfRange.
int64_t Seek(Handle h, int64_t offset, SeekOrigin origin);
// Throws EReadFailure.
int64_t FileSize(Handle h);

// Where a seek from origin starts, for a file at position of size bytes:
// the one rule every stream and platform positions by. Throws
// EArgumentOutOfRange for an origin that is none of SeekOrigin's.
[[nodiscard]] int64_t SeekBase(SeekOrigin origin, int64_t position, int64_t size);

// Copies up to count bytes from the current position of `from` to the
// current position of `to` inside the kernel, advancing both. Returns the
// bytes copied, 0 at the end of `from`, or -1 when the system cannot do it
// for these files (the caller then copies through a buffer).
int64_t KernelCopy(Handle from, Handle to, int64_t count);

} // namespace os
} // namespace kelvandor
