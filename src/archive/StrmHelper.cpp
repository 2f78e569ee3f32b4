/*
 * Turns the next bytes of a stream into integers by shifting them together, so the result does not
 * depend on the host's byte order. The signed reads cast what their unsigned twins return, and a
 * record count is also weighed against the bytes left after it.
 */
#include "StrmHelper.h"

#include "Errors.h"
#include "Translation.h"

#include <algorithm>

namespace kelvandor {

int8_t ReadInt8(TStream& stream)
{
    return static_cast<int8_t>(ReadUInt8(stream));
}

uint8_t ReadUInt8(TStream& stream)
{
    uint8_t b;
    stream.ReadBuffer(&b, 1);
    return b;
}

int16_t ReadInt16(TStream& stream)
{
    return static_cast<int16_t>(ReadUInt16(stream));
}

uint16_t ReadUInt16(TStream& stream)
{
    uint8_t b[2];
    stream.ReadBuffer(b, 2);
    return LoadLE16(b);
}

int32_t ReadInt32(TStream& stream)
{
    return static_cast<int32_t>(ReadUInt32(stream));
}

uint32_t ReadUInt32(TStream& stream)
{
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    return LoadLE32(b);
}

int32_t ReadCount(TStream& stream, int64_t recordSize, const char* records)
{
    const int32_t count = ReadInt32(stream);
    // Taken after the count is read, so its own four bytes are not room for records.
    const int64_t start = stream.Position();
    CheckCount(count, recordSize, start, stream.Size(), records, stream.CauseAt({}));
    return count;
}

void CheckCount(int32_t count, int64_t recordSize, int64_t start, int64_t end, const char* records,
                const TErrorCause& origin)
{
    TErrorCause cause = origin;
    // Tested first, since a negative product would pass the size test below.
    if (count < 0) {
        cause.Place = TrFormat("{0}: 数が負です ({1})", Tr(records), count);
        throw ERangeError(cause);
    }
    // recordSize * count stays far inside 64 bits for any 32-bit count.
    if (recordSize * count > end - start) {
        // With 36-byte records a count of 3 needs 108 bytes; start 4 and end 100 leave 96, so it
        // throws.
        cause.Place = TrFormat("{0}はバイト {1} で終わっています。{2} × {3} バイトが必要です", Tr(records),
                               GroupedNumber(static_cast<uint64_t>(std::max<int64_t>(end, 0))), recordSize,
                               GroupedNumber(static_cast<uint64_t>(count)));
        throw EReadError(cause);
    }
}

} // namespace kelvandor
