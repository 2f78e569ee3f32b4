#pragma once
// Many members' bytes at once, for a front end that saves members by the
// thousand where every read of the archive file is dear (the page's worker
// reads a File a slice at a time): members that lie close together in the
// archive cost one read between them.

#include "asdat.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvandor {

// The bytes of members indices, back to back in that order. When the
// members lie close together (the span from the first byte of any to the
// last of any is at most twice their bytes, and a 64 KB gap) the archive
// is read once over that span; otherwise each member is read on its own,
// through one open of the archive. Throws EReadError when the archive ends
// inside any of them, as saving it would, and EArgumentOutOfRange for an
// index outside the archive.
[[nodiscard]] std::vector<uint8_t> ReadMembers(const TAsDat& dat, std::span<const int32_t> indices);

} // namespace kelvandor
