#pragma once
// The files this process has opened as inputs, which the one writer never
// replaces, however they are named when it writes. They are remembered for
// the life of the process: a command reads before it writes, and may have
// closed its input by then. The platform's open notes each input here; its
// look at a name about to be replaced asks.

#include <cstdint>

namespace kelvandor::os {

// A file as the registry knows it. The birth time, where the file system
// records one, tells a file apart from a later one that was given the same
// inode after the first was deleted.
struct InputIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t BornSeconds = 0;
    uint32_t BornNanoseconds = 0;
    bool BirthKnown = false;

    [[nodiscard]] bool Same(const InputIdentity& other) const;
};

// Notes a file opened as an input; one already noted is not added twice
// (archives are opened again for each member saved).
void NoteInput(const InputIdentity& id);
[[nodiscard]] bool IsInput(const InputIdentity& id);

} // namespace kelvandor::os
