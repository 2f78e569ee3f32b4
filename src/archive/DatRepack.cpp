#include "DatRepack.h"

#include "Errors.h"
#include "NameQuoting.h"
#include "SafePath.h"
#include "Strings.h"
#include "Translation.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace kelvandor {

namespace {

namespace fs = std::filesystem;

// An order line holds one name as list shows it; a name of 31 code-page
// bytes, every byte quoted as a two-byte control, stays far below this.
constexpr size_t OrderLineMaxBytes = 4096;

void Refuse(std::vector<TRefusal>& refusals, std::string text)
{
    refusals.push_back({TRefusalKind::Other, std::move(text), {}});
}

void Refuse(std::vector<TRefusal>& refusals, TRefusalKind kind, std::u16string_view name, std::string text)
{
    refusals.push_back({kind, std::move(text), NameInMessage(name)});
}

// The bytes a new member's name is stored with, or a refusal naming it.
std::optional<std::vector<uint8_t>> NewName(const TEncoding& encoding, std::u16string_view name,
                                            std::vector<TRefusal>& refusals)
{
    std::vector<uint8_t> bytes;
    TNameProblem problem = EncodeDatName(encoding, name, bytes);
    // One rule both ways: a name extraction would refuse is never stored.
    // A name with nothing but separators and dots leads nowhere, which
    // extraction refuses as well.
    if (TNameProblem path = TNameProblem::None; problem != TNameProblem::Empty && !MemberRelativePath(name, &path))
        problem = path == TNameProblem::Empty ? TNameProblem::Escapes : path;
    if (problem == TNameProblem::None)
        return bytes;
    std::string line = NameInMessage(name) + ": ";
    if (problem == TNameProblem::Escapes)
        line += TrFormat("extract would refuse this name: {} (absolute, a drive or a \"..\" step)", NameProblemText(problem));
    else if (problem == TNameProblem::Colon)
        line += TrFormat("extract would refuse this name: {}", NameProblemText(problem));
    else
        line += NameProblemText(problem);
    if (problem == TNameProblem::NotInCodePage || problem == TNameProblem::TooLong)
        line += std::string(" (") + FindNameEncoding(&encoding)->Key + ")";
    Refuse(refusals, std::move(line));
    return std::nullopt;
}

// Names the game cannot tell apart: its comparisons fold A to Z.
class FoldedNames {
public:
    // A name already in the archive: twins there stay as they are.
    void Keep(const std::u16string& name) { FNames.emplace(FoldedAscii(name), name); }
    // False, with a refusal, when an earlier name folds to the same text.
    bool Insert(const std::u16string& name, std::vector<TRefusal>& refusals)
    {
        const auto [at, fresh] = FNames.emplace(FoldedAscii(name), name);
        if (!fresh)
            Refuse(refusals, TrFormat("{}: the same name as {} when letters A to Z are folded", NameInMessage(name),
                                      NameInMessage(at->second)));
        return fresh;
    }

private:
    std::map<std::u16string, std::u16string> FNames; // folded name, first name that folded to it
};

std::optional<uint32_t> MemberSize(uint64_t bytes, std::u16string_view name, std::vector<TRefusal>& refusals)
{
    if (bytes <= DatMaxBytes)
        return static_cast<uint32_t>(bytes);
    Refuse(refusals, TrFormat("{}: {} bytes, more than an archive holds", NameInMessage(name), bytes));
    return std::nullopt;
}

// The files in archive order: those order lists first, in its order, then
// the others sorted by name with A to Z folded.
std::vector<PackFile> Ordered(std::vector<PackFile> files, std::span<const std::u16string> order,
                              std::vector<TRefusal>& refusals)
{
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) {
        if (a.Folded != b.Folded)
            return a.Folded < b.Folded;
        return a.Name != b.Name ? a.Name < b.Name : a.Relative < b.Relative;
    });
    std::map<std::u16string, size_t> byName;
    for (size_t i = 0; i < files.size(); ++i)
        byName.emplace(files[i].Name, i);
    std::vector<bool> taken(files.size(), false);
    std::vector<PackFile> result;
    result.reserve(files.size());
    std::set<std::u16string> refused;
    for (const std::u16string& name : order) {
        const auto at = byName.find(name);
        if (at == byName.end()) {
            if (refused.insert(name).second)
                Refuse(refusals, TrFormat("{}: listed in the order file, but no such file is in the folder", NameInMessage(name)));
            continue;
        }
        // A name listed again keeps the place of its first line.
        if (!taken[at->second]) {
            taken[at->second] = true;
            result.push_back(std::move(files[at->second]));
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (!taken[i])
            result.push_back(std::move(files[i]));
    return result;
}

// A replacement with its file held open from the checks to the copy.
struct OpenReplacement {
    const MemberReplacement* Given = nullptr;
    TStream* Source = nullptr;
    uint32_t Size = 0;
    std::vector<uint8_t> Stored; // for a name the archive does not have
    bool Matched = false;
};

// A member of the old archive in the new one: its own bytes, or Size bytes
// of New when it is given others.
struct KeptMember {
    int32_t Index = 0;
    TStream* New = nullptr;
    uint32_t Size = 0;
};

// Opens the archive for the copy, held in plan. Every kept member's bytes
// must be in the file before anything is written: a member past the end
// fails as reading it would.
TStream* OpenKept(const TAsDat& dat, std::span<const KeptMember> members, RepackPlan& plan)
{
    TStream* archive =
        plan.Sources.emplace_back(std::make_unique<TFileStream>(dat.FileName(), TFileStream::Mode::OpenReadDenyWrite)).get();
    const int64_t archiveSize = archive->Size();
    for (const KeptMember& m : members) {
        const uint32_t offset = dat.OffsetOf(m.Index);
        const uint32_t size = dat.SizeOf(m.Index);
        if (m.New == nullptr && size != 0 && int64_t{offset} + size > archiveSize)
            throw Exception(QuotedName(dat.NameView(m.Index)) + ": " + EReadError().what());
    }
    return archive;
}

// Kept members come straight from the archive, under their names as
// stored: those lying back to back there are copied in one run.
void LayOutKept(const TAsDat& dat, std::span<const KeptMember> members, TStream* archive, RepackPlan& plan)
{
    std::vector<std::vector<uint8_t>> raw;
    if (!members.empty())
        raw = dat.RawNames(0, dat.Count());
    for (const KeptMember& m : members) {
        std::vector<uint8_t>& name = raw[static_cast<size_t>(m.Index)];
        if (m.New != nullptr)
            plan.Members.push_back({.Name = std::move(name), .Size = m.Size, .From = m.New});
        else
            plan.Members.push_back(
                {.Name = std::move(name), .Size = dat.SizeOf(m.Index), .From = archive, .FromOffset = dat.OffsetOf(m.Index)});
    }
}

// What a replace is given: the files of its replacements and additions,
// each opened at once and held in the plan from the checks to the copy, and
// the names it removes.
struct GivenEdits {
    std::vector<OpenReplacement> Sets, Adds;
    // Keyed by the name given, slashes taken as backslashes: that name, and
    // whether a member has it.
    std::map<std::u16string, std::pair<const std::u16string*, bool>, std::less<>> Removed;
};

// Every name given once at most, a slash and a backslash naming the same
// member; each file opened now, so that what is checked is what is copied.
GivenEdits OpenGiven(std::span<const MemberReplacement> replacements, std::span<const MemberReplacement> additions,
                     std::span<const std::u16string> removals, RepackPlan& plan)
{
    std::vector<TRefusal>& refusals = plan.Refusals;
    std::set<std::u16string> named;
    const auto once = [&](const std::u16string& name) {
        if (named.insert(MemberNameKey(name)).second)
            return true;
        Refuse(refusals, TRefusalKind::NamedTwice, name,
               TrFormat("{}: named more than once to replace, add or remove", NameInMessage(name)));
        return false;
    };
    const auto open = [&](const MemberReplacement& given, std::vector<OpenReplacement>& into) {
        if (!once(given.Name))
            return;
        // A pipe or a device has no size to lay out in advance.
        os::Handle handle = os::InvalidHandle;
        try {
            handle = os::OpenRegularReadDenyWrite(given.File);
        } catch (const Exception& e) {
            Refuse(refusals, NameInMessage(given.Name) + ": " + e.what());
            return;
        }
        if (handle == os::InvalidHandle) {
            Refuse(refusals, fs::exists(given.File)
                                 ? TrFormat("{}: {} is not a regular file", NameInMessage(given.Name), TextInMessage(given.File.string()))
                                 : TrFormat("{}: {} is not there", NameInMessage(given.Name), TextInMessage(given.File.string())));
            return;
        }
        TStream* source = plan.Sources.emplace_back(std::make_unique<TFileStream>(handle)).get();
        OpenReplacement r;
        r.Given = &given;
        r.Source = source;
        if (const std::optional<uint32_t> size = MemberSize(static_cast<uint64_t>(source->Size()), given.Name, refusals))
            r.Size = *size;
        into.push_back(std::move(r));
    };
    GivenEdits given;
    for (const MemberReplacement& r : replacements)
        open(r, given.Sets);
    for (const MemberReplacement& r : additions)
        open(r, given.Adds);
    for (const std::u16string& name : removals)
        if (once(name))
            given.Removed.emplace(MemberNameKey(name), std::pair{&name, false});
    return given;
}

// The archive's members in its order, each kept, given new bytes or left
// out, twins of a name sharing its fate; the names given that a member has
// are marked, and the plan counts what it replaces and removes.
std::vector<KeptMember> MatchMembers(const TAsDat& dat, GivenEdits& given, RepackPlan& plan)
{
    std::map<std::u16string, OpenReplacement*, std::less<>> setByName;
    for (OpenReplacement& r : given.Sets)
        setByName.emplace(MemberNameKey(r.Given->Name), &r);
    std::vector<KeptMember> kept;
    kept.reserve(static_cast<size_t>(dat.Count()));
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const std::u16string key = MemberNameKey(dat.NameView(i));
        if (const auto at = given.Removed.find(key); at != given.Removed.end()) {
            at->second.second = true;
            ++plan.Removed;
            continue;
        }
        const auto set = setByName.find(key);
        if (set == setByName.end()) {
            kept.push_back({i});
            continue;
        }
        set->second->Matched = true;
        ++plan.Replaced;
        kept.push_back({i, set->second->Source, set->second->Size});
    }
    return kept;
}

