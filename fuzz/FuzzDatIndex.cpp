// The archive index read from a file made of the input, then every member
// copied out and its name turned into an extraction path.

#include "archive/Errors.h"
#include "archive/SafePath.h"
#include "archive/asdat.h"

#include "ScratchFile.h"

#include <cstdio>
#include <string>

using namespace kelvandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TScratchFile scratch("index");
    const std::string& path = scratch.Path();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TAsDat dat;
    try {
        dat.LoadFromFile(path);
    } catch (const Exception&) {
        return 0;
    }
    for (int32_t i = 0; i < dat.Count() && i < 64; ++i) {
        const TAsDatItem item = dat.Items(i);
        (void)MemberRelativePath(item.FileName);
        TMemoryStream out;
        try {
            item.SaveToStream(out);
        } catch (const Exception&) {
        }
        // A member is never copied beyond what the file holds.
        if (out.Size() > static_cast<int64_t>(size))
            __builtin_trap();
    }
    return 0;
}
