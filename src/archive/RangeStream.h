#pragma once
// A stretch of another stream as a stream of its own.

#include "Streams.h"

#include <cstdint>
#include <vector>

namespace kelvandor {

// Count bytes of another stream from byte Offset on, as a stream of their
// own (positions from 0, Size() is Count), read on demand: a reader that
// needs a few parts of a large member reads those alone. Reads smaller
// than a piece come through one piece held at a time; larger ones go
// straight to the source. Read-only.
class TRangeStream : public TStream {
public:
    TRangeStream(TStream& source, int64_t offset, int64_t count, int64_t pieceSize)
        : FSource(source), FOffset(offset), FCount(count), FPieceSize(pieceSize)
    {
    }

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    [[nodiscard]] int64_t Size() override { return FCount; }

private:
    TStream& FSource;
    int64_t FOffset;
    int64_t FCount;
    int64_t FPieceSize;
    int64_t FPosition = 0;
    std::vector<uint8_t> FPiece;
    int64_t FPieceStart = 0; // position of FPiece[0]
};

} // namespace kelvandor