// Names to remove or to give new bytes that no member has, each with the
// members it most likely meant.
void RefuseUnmatched(const TAsDat& dat, const GivenEdits& given, std::vector<TRefusal>& refusals)
{
    for (const auto& [key, entry] : given.Removed)
        if (!entry.second) {
            const std::string question = DidYouMean(dat, *entry.first);
            Refuse(refusals, question.empty()
                                 ? TrFormat("{}: no member of that name to remove", NameInMessage(*entry.first))
                                 : TrFormat("{}: no member of that name to remove; {}", NameInMessage(*entry.first), question));
        }
    // A replacement only gives new bytes: a name no member has is most
    // likely mistyped, and adding it would leave the member meant
    // untouched. With no member close, it may be a new one.
    for (const OpenReplacement& r : given.Sets)
        if (!r.Matched) {
            if (ClosestMembers(dat, r.Given->Name).empty())
                Refuse(refusals, TRefusalKind::NoSuchMember, r.Given->Name, NoMemberNamed(dat, r.Given->Name));
            else
                Refuse(refusals, NoMemberNamed(dat, r.Given->Name));
        }
}

// The stored name of every member added: names must differ from every
// member's when folded, slashes taken as backslashes; twins already in the
// archive stay as they are.
void NameAdditions(const TAsDat& dat, std::vector<OpenReplacement>& adds, std::vector<TRefusal>& refusals)
{
    if (adds.empty())
        return;
    FoldedNames folded;
    for (int32_t i = 0; i < dat.Count(); ++i)
        folded.Keep(dat.NameOf(i));
    for (OpenReplacement& r : adds) {
        const std::vector<int32_t> same = ClosestMembers(dat, r.Given->Name, 1);
        if (!same.empty() && SameMemberName(dat.NameView(same.front()), r.Given->Name)) {
            Refuse(refusals, TRefusalKind::AlreadyAMember, r.Given->Name,
                   TrFormat("{}: the archive has a member of this name already", NameInMessage(r.Given->Name)));
            continue;
        }
        if (std::optional<std::vector<uint8_t>> stored = NewName(*dat.Encoding(), r.Given->Name, refusals);
            stored && folded.Insert(r.Given->Name, refusals))
            r.Stored = *std::move(stored);
    }
}

} // namespace

