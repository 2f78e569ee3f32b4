// The core's entry points for the page, through embind: the page's worker
// opens the archive the user chose and asks for rows as its list shows
// them. Every rule stays here in the core; the page only lays rows out.

#include "WebArchive.h"

#include "archive/NameQuoting.h"
#include "archive/Utf8.h"
#include "formats/MemberKind.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <string>

namespace kelvandor::web {

namespace {

void AppendNumber(uint64_t value, std::string& out)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

} // namespace

std::string WebArchive::Open(const std::string& name)
{
    try {
        FDat = std::make_unique<TAsDat>();
        FDat->LoadFromFile(name);
        return {};
    } catch (const std::exception& e) {
        FDat = std::make_unique<TAsDat>();
        return e.what();
    }
}

std::string WebArchive::Rows(int32_t first, int32_t count) const
{
    std::string out;
    if (!FDat || first < 0 || count <= 0)
        return out;
    const int32_t end = first + std::min(count, Count() - first);
    for (int32_t i = first; i < end; ++i) {
        out += QuotedName(FDat->NameView(i));
        out += '\t';
        AppendNumber(FDat->OffsetOf(i), out);
        out += '\t';
        AppendNumber(FDat->SizeOf(i), out);
        out += '\n';
    }
    return out;
}

std::string WebArchive::Name(int32_t index) const
{
    return Valid(index) ? QuotedName(FDat->NameView(index)) : "";
}

namespace {

std::string KindName(TMemberKind kind)
{
    switch (kind) {
    case TMemberKind::Sprite:
        return "sprite";
    case TMemberKind::PortalTable:
        return "portals";
    case TMemberKind::Other:
        break;
    }
    return "other";
}

} // namespace

std::string WebArchive::Kind(int32_t index) const
{
    return Valid(index) ? KindName(MemberKind(FDat->NameView(index))) : "other";
}

std::string WebArchive::FileKind(const std::string& name)
{
    std::u16string wide;
    AppendUtf16FromUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size(), wide);
    return KindName(MemberKind(wide));
}

const TAsDat& WebArchive::Empty()
{
    static const TAsDat empty;
    return empty;
}

EMSCRIPTEN_BINDINGS(kelvandor)
{
    emscripten::class_<WebArchive>("Archive")
        .constructor<>()
        .function("open", &WebArchive::Open)
        .function("count", &WebArchive::Count)
        .function("rows", &WebArchive::Rows)
        .function("name", &WebArchive::Name)
        .function("offset", &WebArchive::Offset)
        .function("size", &WebArchive::Size)
        .function("kind", &WebArchive::Kind)
        .class_function("fileKind", &WebArchive::FileKind);
}

} // namespace kelvandor::web
