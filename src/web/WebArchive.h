#pragma once
// The archive open in the page's worker. The member list's calls are its
// own (WebArchive.cpp); the other views' bindings, in Web*.cpp files of
// their own, reach the members through Dat().

#include "archive/asdat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvandor::web {

// One archive open in the worker. Nothing thrown by the core crosses into
// JavaScript: a failed load hands its message back instead.
class WebArchive {
public:
    // Loads the index of the file the worker registered under name (see
    // PlatformWeb.cpp). Returns the core's message when the archive cannot
    // be read, empty when it loaded; after a failure it holds no members.
    std::string Open(const std::string& name);

    [[nodiscard]] int32_t Count() const { return FDat ? FDat->Count() : 0; }

    // Rows first to first+count-1 (clipped to the members there are), one a
    // line as the command line's list writes them: the name as a line shows
    // it, its offset and its size, separated by tabs.
    [[nodiscard]] std::string Rows(int32_t first, int32_t count) const;

    [[nodiscard]] std::string Name(int32_t index) const;
    [[nodiscard]] double Offset(int32_t index) const { return Valid(index) ? FDat->OffsetOf(index) : -1; }
    [[nodiscard]] double Size(int32_t index) const { return Valid(index) ? FDat->SizeOf(index) : -1; }

    // What a member is, by its name, as the desktop's preview decides:
    // "sprite", "portals" or "other" ("other" too for no such member).
    [[nodiscard]] std::string Kind(int32_t index) const;
    // The same of a file chosen or dropped on the page, by its name (UTF-8):
    // "sprite" and "portals" open in their views, as on the desktop.
    [[nodiscard]] static std::string FileKind(const std::string& name);

    // The archive: no members before the first open and after a failed one.
    [[nodiscard]] const TAsDat& Dat() const { return FDat ? *FDat : Empty(); }
    [[nodiscard]] bool Valid(int32_t index) const { return FDat && index >= 0 && index < FDat->Count(); }

private:
    static const TAsDat& Empty();

    std::unique_ptr<TAsDat> FDat;
};

} // namespace kelvandor::web
