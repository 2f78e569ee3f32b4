#pragma once
// What a command reads: a member-format file, or a member of an archive
// named with --member or --index.

#include "Command.h"

#include "archive/asdat.h"

#include <optional>
#include <string>

namespace kelvandor::cli {

struct SourceOptions {
    std::string Source;
    std::optional<std::string> Member;
    std::optional<int32_t> Index;
};

void AddSourceOptions(CLI::App* cmd, SourceOptions& o);

// True when text ends with suffix, letters A to Z folded.
[[nodiscard]] bool EndsWithAscii(std::string_view text, std::string_view suffix);

// Loads the source into file. An archive without --member or --index loads
// the member named defaultMember (A to Z folded) when one is given, and is
// an error otherwise.
void LoadSource(TAsFile& file, const SourceOptions& o, const char16_t* defaultMember = nullptr);

} // namespace kelvandor::cli
