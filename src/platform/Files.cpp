// What every platform's files share.

#include "Files.h"

#include "archive/Errors.h"

namespace kelvandor::os {

// Yields only the starting point, with the offset left to the caller; an unlisted origin falls
// past the switch and throws.
int64_t SeekBase(SeekOrigin origin, int64_t position, int64_t size)
{
    switch (origin) {
    case SeekOrigin::Begin:
        return 0;
    case SeekOrigin::Current:
        return position;
    case SeekOrigin::End:
        return size;
    }
    throw EArgumentOutOfRange();
}

} // namespace kelvandor::os
