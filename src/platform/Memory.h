#pragma once
// Large blocks of memory from the system, for an archive's index.
// LinuxMemory.cpp and WebMemory.cpp make them.

#include <cstddef>

namespace kelvandor::os {

// A block of at least bytes from the system, lazily backed, in huge pages
// when large; throws std::bad_alloc. Its contents are not defined (zeroed
// on the desktop, not in the browser): callers write before they read.
[[nodiscard]] void* AllocateLarge(size_t bytes);
// The most that blocks asked for now may add up to: in the browser, what
// is left of the page's memory to grow into (a WebAssembly page holds at
// most a fixed amount, whatever the machine has); on the desktop the
// system decides, and this is the most a size_t holds.
[[nodiscard]] size_t LargeMemoryRoom();
// Returns a block from AllocateLarge, with the size asked for.
void FreeLarge(void* block, size_t bytes) noexcept;

} // namespace kelvandor::os
