// Linux: large blocks mapped anonymously, in transparent huge pages when
// large.

#include "Memory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kelvandor::os {

namespace {
// The size of a huge page on the machines we run on; elsewhere the
// alignment only costs a little address space.
constexpr size_t HugePage = size_t{2} << 20;
// Smaller blocks keep ordinary pages: a huge page for a small archive would
// be mostly empty memory.
constexpr size_t HugeFrom = 4 * HugePage;

size_t RoundUp(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

size_t Length(size_t bytes)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return bytes >= HugeFrom ? RoundUp(bytes, HugePage) : RoundUp(bytes == 0 ? 1 : bytes, page);
}
} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    const size_t length = Length(bytes);
    // For huge pages, one more than asked for, so the block can start on one.
    const size_t slack = bytes >= HugeFrom ? HugePage : 0;
    void* mapped = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    if (slack == 0)
        return mapped;
    auto* base = static_cast<char*>(mapped);
    auto* block = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(base), HugePage));
    if (block != base)
        ::munmap(base, static_cast<size_t>(block - base));
    if (char* end = block + length; end != base + length + slack)
        ::munmap(end, static_cast<size_t>(base + length + slack - end));
    // Only advice: without huge pages the block works the same.
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void FreeLarge(void* block, size_t bytes) noexcept
{
    if (block != nullptr)
        ::munmap(block, Length(bytes));
}

size_t LargeMemoryRoom()
{
    return SIZE_MAX;
}

} // namespace kelvandor::os
