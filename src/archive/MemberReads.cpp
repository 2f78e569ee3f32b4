/*
 * Collects the bytes of several members into one buffer sized up front. A first pass sums the
 * sizes and finds the stretch of the archive they cover, which decides between one read copied out
 * in pieces and a read per member. Both ways walk the indices in the given order, so the layout is
 * the same.
 */
#include "MemberReads.h"

#include "Errors.h"
#include "Streams.h"

#include <algorithm>

namespace kelvandor {

namespace {

constexpr uint64_t SpanSlack = 64 * 1024;

} // namespace

std::vector<uint8_t> ReadMembers(const TAsDat& dat, std::span<const int32_t> indices)
{
    uint64_t total = 0;
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (int32_t index : indices) {
        const uint64_t size = dat.SizeOf(index);
        if (size == 0)
            continue;
        total += size;
        low = std::min<uint64_t>(low, dat.OffsetOf(index));
        high = std::max<uint64_t>(high, uint64_t{dat.OffsetOf(index)} + size);
    }
    std::vector<uint8_t> out(static_cast<size_t>(total));
    // With no bytes wanted, low and high still hold their starting values and give no span.
    if (total == 0)
        return out;
    TFileStream archive(dat.OpenArchiveFile());
    archive.SetOrigin(dat.FileName().string());
    const auto pastEnd = [&](int32_t index) {
        return MemberPastEnd(dat.FileName(), dat.NameView(index), dat.OffsetOf(index), dat.SizeOf(index), archive.Size());
    };
    size_t at = 0;
    // Two members of 1,000 bytes at offsets 0 and 60,000 span 61,000, within 4,000 + 65,536: one
    // read. With the second at 100,000 they are read apart.
    if (high - low <= 2 * total + SpanSlack) {
        std::vector<uint8_t> span(static_cast<size_t>(high - low));
        archive.SetPosition(static_cast<int64_t>(low));
        const auto got = static_cast<uint64_t>(archive.Read(span.data(), static_cast<int64_t>(span.size())));
        for (int32_t index : indices) {
            const uint64_t size = dat.SizeOf(index);
            if (size == 0)
                continue;
            const uint64_t start = dat.OffsetOf(index) - low;
            // A short read fails only for a member that reaches past the bytes got.
            if (start + size > got)
                throw pastEnd(index);
            std::copy_n(span.begin() + static_cast<ptrdiff_t>(start), size, out.begin() + static_cast<ptrdiff_t>(at));
            at += size;
        }
        return out;
    }
    for (int32_t index : indices) {
        const uint32_t size = dat.SizeOf(index);
        if (size == 0)
            continue;
        archive.SetPosition(dat.OffsetOf(index));
        if (archive.Read(out.data() + at, size) != size)
            throw pastEnd(index);
        at += size;
    }
    return out;
}

} // namespace kelvandor
