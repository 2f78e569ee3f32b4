#pragma once
// What a command reads: a member-format file, or a member of an archive
// named with --member or --index.

#include "Command.h"

#include "archive/asdat.h"
#include "formats/MemberKind.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvandor::cli {

struct SourceOptions {
    std::string Source;
    std::optional<std::string> Member;
    std::optional<int32_t> Index;
    std::string Encoding = "euc-kr"; // member names, for --member
};

// The source is the positional SOURCE unless another name is given
// ("--onto"), with --member, --index and --encoding; returns the source's
// option. Without a description it reads as a member file or an archive.
CLI::Option* AddSourceOptions(CLI::App* cmd, SourceOptions& o, const std::string& name = "SOURCE",
                              const std::string& description = {});

// Adds --encoding NAME for member names. A name that is not one of the
// supported encodings fails the parse, a usage error, listing them.
void AddEncodingOption(CLI::App* cmd, std::string& encoding);
// The converter for a name AddEncodingOption accepted.
[[nodiscard]] TEncoding* EncodingNamed(const std::string& encoding);

// True when text ends with suffix, letters A to Z folded.
[[nodiscard]] bool EndsWithAscii(std::string_view text, std::string_view suffix);

// A member or file taken as its bytes, whatever its format.
class TFileBytes : public TAsFile {
public:
    void LoadFromStream(TStream& Stream) override;
    std::vector<uint8_t> Bytes;
};

// Loads the archive the source names into dat and returns the index of the
// member it names, as LoadSource chooses it.
[[nodiscard]] int32_t OpenSourceMember(TAsDat& dat, const SourceOptions& o,
                                       std::optional<TMemberKind> defaultKind = std::nullopt);

// Loads the source into file. An archive without --member or --index loads
// its first member of defaultKind when one is given, and is an error
// otherwise.
void LoadSource(TAsFile& file, const SourceOptions& o, std::optional<TMemberKind> defaultKind = std::nullopt);

// Rethrows the failure at hand of a sprite command to read source (loaded
// by LoadSource); a source named as the portal table is said to be one,
// with the command that reads it, in place of a bare "unsupported file".
[[noreturn]] void RethrowSpriteFailure(const TAsFile& source);

} // namespace kelvandor::cli
