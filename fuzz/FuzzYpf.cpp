// A sprite file loaded from the input, then every image definition of every
// definition drawn onto a small surface, also at base points far off it.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/asypf.h"

#include <climits>

using namespace kelvandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAsYpf ypf;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    try {
        ypf.LoadFromStream(stream);
    } catch (const Exception&) {
        // A partly loaded object must still be sound to draw from.
    }
    static constexpr TBasePoint Bases[] = {
        {24, 36}, {0, 0}, {-40000, 10}, {10, -40000}, {40000, 40000}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-3, 47}};
    Rgb565Bitmap surface(48, 48);
    for (int32_t d = 0; d < ypf.Count(); ++d) {
        const auto images = static_cast<int32_t>(ypf.GetDefinition(d).ImageDefs.size());
        // One past the end stands for a frame index that the file got wrong.
        for (int32_t i = 0; i <= images && i < 256; ++i)
            for (const TBasePoint& base : Bases) {
                try {
                    ypf.Draw(surface, base.X, base.Y, d, i);
                } catch (const Exception&) {
                }
            }
    }
    try {
        ypf.Draw(surface, 0, 0, ypf.Count(), 0);
        ypf.Draw(surface, 0, 0, -1, -1);
    } catch (const Exception&) {
    }
    return 0;
}
