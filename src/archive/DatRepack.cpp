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

const char* StoreProblemText(TNameProblem problem)
{
    switch (problem) {
    case TNameProblem::Empty:
        return Tr("an empty name");
    case TNameProblem::NotInCodePage:
        return Tr("the code page cannot hold this name exactly");
    case TNameProblem::TooLong:
        return Tr("longer than 31 bytes in the code page");
    case TNameProblem::Escapes:
        return Tr("extract would refuse this name: it leads outside the folder (absolute, a drive or a \"..\" step)");
    case TNameProblem::None:
        break;
    }
    return "";
}

// The bytes a new member's name is stored with, or a refusal naming it.
std::optional<std::vector<uint8_t>> NewName(const TEncoding& encoding, std::u16string_view name,
                                            std::vector<std::string>& refusals)
{
    std::vector<uint8_t> bytes;
    TNameProblem problem = EncodeDatName(encoding, name, bytes);
    // One rule both ways: a name extraction would refuse is never stored.
    // A name with nothing but separators and dots leads nowhere, which
    // extraction refuses as well.
    if (problem != TNameProblem::Empty && !MemberRelativePath(name))
        problem = TNameProblem::Escapes;
    if (problem == TNameProblem::None)
        return bytes;
    std::string line = NameInMessage(name) + ": " + StoreProblemText(problem);
    if (problem == TNameProblem::NotInCodePage || problem == TNameProblem::TooLong)
        line += std::string(" (") + FindNameEncoding(&encoding)->Key + ")";
    refusals.push_back(std::move(line));
    return std::nullopt;
}

// Names the game cannot tell apart: its comparisons fold A to Z.
class FoldedNames {
public:
    // A name already in the archive: twins there stay as they are.
    void Keep(const std::u16string& name) { FNames.emplace(FoldedAscii(name), name); }
    // False, with a refusal, when an earlier name folds to the same text.
    bool Insert(const std::u16string& name, std::vector<std::string>& refusals)
    {
        const auto [at, fresh] = FNames.emplace(FoldedAscii(name), name);
        if (!fresh)
            refusals.push_back(TrFormat("{}: the same name as {} when letters A to Z are folded", NameInMessage(name),
                                        NameInMessage(at->second)));
        return fresh;
    }

private:
    std::map<std::u16string, std::u16string> FNames; // folded name, first name that folded to it
};

std::optional<uint32_t> MemberSize(uint64_t bytes, std::u16string_view name, std::vector<std::string>& refusals)
{
    if (bytes <= DatMaxBytes)
        return static_cast<uint32_t>(bytes);
    refusals.push_back(TrFormat("{}: {} bytes, more than an archive holds", NameInMessage(name), bytes));
    return std::nullopt;
}

// The files in archive order: those order lists first, in its order, then
// the others sorted by name with A to Z folded.
std::vector<PackFile> Ordered(std::vector<PackFile> files, std::span<const std::u16string> order,
                              std::vector<std::string>& refusals)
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
                refusals.push_back(
                    TrFormat("{}: listed in the order file, but no such file is in the folder", NameInMessage(name)));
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

} // namespace

FolderToPack ReadFolderToPack(const fs::path& root, const std::optional<os::FileIdentity>& output)
{
    if (!fs::is_directory(root))
        throw Exception(TrFormat("\"{}\" is not a folder", root.string()));
    FolderToPack folder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status))
            continue;
        const fs::path relative = entry.path().lexically_relative(root);
        const std::optional<std::u16string> name = MemberNameOfPath(relative);
        if (!name) {
            folder.Refusals.push_back(TrFormat("\"{}\": the file name is not valid UTF-8", relative.string()));
            continue;
        }
        if (!fs::is_regular_file(status)) {
            folder.Notes.push_back(TrFormat("left out {}: not a regular file", NameInMessage(*name)));
            continue;
        }
        if (output && os::IdentityOf(entry.path()) == output) {
            folder.Refusals.push_back(TrFormat("{}: the file -o names is inside the folder", NameInMessage(*name)));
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
        throw Exception(TrFormat("\"{}\" is not a regular file", path.string()));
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
            throw Exception(TrFormat("\"{}\" line {}: not a name as list writes it (its $'...' quoting is broken)",
                                     path.string(), number));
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
                throw Exception(TrFormat("\"{}\" line {}: longer than {} bytes, more than any member name needs",
                                         path.string(), number + 1, OrderLineMaxBytes));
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
            plan.Refusals.push_back(TrFormat("{}: the files {} and {} become this same member name",
                                             NameInMessage(file.Name), NameInMessage(at->second->Relative.u16string()),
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
                                        throw Exception(TrFormat("\"{}\" changed while it was packed", path.string()));
                                    target.CopyFrom(source, size);
                                }});
    }
    if (!plan.Refusals.empty())
        plan.Members.clear();
    return plan;
}