FolderToPack ReadFolderToPack(const fs::path& root, const std::optional<os::FileIdentity>& output)
{
    if (!fs::is_directory(root))
        throw Exception(TrFormat("{} is not a folder", TextInMessage(root.string())));
    FolderToPack folder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status))
            continue;
        const fs::path relative = entry.path().lexically_relative(root);
        const std::optional<std::u16string> name = MemberNameOfPath(relative);
        if (!name) {
            Refuse(folder.Refusals, TrFormat("{}: the file name is not valid UTF-8", TextInMessage(relative.string())));
            continue;
        }
        if (!fs::is_regular_file(status)) {
            folder.Notes.push_back(TrFormat("left out {}: not a regular file", NameInMessage(*name)));
            continue;
        }
        if (output && os::IdentityOf(entry.path()) == output) {
            Refuse(folder.Refusals, TRefusalKind::OutputInFolder, *name,
                   TrFormat("{}: the archive being written is inside the folder", NameInMessage(*name)));
            continue;
        }
        const std::optional<uint32_t> size = MemberSize(entry.file_size(), *name, folder.Refusals);
        if (size)
            folder.Files.push_back({*name, FoldedAscii(*name), entry.path(), relative, *size});
    }
    return folder;
}

std::vector<std::u16string> ReadOrderFile(const fs::path& path)
{
    // Only a regular file: a device such as /dev/zero never ends, and a
    // pipe's writer may never come.
    const os::Handle handle = os::OpenRegularReadDenyWrite(path);
    if (handle == os::InvalidHandle) {
        std::error_code error;
        (void)fs::status(path, error);
        if (error)
            throw EFOpenError(path.string(), error.message());
        throw Exception(TrFormat("{} is not a regular file", TextInMessage(path.string())));
    }
    TFileStream stream(handle);
    std::vector<std::u16string> names;
    std::string line;
    int64_t number = 0;
    const auto take = [&] {
        ++number;
        std::string_view text(line);
        if (number == 1 && text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        text = text.substr(0, text.find('\t'));
        if (text.ends_with('\r'))
            text.remove_suffix(1);
        if (text.empty())
            return;
        std::optional<std::u16string> name = UnquotedName(text);
        if (!name)
            throw Exception(TrFormat("{} line {}: not a name as list writes it (its $'...' quoting is broken)",
                                     TextInMessage(path.string()), number));
        // Extraction took slashes for folders as well.
        std::replace(name->begin(), name->end(), u'/', u'\\');
        names.push_back(*std::move(name));
    };
    char buffer[1 << 16];
    for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;) {
        std::string_view chunk(buffer, static_cast<size_t>(n));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            line.append(chunk.substr(0, end));
            if (line.size() > OrderLineMaxBytes)
                throw Exception(TrFormat("{} line {}: longer than {} bytes, more than any member name needs",
                                         TextInMessage(path.string()), number + 1, OrderLineMaxBytes));
            if (end == std::string_view::npos)
                break;
            take();
            line.clear();
            chunk.remove_prefix(end + 1);
        }
    }
    if (!line.empty())
        take();
    return names;
}

