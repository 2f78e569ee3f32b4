// The browser: large blocks from the heap.

#include "Memory.h"

#include <cstdlib>
#include <emscripten/heap.h>
#include <unistd.h>
#include <cstdint>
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

size_t LargeMemoryRoom()
{
    // The heap's top: memory freed below it is not counted, so this errs
    // on the side of too little.
    const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
    const size_t most = emscripten_get_heap_max();
    return most > top ? most - top : 0;
}

void FreeLarge(void* block, size_t) noexcept
{
    std::free(block);
}

} // namespace kelvandor::os
