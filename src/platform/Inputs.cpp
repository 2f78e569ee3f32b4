/*
 * Keeps a process-wide list of file identities behind one mutex, searched linearly with Same both
 * when adding and when asking.
 */
#include "Inputs.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kelvandor::os {

namespace {
std::mutex g_InputsLock;
std::vector<InputIdentity> g_Inputs;
} // namespace

bool InputIdentity::Same(const InputIdentity& other) const
{
    if (Device != other.Device || Inode != other.Inode)
        return false;
    // Birth times decide only when both sides have one; otherwise equal device and inode suffice,
    // so doubt counts as the same file.
    return !BirthKnown || !other.BirthKnown ||
           (BornSeconds == other.BornSeconds && BornNanoseconds == other.BornNanoseconds);
}

void NoteInput(const InputIdentity& id)
{
    const std::lock_guard lock(g_InputsLock);
    if (std::none_of(g_Inputs.begin(), g_Inputs.end(), [&id](const InputIdentity& known) { return known.Same(id); }))
        g_Inputs.push_back(id);
}

bool IsInput(const InputIdentity& id)
{
    const std::lock_guard lock(g_InputsLock);
    return std::any_of(g_Inputs.begin(), g_Inputs.end(), [&id](const InputIdentity& known) { return known.Same(id); });
}

} // namespace kelvandor::os
