#pragma once
// An array for as many records as an archive index holds: its memory comes
// from the system in one block, in huge pages where the system offers them,
// so a million members cost a few dozen page faults instead of tens of
// thousands. Pages that no record reaches are never touched, so room may be
// reserved generously.

#include "platform/Memory.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvandor {

template <class T>
class TLargeArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TLargeArray() = default;
    // Room for capacity records; more are added by growing.
    explicit TLargeArray(size_t capacity) { Reserve(capacity); }
    ~TLargeArray() { Free(); }
    TLargeArray(TLargeArray&& other) noexcept { Swap(other); }
    TLargeArray& operator=(TLargeArray&& other) noexcept
    {
        TLargeArray(std::move(other)).Swap(*this);
        return *this;
    }
    TLargeArray(const TLargeArray&) = delete;
    TLargeArray& operator=(const TLargeArray&) = delete;

    [[nodiscard]] size_t size() const { return FSize; }
    [[nodiscard]] bool empty() const { return FSize == 0; }
    [[nodiscard]] T* data() { return FData; }
    [[nodiscard]] const T* data() const { return FData; }
    [[nodiscard]] T& operator[](size_t i) { return FData[i]; }
    [[nodiscard]] const T& operator[](size_t i) const { return FData[i]; }
    [[nodiscard]] T& back() { return FData[FSize - 1]; }

    void push_back(const T& value)
    {
        *Room(1) = value;
        ++FSize;
    }
    // Space for n more records past the end, taken with Take.
    [[nodiscard]] T* Room(size_t n)
    {
        if (FCapacity - FSize < n)
            Reserve(FSize + n > FCapacity * 2 ? FSize + n : FCapacity * 2);
        return FData + FSize;
    }
    void Take(size_t n) { FSize += n; }

private:
    void Reserve(size_t capacity)
    {
        if (capacity > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = capacity * sizeof(T);
        T* data = static_cast<T*>(os::AllocateLarge(bytes));
        if (FSize != 0)
            std::memcpy(data, FData, FSize * sizeof(T));
        Free();
        FData = data;
        FCapacity = capacity;
    }
    void Free() noexcept
    {
        if (FData != nullptr)
            os::FreeLarge(FData, FCapacity * sizeof(T));
        FData = nullptr;
        FCapacity = 0;
    }
    void Swap(TLargeArray& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
    }

    T* FData = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
};

} // namespace kelvandor
