#pragma once
// Little-endian integer reads at a stream's current position. Each reads
// exactly its width or throws EReadError.

#include "Streams.h"

#include <cstdint>

namespace kelvandor {

[[nodiscard]] int8_t ReadInt8(TStream& stream);
[[nodiscard]] uint8_t ReadUInt8(TStream& stream);
[[nodiscard]] int16_t ReadInt16(TStream& stream);
[[nodiscard]] uint16_t ReadUInt16(TStream& stream);
[[nodiscard]] int32_t ReadInt32(TStream& stream);
[[nodiscard]] uint32_t ReadUInt32(TStream& stream);

// Reads a signed 32-bit count of records of recordSize bytes each and checks
// it against the bytes the stream still holds, before anything is sized
// from it: a negative count throws ERangeError, a count whose records cannot
// all be there throws EReadError. A damaged count thus never costs an
// allocation larger than the file. records names them for the error's
// place, a text marked with TrLater ("the portal records").
[[nodiscard]] int32_t ReadCount(TStream& stream, int64_t recordSize, const char* records);
// The same check of a count already read, with the records starting at
// byte start and the data ending at byte end; origin says whose bytes they
// are (TStream::CauseAt).
void CheckCount(int32_t count, int64_t recordSize, int64_t start, int64_t end, const char* records,
                const TErrorCause& origin);

// Assembling little-endian values from bytes already in memory.
[[nodiscard]] inline uint16_t LoadLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
[[nodiscard]] inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLE16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

} // namespace kelvandor