RepackPlan PlanReplace(const TAsDat& dat, std::span<const MemberReplacement> replacements,
                       std::span<const std::u16string> removals)
{
    RepackPlan plan;
    std::vector<std::string>& refusals = plan.Refusals;
    std::set<std::u16string> named;
    const auto once = [&](const std::u16string& name) {
        if (named.insert(name).second)
            return true;
        refusals.push_back(TrFormat("{}: named more than once in --set and --remove", NameInMessage(name)));
        return false;
    };

    std::vector<OpenReplacement> sets;
    for (const MemberReplacement& given : replacements) {
        if (!once(given.Name))
            continue;
        // A pipe or a device has no size to lay out in advance.
        os::Handle handle = os::InvalidHandle;
        try {
            handle = os::OpenRegularReadDenyWrite(given.File);
        } catch (const Exception& e) {
            refusals.push_back(NameInMessage(given.Name) + ": " + e.what());
            continue;
        }
        if (handle == os::InvalidHandle) {
            refusals.push_back(fs::exists(given.File)
                                   ? TrFormat("{}: \"{}\" is not a regular file", NameInMessage(given.Name), given.File.string())
                                   : TrFormat("{}: \"{}\" is not there", NameInMessage(given.Name), given.File.string()));
            continue;
        }
        TStream* source = plan.Sources.emplace_back(std::make_unique<TFileStream>(handle)).get();
        OpenReplacement r;
        r.Given = &given;
        r.Source = source;
        if (const std::optional<uint32_t> size = MemberSize(static_cast<uint64_t>(source->Size()), given.Name, refusals))
            r.Size = *size;
        sets.push_back(std::move(r));
    }
    // Looked up by the archive's names in place, without a copy per member.
    std::map<std::u16string_view, OpenReplacement*, std::less<>> setByName;
    for (OpenReplacement& r : sets)
        setByName.emplace(r.Given->Name, &r);
    std::map<std::u16string, bool, std::less<>> removed; // name, whether a member has it
    for (const std::u16string& name : removals)
        if (once(name))
            removed.emplace(name, false);

    // The archive's members in its order, each kept, given new bytes or left out.
    std::vector<int32_t> kept;
    kept.reserve(static_cast<size_t>(dat.Count()));
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const std::u16string_view name = dat.NameView(i);
        if (const auto at = removed.find(name); at != removed.end()) {
            at->second = true;
            continue;
        }
        if (const auto at = setByName.find(name); at != setByName.end())
            at->second->Matched = true;
        kept.push_back(i);
    }
    for (const auto& [name, found] : removed)
        if (!found)
            refusals.push_back(TrFormat("{}: no member of that name to remove", NameInMessage(name)));
    // Names added must differ from every member's when folded; twins already
    // in the archive stay as they are.
    if (std::any_of(sets.begin(), sets.end(), [](const OpenReplacement& r) { return !r.Matched; })) {
        FoldedNames folded;
        for (int32_t i = 0; i < dat.Count(); ++i)
            folded.Keep(dat.NameOf(i));
        for (OpenReplacement& r : sets)
            if (!r.Matched)
                if (std::optional<std::vector<uint8_t>> stored = NewName(*dat.Encoding(), r.Given->Name, refusals);
                    stored && folded.Insert(r.Given->Name, refusals))
                    r.Stored = *std::move(stored);
    }

    // Every kept member's bytes must be in the file before anything is
    // written: a member past the end fails as reading it would.
    TStream* archive =
        plan.Sources.emplace_back(std::make_unique<TFileStream>(dat.FileName(), TFileStream::Mode::OpenReadDenyWrite)).get();
    const int64_t archiveSize = archive->Size();
    for (const int32_t i : kept) {
        const uint32_t offset = dat.OffsetOf(i);
        const uint32_t size = dat.SizeOf(i);
        if (!setByName.contains(dat.NameView(i)) && size != 0 && int64_t{offset} + size > archiveSize)
            throw Exception(QuotedName(dat.NameView(i)) + ": " + EReadError().what());
    }
    if (!refusals.empty())
        return plan;

    // Kept members come straight from the archive, under their names as
    // stored: those lying back to back there are copied in one run.
    std::vector<std::vector<uint8_t>> raw;
    if (!kept.empty())
        raw = dat.RawNames(0, dat.Count());
    plan.Members.reserve(kept.size() + sets.size());
    for (const int32_t i : kept) {
        std::vector<uint8_t>& name = raw[static_cast<size_t>(i)];
        if (const auto at = setByName.find(dat.NameView(i)); at != setByName.end())
            plan.Members.push_back({.Name = std::move(name), .Size = at->second->Size, .From = at->second->Source});
        else
            plan.Members.push_back(
                {.Name = std::move(name), .Size = dat.SizeOf(i), .From = archive, .FromOffset = dat.OffsetOf(i)});
    }
    for (OpenReplacement& r : sets)
        if (!r.Matched)
            plan.Members.push_back({.Name = r.Stored, .Size = r.Size, .From = r.Source});
    return plan;
}

} // namespace kelvandor
