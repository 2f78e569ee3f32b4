// Any archive that loads, extracted and packed again as pack does it: the
// members that extract (bytes all in the file, a name that makes a path and
// that the code page holds again) are written by the archive writer, and
// the result must read back to the same names and bytes, laid out back to
// back behind the index. Packing that result again must give the same bytes.

#include "archive/DatWriter.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/SafePath.h"
#include "archive/StrmHelper.h"
#include "archive/asdat.h"

#include "ScratchFile.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace kelvandor;

namespace {

struct TExtracted {
    std::u16string Name; // as packing names the extracted file
    std::vector<uint8_t> Stored;
    uint32_t Offset = 0; // in the archive it came from
    std::vector<uint8_t> Bytes;
};

void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// The members of the archive at path that extraction writes and packing
// takes back, in archive order.
std::vector<TExtracted> Extract(const std::string& path)
{
    TAsDat dat;
    try {
        dat.LoadFromFile(path);
    } catch (const Exception&) {
        return {};
    }
    std::vector<TExtracted> members;
    std::set<std::u16string> folded;
    std::set<std::filesystem::path> paths;
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const TAsDatItem item = dat.Items(i);
        TMemoryStream bytes;
        try {
            item.SaveToStream(bytes);
        } catch (const Exception&) {
            continue;
        }
        const std::optional<std::filesystem::path> relative = MemberRelativePath(item.FileName);
        if (!relative)
            continue;
        const std::optional<std::u16string> name = MemberNameOfPath(*relative);
        if (!name)
            continue;
        // The name packing gives the file extracts to the same path again.
        if (MemberRelativePath(*name) != relative)
            __builtin_trap();
        std::vector<uint8_t> stored;
        if (EncodeDatName(*dat.Encoding(), *name, stored) != TNameProblem::None)
            continue;
        // Pack refuses twins; a file is also never a folder of another.
        bool clash = !folded.insert(FoldedAscii(*name)).second || !paths.insert(*relative).second;
        for (std::filesystem::path up = relative->parent_path(); !clash && !up.empty(); up = up.parent_path())
            clash = paths.contains(up);
        if (clash)
            continue;
        members.push_back({*name, std::move(stored), item.Offset, bytes.TakeBytes()});
    }
    return members;
}

// Writes the members into the file out, copied from the archive at source
// as replace copies them (in runs where they lie back to back); returns the
// file's bytes.
std::vector<uint8_t> Pack(const std::string& source, const std::vector<TExtracted>& members, const std::string& out)
{
    TFileStream from(source, TFileStream::Mode::OpenReadDenyWrite);
    std::vector<TDatWriterMember> writer;
    for (const TExtracted& m : members)
        writer.push_back({.Name = m.Stored,
                          .Size = static_cast<uint32_t>(m.Bytes.size()),
                          .From = &from,
                          .FromOffset = m.Offset});
    WriteDat(TFileSink(out), writer);
    TFileStream written(out, TFileStream::Mode::OpenReadDenyWrite);
    std::vector<uint8_t> bytes(static_cast<size_t>(written.Size()));
    written.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TScratchFile inputFile("repack"), packedFile("repacked"), againFile("again");
    const std::string& input = inputFile.Path();
    const std::string& packed = packedFile.Path();
    const std::string& again = againFile.Path();
    // Each input stands for one run of the tool, and the writer never writes
    // over a file its process has read: the last run's outputs go first.
    std::filesystem::remove(packed);
    std::filesystem::remove(again);
    WriteInput(input, data, size);
    const std::vector<TExtracted> members = Extract(input);
    const std::vector<uint8_t> archive = Pack(input, members, packed);

    // Back to back behind the index, the last ending at the file's end.
    uint32_t offset = static_cast<uint32_t>(4 + 36 * (members.size() + 1));
    for (size_t i = 0; i <= members.size(); ++i) {
        if (LoadLE32(archive.data() + 4 + 36 * i) != offset)
            __builtin_trap();
        if (i < members.size())
            offset += static_cast<uint32_t>(members[i].Bytes.size());
    }
    if (offset != archive.size())
        __builtin_trap();

    TAsDat dat;
    dat.LoadFromFile(packed);
    if (dat.Count() != static_cast<int32_t>(members.size()))
        __builtin_trap();
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const TExtracted& m = members[static_cast<size_t>(i)];
        TMemoryStream bytes;
        dat[i].SaveToStream(bytes);
        if (dat.NameOf(i) != m.Name || dat.RawNameOf(i) != m.Stored || bytes.Bytes() != m.Bytes)
            __builtin_trap();
    }
    // An archive in this layout repacks to itself.
    if (Pack(packed, Extract(packed), again) != archive)
        __builtin_trap();
    return 0;
}
