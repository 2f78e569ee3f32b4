/*
 * Feeds sprite bytes to the loader through a memory stream; a described file is first serialised
 * with YpfBytes.
 */
#include "LoadedSprite.h"

#include "archive/Streams.h"

namespace kelvandor::testing {

TAsYpf LoadedSprite(const writers::Bytes& bytes)
{
    TAsYpf ypf;
    TMemoryStream stream(bytes);
    ypf.LoadFromStream(stream);
    return ypf;
}

TAsYpf LoadedSprite(const writers::YpfFile& file)
{
    return LoadedSprite(writers::YpfBytes(file));
}

} // namespace kelvandor::testing