RepackPlan PlanPack(FolderToPack folder, std::span<const std::u16string> order, const TEncoding& encoding)
{
    RepackPlan plan;
    plan.Refusals = std::move(folder.Refusals);
    const std::vector<PackFile> files = Ordered(std::move(folder.Files), order, plan.Refusals);
    FoldedNames folded;
    std::map<std::u16string_view, const PackFile*> exact;
    plan.Members.reserve(files.size());
    for (const PackFile& file : files) {
        // A backslash in a file's own name can make it another file's twin:
        // a file named a\b beside the file b in the folder a.
        if (const auto [at, fresh] = exact.emplace(file.Name, &file); !fresh) {
            Refuse(plan.Refusals, TrFormat("{}: the files {} and {} become this same member name", NameInMessage(file.Name),
                                           NameInMessage(at->second->Relative.u16string()),
                                           NameInMessage(file.Relative.u16string())));
            continue;
        }
        std::optional<std::vector<uint8_t>> stored = NewName(encoding, file.Name, plan.Refusals);
        folded.Insert(file.Name, plan.Refusals);
        if (!stored)
            continue;
        plan.Members.push_back({.Name = *std::move(stored), .Size = file.Size,
                                .Copy = [path = file.Path, size = file.Size](TStream& target) {
                                    TFileStream source(path, TFileStream::Mode::OpenReadDenyWrite);
                                    if (source.Size() != size)
                                        throw Exception(TrFormat("{} changed while it was packed", TextInMessage(path.string())));
                                    target.CopyFrom(source, size);
                                }});
    }
    if (!plan.Refusals.empty())
        plan.Members.clear();
    plan.Added = plan.Members.size();
    return plan;
}

