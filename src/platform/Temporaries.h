#pragma once
// Files being written that have no place among a folder's names until they
// are complete, put in place in one step. LinuxTemporaries.cpp makes them.

#include "platform/Files.h"

#include <string>

namespace kelvandor::os {

// Where the system offers unnamed files it is one (a process killed in the
// middle leaves nothing behind); elsewhere it has a name beginning with the
// prefix, removed by the writer on failure and by the process on SIGINT,
// SIGTERM and SIGHUP when they would end it.
struct Temporary {
    Handle File = InvalidHandle;
    std::string Name; // empty while the file is unnamed
    int Pending = -1; // its place in the table of names the signal handler removes
    SystemError Error; // why File is InvalidHandle
};
// Creates the temporary inside dir, for reading and writing.
[[nodiscard]] Temporary CreateTemporary(Handle dir, const std::string& prefix);
// The named kind only, which CreateTemporary falls back to.
[[nodiscard]] Temporary CreateNamedTemporary(Handle dir, const std::string& prefix);
// Puts a complete unnamed temporary in place under to when nothing has that
// name, in one step that never replaces anything. Fails (NameTaken) when
// something has it, and when the temporary has a name; the temporary is
// then as it was.
[[nodiscard]] SystemError PublishTemporaryWhereFree(Handle dir, Temporary& temporary, const std::string& to);
// Puts the complete temporary in place under to, replacing what to names (a
// link itself, not what it points at) in one step; replacing says whether
// something was there when last looked. On failure the temporary still
// needs DiscardTemporary.
[[nodiscard]] SystemError PublishTemporary(Handle dir, Temporary& temporary, const std::string& prefix,
                                           const std::string& to, bool replacing);
// Closes the temporary and removes what is left of it.
void DiscardTemporary(Handle dir, Temporary& temporary) noexcept;

} // namespace kelvandor::os
