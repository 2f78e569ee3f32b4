/*
 * Assembles PNG files as byte strings without checking that the pieces agree. Header, pixel and
 * end chunks all pass through PngChunk, which adds the length and checksum. The pixel makers first
 * push their rows through a single zlib stream, and PngFile puts the signature before the chunks
 * in the order given.
 */
#include "PngChunks.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace kelvandor::writers {

namespace {

void PutU32BE(Bytes& out, uint32_t v)
{
    // Most significant byte first: 300 becomes 0, 0, 1, 44.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Deflates rows handed over one at a time into one zlib stream.
class Deflater {
public:
    Deflater()
    {
        if (deflateInit(&FStream, Z_BEST_COMPRESSION) != Z_OK)
            throw std::runtime_error("deflateInit");
    }
    ~Deflater() { deflateEnd(&FStream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The final call, and only that one, must set last, or the stream is not closed. A completely
    // filled output chunk may mean more is waiting, so the loop goes round again; on the last call
    // it runs until zlib reports the end of the stream.
    void Add(const Bytes& data, bool last)
    {
        FStream.next_in = const_cast<Bytef*>(data.data());
        FStream.avail_in = static_cast<uInt>(data.size());
        int status = Z_OK;
        do {
            uint8_t chunk[16384];
            FStream.next_out = chunk;
            FStream.avail_out = sizeof chunk;
            status = deflate(&FStream, last ? Z_FINISH : Z_NO_FLUSH);
            FOut.insert(FOut.end(), chunk, chunk + (sizeof chunk - FStream.avail_out));
        } while (FStream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    [[nodiscard]] Bytes Take() { return std::move(FOut); }

private:
    z_stream FStream{};
    Bytes FOut;
};

} // namespace

Bytes PngSignature()
{
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

Bytes PngChunk(const char* type, const Bytes& data)
{
    Bytes out;
    PutU32BE(out, static_cast<uint32_t>(data.size()));
    // The checksum starts here, past the four length bytes.
    const size_t body = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, static_cast<uint32_t>(crc32(0, out.data() + body, static_cast<uInt>(out.size() - body))));
    return out;
}

Bytes PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, PngColour colour)
{
    Bytes data;
    PutU32BE(data, width);
    PutU32BE(data, height);
    // The three zeros are the standard compression and filter methods and no interlacing.
    data.insert(data.end(), {bitDepth, static_cast<uint8_t>(colour), 0, 0, 0});
    return PngChunk("IHDR", data);
}

Bytes PngImageData(const std::vector<Bytes>& rows)
{
    Deflater deflater;
    for (size_t y = 0; y < rows.size(); ++y) {
        Bytes row{0};
        row.insert(row.end(), rows[y].begin(), rows[y].end());
        deflater.Add(row, y + 1 == rows.size());
    }
    // Without rows the loop never passes last, so an empty final call closes the stream.
    if (rows.empty())
        deflater.Add({}, true);
    return PngChunk("IDAT", deflater.Take());
}

Bytes PngZeroImageData(uint32_t height, size_t rowBytes)
{
    Deflater deflater;
    const Bytes row(rowBytes + 1, 0);
    for (uint32_t y = 0; y < height; ++y)
        deflater.Add(row, y + 1 == height);
    return PngChunk("IDAT", deflater.Take());
}

Bytes PngEnd()
{
    return PngChunk("IEND", {});
}

Bytes PngFile(const std::vector<Bytes>& chunks)
{
    Bytes out = PngSignature();
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

} // namespace kelvandor::writers
