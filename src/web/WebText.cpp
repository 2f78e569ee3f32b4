// The core's entry points for the page's text views and saving: the portal
// table as the text window shows it, the hex view's rows, a member's bytes
// and the names a save may write. Each answer is an object; a failure is
// handed back as { error: message }, never thrown into JavaScript.

#include "AnswerOrError.h"
#include "WebArchive.h"

#include "archive/Errors.h"
#include "archive/HexRows.h"
#include "archive/MemberReads.h"
#include "archive/MemberSave.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/ZipName.h"
#include "formats/astbl.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace kelvandor::web {

namespace {

using emscripten::val;

// The portal table in member index, as the text window shows it: the
// caption (the file-name part of the member's name) and its lines.
val PortalTextOf(const WebArchive& archive, int32_t index)
{
    return AnswerOrError([&] {
        TAsTbl table;
        table.LoadFromDat(archive.Dat(), index);
        val shown = val::object();
        shown.set("caption", ToUtf8(ExtractFileName(table.FileName())));
        shown.set("text", ToUtf8(PortalText(table)));
        return shown;
    });
}

// A portal table file of its own (key: the worker's name for the file,
// name: the file's name), as the text window shows it, under its name.
val PortalFileText(const std::string& key, const std::string& name)
{
    return AnswerOrError([&] {
        TAsTbl table;
        TBufferedFileStream stream(key);
        stream.SetOrigin(name);
        table.LoadFromStream(stream);
        val shown = val::object();
        shown.set("caption", name);
        shown.set("text", ToUtf8(PortalText(table)));
        return shown;
    });
}

// Rows first to first+count-1 of member index's hex view, read from the
// archive for this call only; rows is how many the member has.
val HexRowsOf(const WebArchive& archive, int32_t index, double first, int32_t count)
{
    return AnswerOrError([&] {
        const TAsDatItem item = archive.Dat().Items(index);
        val rows = val::object();
        rows.set("name", ToUtf8(item.FileName));
        rows.set("rows", static_cast<double>(HexRowCount(item.Size)));
        rows.set("text", HexRows(item, static_cast<int64_t>(first), count));
        return rows;
    });
}

// Bytes start to start+count-1 of member index (clipped to the member) as
// a Uint8Array of their own. An archive that ends inside them is the read
// error, as saving the member whole would fail.
val MemberBytesOf(const WebArchive& archive, int32_t index, double start, double count)
{
    return AnswerOrError([&] {
        const TAsDatItem item = archive.Dat().Items(index);
        const auto from = static_cast<int64_t>(start);
        const int64_t wanted =
            std::max<int64_t>(0, std::min<int64_t>(int64_t{item.Size} - from, static_cast<int64_t>(count)));
        std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
        if (item.ReadRange(from, bytes.data(), wanted) != wanted)
            throw EReadError();
        val read = val::object();
        read.set("bytes", val::global("Uint8Array").new_(val(emscripten::typed_memory_view(bytes.size(), bytes.data()))));
        return read;
    });
}

// The bytes of the members (an Int32Array of indices) back to back, read
// together where they lie close together in the archive.
val MemberBatchOf(const WebArchive& archive, const val& indices)
{
    return AnswerOrError([&] {
        std::vector<int32_t> members(indices["length"].as<size_t>());
        val(emscripten::typed_memory_view(members.size(), members.data())).call<void>("set", indices);
        const std::vector<uint8_t> bytes = ReadMembers(archive.Dat(), members);
        val read = val::object();
        read.set("bytes", val::global("Uint8Array").new_(val(emscripten::typed_memory_view(bytes.size(), bytes.data()))));
        return read;
    });
}

// The name "save as" offers for member index: the file-name part of its
// name, since a member name may carry folders.
val SaveAsNameOf(const WebArchive& archive, int32_t index)
{
    return AnswerOrError([&] {
        val name = val::object();
        name.set("name", ToUtf8(ExtractFileName(archive.Dat().Items(index).FileName)));
        name.set("size", static_cast<double>(archive.Dat().SizeOf(index)));
        return name;
    });
}

// The members (an Int32Array of indices) a save writes, as the core plans
// it (PlanMemberSave): for each its relative path with '/' between folders,
// or "" when the name is refused or a later member of the same path
// replaces it (a zip cannot hold both, and a folder ends with the later),
// joined by '\0' (no name holds one); their sizes; the warning that lists
// the refused ones, as the desktop words it, and the one that lists the
// replaced ones ("" when there are none); and the name of the zip that
// holds them where the browser has no folder access, by what it holds.
val SaveNamesOf(const WebArchive& archive, const val& indices)
{
    return AnswerOrError([&] {
        std::vector<int32_t> members(indices["length"].as<size_t>());
        val(emscripten::typed_memory_view(members.size(), members.data())).call<void>("set", indices);
        const TMemberSavePlan plan = PlanMemberSave(archive.Dat(), members);
        std::string paths;
        std::vector<double> sizes;
        sizes.reserve(plan.Members.size());
        for (const TMemberSave& save : plan.Members) {
            if (!sizes.empty())
                paths += '\0';
            if (!save.Replaced)
                paths += save.Path.generic_string();
            sizes.push_back(archive.Dat().SizeOf(save.Member));
        }
        val names = val::object();
        names.set("paths", paths);
        names.set("sizes", val::global("Float64Array").new_(val(emscripten::typed_memory_view(sizes.size(), sizes.data()))));
        names.set("refused", SaveRefusedWarning(archive.Dat(), plan));
        names.set("replaced", SaveReplacedWarning(archive.Dat(), plan));
        names.set("zipName", ZipNameFor(archive.Dat().FileName().string(), plan,
                                        static_cast<size_t>(archive.Dat().Count())));
        return names;
    });
}

} // namespace

EMSCRIPTEN_BINDINGS(kelvandor_text)
{
    emscripten::function("portalText", &PortalTextOf);
    emscripten::function("portalFileText", &PortalFileText);
    emscripten::function("hexRows", &HexRowsOf);
    emscripten::function("memberBytes", &MemberBytesOf);
    emscripten::function("memberBatch", &MemberBatchOf);
    emscripten::function("saveAsName", &SaveAsNameOf);
    emscripten::function("saveNames", &SaveNamesOf);
}

} // namespace kelvandor::web
