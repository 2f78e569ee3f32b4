// The browser: large blocks from the heap.

#include "Memory.h"

#include <cstdlib>
#include <new>

namespace kelvandor::os {

// Not zeroed: clearing the room for a million members' names took longer
// than reading them, and made all of it resident.
void* AllocateLarge(size_t bytes)
{
    void* block = std::malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void FreeLarge(void* block, size_t) noexcept
{
    std::free(block);
}

} // namespace kelvandor::os
