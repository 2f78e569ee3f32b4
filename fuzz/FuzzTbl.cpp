// The portal table loaded from the input and written out as text.

#include "archive/Errors.h"
#include "formats/astbl.h"

using namespace kelvandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAsTbl table;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    try {
        table.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (static_cast<size_t>(table.Count()) * 6 + 6 > size)
        __builtin_trap();
    (void)PortalText(table);
    return 0;
}
