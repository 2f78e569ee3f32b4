/*
 * Wraps ready bytes in a filler and passes it to the virtual Write.
 */
#include "Sink.h"

namespace kelvandor {

void TSink::Write(std::span<const uint8_t> Bytes) const
{
    Write([Bytes](TStream& target) { target.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); });
}

} // namespace kelvandor
