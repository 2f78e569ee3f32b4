// The archive index read from a file made of the input, then every member
// copied out and its name turned into an extraction path. The same bytes
// fed in pieces (as the page hands a file over) give the same index or the
// same message.

#include "archive/Errors.h"
#include "archive/SafePath.h"
#include "archive/asdat.h"

#include "ScratchFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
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
    std::optional<std::string> failed;
    try {
        dat.LoadFromFile(path);
    } catch (const Exception& e) {
        failed = e.what();
    }
    // Pieces of 1 to 64 bytes, by the input's last byte.
    const size_t piece = size > 0 ? 1 + data[size - 1] % 64 : 1;
    TAsDat fed;
    std::optional<std::string> fedFailed;
    try {
        TAsDatIndexFeed feed(fed, path, static_cast<int64_t>(size));
        for (size_t at = 0; at < size && feed.Wanted() > 0; at += piece)
            feed.Take(std::span(data + at, std::min(piece, size - at)));
        feed.Finish();
    } catch (const Exception& e) {
        fedFailed = e.what();
    }
    if (fedFailed != failed || fed.Count() != dat.Count())
        __builtin_trap();
    for (int32_t i = 0; i < dat.Count(); ++i)
        if (fed.NameView(i) != dat.NameView(i) || fed.OffsetOf(i) != dat.OffsetOf(i) ||
            fed.SizeOf(i) != dat.SizeOf(i) || fed.NameIsClean(i) != dat.NameIsClean(i))
            __builtin_trap();
    if (failed)
        return 0;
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
