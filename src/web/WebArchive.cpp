// The core's entry points for the page, through embind: the page's worker
// opens the archive the user chose and asks for rows as its list shows
// them. Every rule stays here in the core; the page only lays rows out.

#include "archive/NameQuoting.h"
#include "archive/asdat.h"

#include <emscripten/bind.h>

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

// One archive open in the worker. Nothing thrown by the core crosses into
// JavaScript: a failed load hands its message back instead.
class WebArchive {
public:
    // Loads the index of the file the worker registered under name (see
    // PlatformWeb.cpp). Returns the core's message when the archive cannot
    // be read, empty when it loaded; after a failure it holds no members.
    std::string Open(const std::string& name)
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

    [[nodiscard]] int32_t Count() const { return FDat ? FDat->Count() : 0; }

    // Rows first to first+count-1 (clipped to the members there are), one a
    // line as the command line's list writes them: the name as a line shows
    // it, its offset and its size, separated by tabs.
    [[nodiscard]] std::string Rows(int32_t first, int32_t count) const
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

    [[nodiscard]] std::string Name(int32_t index) const { return Valid(index) ? QuotedName(FDat->NameView(index)) : ""; }
    [[nodiscard]] double Offset(int32_t index) const { return Valid(index) ? FDat->OffsetOf(index) : -1; }
    [[nodiscard]] double Size(int32_t index) const { return Valid(index) ? FDat->SizeOf(index) : -1; }

private:
    [[nodiscard]] bool Valid(int32_t index) const { return FDat && index >= 0 && index < FDat->Count(); }

    std::unique_ptr<TAsDat> FDat;
};

EMSCRIPTEN_BINDINGS(kelvandor)
{
    emscripten::class_<WebArchive>("Archive")
        .constructor<>()
        .function("open", &WebArchive::Open)
        .function("count", &WebArchive::Count)
        .function("rows", &WebArchive::Rows)
        .function("name", &WebArchive::Name)
        .function("offset", &WebArchive::Offset)
        .function("size", &WebArchive::Size);
}

} // namespace kelvandor::web
