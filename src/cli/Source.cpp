/*
 * Turns a command's source options into a loaded TAsFile. AddSourceOptions binds the parser to a
 * SourceOptions; after the parse, LoadSource either reads the path directly or has
 * OpenSourceMember load the archive and pick an index, then loads that member. The encoding check
 * and EncodingNamed use the same lookup, so a name that passes the parse is found again later.
 * Failures travel as exceptions.
 */
#include "Source.h"

#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"

#include <algorithm>

namespace kelvandor::cli {

void AddEncodingOption(CLI::App* cmd, std::string& encoding)
{
    std::string keys;
    for (const TNameEncodingInfo& info : NameEncodings())
        keys += (keys.empty() ? "" : ", ") + std::string(info.Key);
    // keys is captured by value because the check runs at parse time, when this function has long
    // returned.
    cmd->add_option("--encoding", encoding, TrFormat("the code page of member names: {}", keys))
        ->capture_default_str()
        ->check(CLI::Validator(
            [keys](const std::string& name) {
                return FindNameEncoding(name) != nullptr ? std::string()
                                                         : TrFormat("unknown encoding {}: use one of {}", TextInMessage(name), keys);
            },
            "ENCODING"));
}

TEncoding* EncodingNamed(const std::string& encoding)
{
    const TNameEncodingInfo* info = FindNameEncoding(encoding);
    if (info == nullptr)
        throw Exception(TrFormat("unknown encoding {}", TextInMessage(encoding)));
    return GetNameEncoding(info->Id);
}

CLI::Option* AddSourceOptions(CLI::App* cmd, SourceOptions& o, const std::string& name, const std::string& description)
{
    CLI::Option* source =
        AbsolutePath(cmd->add_option(name, o.Source,
                                     description.empty() ? Tr("a member file, or a .dat archive with --member or --index")
                                                         : description))
            ->required();
    auto* member = cmd->add_option("--member", o.Member, Tr("the archive member of this exact name"));
    auto* index = cmd->add_option("--index", o.Index, Tr("the archive member at this index, from 0"));
    // Giving both is a usage error, so OpenSourceMember never has to choose between them.
    member->excludes(index);
    AddEncodingOption(cmd, o.Encoding);
    return source;
}

bool EndsWithAscii(std::string_view text, std::string_view suffix)
{
    // The size test must come first: for a text shorter than the suffix the subtraction would wrap
    // around. "A.PNG" with ".png" compares the last four characters and matches.
    return text.size() >= suffix.size() &&
           SameTextAscii(FromUtf8(text.substr(text.size() - suffix.size())), FromUtf8(suffix));
}

void TFileBytes::LoadFromStream(TStream& Stream)
{
    // Takes what is left from the current position, not the whole stream; a position past the end
    // counts as empty. Bytes is replaced only after the read, so a read that throws leaves the old
    // content.
    const int64_t length = Stream.Size() - Stream.Position();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
    Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    Bytes = std::move(bytes);
}

int32_t OpenSourceMember(TAsDat& dat, const SourceOptions& o, std::optional<TMemberKind> defaultKind)
{
    dat.SetEncoding(EncodingNamed(o.Encoding));
    dat.LoadFromFile(o.Source);
    // An --index is returned as given; only the two searches below test for a negative result.
    int32_t index = o.Index.value_or(-1);
    if (o.Member) {
        index = FindMemberNamed(dat, FromUtf8(*o.Member));
        if (index < 0)
            throw Exception(NoMemberNamed(dat, FromUtf8(*o.Member)));
    } else if (!o.Index) {
        if (!defaultKind)
            throw Exception(TrFormat("{} is an archive: name a member with --member or --index", o.Source));
        const TMemberKind kind = *defaultKind;
        index = FindMember(dat, [kind](std::u16string_view name) { return MemberKind(name) == kind; });
        if (index < 0)
            throw Exception(TrFormat("no member named {}", "\"" + ToUtf8(PortalTableName) + "\""));
    }
    return index;
}

void RethrowSpriteFailure(const TAsFile& source)
{
    try {
        // Works only while an exception is being handled: a bare throw with none active ends the
        // program. Types other than EUnsupportedFile pass through unchanged.
        throw;
    } catch (const EUnsupportedFile&) {
        const std::u16string name = std::filesystem::path(source.FileName()).filename().u16string();
        if (MemberKind(name) == TMemberKind::PortalTable)
            throw Exception(TrFormat("{} is a portal table, not a sprite: the portals command reads it",
                                     NameInMessage(source.FileName())));
        throw;
    }
}

void LoadSource(TAsFile& file, const SourceOptions& o, std::optional<TMemberKind> defaultKind)
{
    const bool archive = IsArchiveName(FromUtf8(o.Source));
    // "a.tbl" alone is read directly, and "a.dat" alone goes to the archive path only with a
    // default kind. With --member or --index the path is opened as an archive whatever its name.
    if (!o.Member && !o.Index && !(archive && defaultKind)) {
        if (archive)
            throw Exception(TrFormat("{} is an archive: name a member with --member or --index", o.Source));
        file.LoadFromFile(o.Source);
        return;
    }
    TAsDat dat;
    const int32_t index = OpenSourceMember(dat, o, defaultKind);
    file.LoadFromDat(dat, index);
}

} // namespace kelvandor::cli
