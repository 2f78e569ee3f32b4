/*
 * Presents a window of another stream as a stream of its own, adding FOffset to its own position
 * before each source access. Requests of at least FPieceSize go straight to the source; smaller
 * ones are copied from a held piece, refilled when it does not cover them. The source is
 * positioned anew before each read, so others may move it between calls.
 */
#include "RangeStream.h"

#include "Errors.h"

#include <algorithm>
#include <cstring>

namespace kelvandor {

int64_t TRangeStream::Read(void* buffer, int64_t count)
{
    // A position past the end makes this negative, so the read returns 0.
    count = std::min(count, FCount - FPosition);
    if (count <= 0)
        return 0;
    if (count >= FPieceSize) {
        FSource.SetPosition(FOffset + FPosition);
        const int64_t n = FSource.Read(buffer, count);
        FPosition += n;
        return n;
    }
    const auto held = static_cast<int64_t>(FPiece.size());
    // With bytes 0 to 99 held, 20 bytes from 90 would need byte 109, so a new piece starts at 90.
    if (FPosition < FPieceStart || FPosition + count > FPieceStart + held) {
        FPiece.resize(static_cast<size_t>(std::min(FPieceSize, FCount - FPosition)));
        FSource.SetPosition(FOffset + FPosition);
        const int64_t n = FSource.Read(FPiece.data(), static_cast<int64_t>(FPiece.size()));
        FPiece.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
        FPieceStart = FPosition;
    }
    const int64_t n = std::min(count, FPieceStart + static_cast<int64_t>(FPiece.size()) - FPosition);
    std::memcpy(buffer, FPiece.data() + (FPosition - FPieceStart), static_cast<size_t>(n));
    FPosition += n;
    return n;
}

void TRangeStream::Write(const void*, int64_t)
{
    throw EWriteError();
}

int64_t TRangeStream::Seek(int64_t offset, SeekOrigin origin)
{
    const int64_t base = os::SeekBase(origin, FPosition, FCount);
    if (base + offset < 0)
        throw EReadError();
    FPosition = base + offset;
    return FPosition;
}

} // namespace kelvandor
