// An import read whole from the input: the sprite, its sidecar and the
// pictures of its export, each a part of the input, put through the
// importer. Whatever the parts hold, the import gives a sprite that loads
// or is refused with its message; anything else aborts.
//
// The input is a run of parts, each a 4-byte little-endian length and its
// bytes (the last one cut where the input ends): the sprite, sprite.json,
// sheet.json and sheet.png (read when sprite.json names a sheet), then the
// pictures in the order the export names them.

#include "archive/Errors.h"
#include "formats/Import.h"
#include "formats/asypf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace kelvandor;

namespace {

std::vector<std::vector<uint8_t>> Parts(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> parts;
    size_t at = 0;
    while (size - at >= 4) {
        const size_t length = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (size_t{data[at + 3]} << 24);
        at += 4;
        const size_t taken = std::min(length, size - at);
        parts.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::vector<uint8_t>> parts = Parts(data, size);
    if (parts.size() < 2)
        return 0;
    TAsYpf ypf;
    try {
        TMemoryStream stream(parts[0]);
        ypf.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0; // the sprite fuzzer covers sprites that do not load
    }
    // The import draws every image the export has a picture of: only small
    // sprites keep a run fast.
    std::map<std::string, size_t> names{{SidecarFileName, 1}, {SheetDataFileName, 2}, {SheetImageFileName, 3}};
    const TExportedFiles files = ExportedFiles(ypf);
    size_t images = 0;
    for (int32_t d = 0; d < ypf.Count(); ++d)
        for (size_t i = 0; i < files.Images[static_cast<size_t>(d)].size(); ++i) {
            const TAsYpfImageDef& D = ypf.Definitions(d).ImageDefs[i];
            if ((int64_t{D.EndX} - D.StartX) * (int64_t{D.EndY} - D.StartY) > 64 * 64 || ++images > 64)
                return 0;
            if (!files.Images[static_cast<size_t>(d)][i].empty())
                names.emplace(files.Images[static_cast<size_t>(d)][i], names.size() + 1);
        }
    const auto read = [&](const std::string& name) {
        const auto found = names.find(name);
        if (found == names.end() || found->second >= parts.size())
            throw EExportFileMissing(name + ": not in the input");
        return parts[found->second];
    };
    TImportResult result;
    try {
        result = ImportSprite(parts[0], read, {.Nearest = (size & 1) != 0});
    } catch (const Exception&) {
        return 0;
    }
    try {
        TAsYpf imported;
        TMemoryStream stream(result.Bytes);
        imported.LoadFromStream(stream);
    } catch (const Exception& e) {
        std::fprintf(stderr, "the imported sprite does not load: %s\n", e.what());
        std::abort();
    }
    return 0;
}
