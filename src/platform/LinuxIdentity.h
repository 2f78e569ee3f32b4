#pragma once
// Linux: a file's identity for the inputs' registry, from one statx look.
// Shared by the files' open, which notes inputs, and the folders' look at a
// name about to be replaced.

#include "platform/Inputs.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kelvandor::os {

// What a look at a file asks for: its kind and mode, what identifies it,
// and its owner and group.
constexpr unsigned IdentityFields = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME | STATX_UID | STATX_GID;

inline InputIdentity IdentityFromStatx(const struct statx& sx)
{
    InputIdentity id;
    id.Device = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    id.Inode = sx.stx_ino;
    id.BirthKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (id.BirthKnown) {
        id.BornSeconds = sx.stx_btime.tv_sec;
        id.BornNanoseconds = sx.stx_btime.tv_nsec;
    }
    return id;
}

} // namespace kelvandor::os
