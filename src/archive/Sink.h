#pragma once
// Where the system's writers put a file they make: an archive, a sprite, a
// member's bytes. On the desktop the sink is a file written through the one
// file writer (TFileSink, FileWriter.h); in the browser it is a stream the
// page hands over. Writers know only the sink, so each front end links the
// writing it uses and nothing else.

#include "Streams.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kelvandor {

// Writes a file's bytes into the stream it is given.
using TFileFiller = std::function<void(TStream&)>;

class TSink {
public:
    virtual ~TSink() = default;
    // Makes the file: Fill writes its bytes into the stream given, once.
    // What Fill throws passes through, and so do the sink's own failures
    // (a file that cannot be created or written).
    virtual void Write(const TFileFiller& Fill) const = 0;
    // The file of exactly these bytes.
    void Write(std::span<const uint8_t> Bytes) const;
};

// The bytes go into a stream its holder keeps (a memory stream, the page's
// stream), at its position, as they are written; what becomes of a file
// whose filling failed is the holder's to decide.
class TStreamSink : public TSink {
public:
    explicit TStreamSink(TStream& Stream) : FStream(Stream) {}
    void Write(const TFileFiller& Fill) const override { Fill(FStream); }
    using TSink::Write;

private:
    TStream& FStream;
};

} // namespace kelvandor
