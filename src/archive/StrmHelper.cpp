#include "StrmHelper.h"

#include "Errors.h"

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

int32_t ReadCount(TStream& stream, int64_t recordSize)
{
    const int32_t count = ReadInt32(stream);
    CheckCount(count, recordSize, stream.Size() - stream.Position());
    return count;
}

void CheckCount(int32_t count, int64_t recordSize, int64_t remaining)
{
    if (count < 0)
        throw ERangeError();
    // recordSize * count stays far inside 64 bits for any 32-bit count.
    if (recordSize * count > remaining)
        throw EReadError();
}

} // namespace kelvandor