RepackPlan PlanReplace(const TAsDat& dat, std::span<const MemberReplacement> replacements,
                       std::span<const MemberReplacement> additions, std::span<const std::u16string> removals)
{
    RepackPlan plan;
    GivenEdits given = OpenGiven(replacements, additions, removals, plan);
    const std::vector<KeptMember> kept = MatchMembers(dat, given, plan);
    RefuseUnmatched(dat, given, plan.Refusals);
    NameAdditions(dat, given.Adds, plan.Refusals);
    TStream* archive = OpenKept(dat, kept, plan);
    if (!plan.Refusals.empty()) {
        plan.Replaced = plan.Removed = 0;
        return plan;
    }
    plan.Members.reserve(kept.size() + given.Adds.size());
    LayOutKept(dat, kept, archive, plan);
    for (const OpenReplacement& r : given.Adds)
        plan.Members.push_back({.Name = r.Stored, .Size = r.Size, .From = r.Source});
    plan.Added = given.Adds.size();
    return plan;
}

RepackPlan PlanNewMemberBytes(const TAsDat& dat, std::map<int32_t, std::vector<uint8_t>> bytes)
{
    return PlanMemberBytes(dat, std::move(bytes), {}, {});
}

RepackPlan PlanMemberBytes(const TAsDat& dat, std::map<int32_t, std::vector<uint8_t>> replaced,
                           const std::vector<int32_t>& removed,
                           std::vector<std::pair<std::u16string, std::vector<uint8_t>>> added)
{
    RepackPlan plan;
    std::vector<bool> gone(static_cast<size_t>(dat.Count()));
    for (const int32_t i : removed)
        gone.at(static_cast<size_t>(i)) = true;
    std::vector<KeptMember> members;
    FoldedNames folded;
    for (int32_t i = 0; i < dat.Count(); ++i) {
        if (gone[static_cast<size_t>(i)]) {
            ++plan.Removed;
            continue;
        }
        // Only names added are weighed against them.
        if (!added.empty())
            folded.Keep(dat.NameOf(i));
        const auto at = replaced.find(i);
        if (at == replaced.end()) {
            members.push_back({i});
            continue;
        }
        const std::optional<uint32_t> size = MemberSize(at->second.size(), dat.NameView(i), plan.Refusals);
        TStream* source = plan.Sources.emplace_back(std::make_unique<TMemoryStream>(std::move(at->second))).get();
        members.push_back({i, source, size.value_or(0)});
        ++plan.Replaced;
    }
    std::vector<TDatWriterMember> additions;
    for (auto& [name, bytes] : added) {
        const std::optional<uint32_t> size = MemberSize(bytes.size(), name, plan.Refusals);
        std::optional<std::vector<uint8_t>> stored = NewName(*dat.Encoding(), name, plan.Refusals);
        if (!size || !stored || !folded.Insert(name, plan.Refusals))
            continue;
        TStream* source = plan.Sources.emplace_back(std::make_unique<TMemoryStream>(std::move(bytes))).get();
        additions.push_back({.Name = *std::move(stored), .Size = *size, .From = source});
    }
    TStream* archive = OpenKept(dat, members, plan);
    if (!plan.Refusals.empty()) {
        plan.Replaced = plan.Removed = 0;
        return plan;
    }
    plan.Members.reserve(members.size() + additions.size());
    LayOutKept(dat, members, archive, plan);
    plan.Added = additions.size();
    for (TDatWriterMember& m : additions)
        plan.Members.push_back(std::move(m));
    return plan;
}

std::vector<std::string> RefusalTexts(const std::vector<TRefusal>& refusals)
{
    std::vector<std::string> texts;
    texts.reserve(refusals.size());
    for (const TRefusal& refusal : refusals)
        texts.push_back(refusal.Text);
    return texts;
}

std::string WrittenSummary(const fs::path& output, const RepackPlan& plan, bool pack)
{
    const size_t members = plan.Members.size();
    if (pack)
        return TrPluralFormat("wrote {}: {} member", "wrote {}: {} members", members, output.string(), members);
    return TrPluralFormat("wrote {}: {} member, {} replaced, {} added, {} removed",
                          "wrote {}: {} members, {} replaced, {} added, {} removed", members, output.string(), members,
                          plan.Replaced, plan.Added, plan.Removed);
}

} // namespace kelvandor
