// pack and replace: archives built from a folder of files, or from an
// archive with members replaced, added or removed. Neither changes its
// input: the new archive is written beside its final name and renamed into
// place when complete, and any refusal leaves nothing written.

#include "Command.h"
#include "Progress.h"
#include "Source.h"

#include "archive/DatWriter.h"
#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/Platform.h"
#include "archive/SafePath.h"
#include "archive/asdat.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvandor::cli {

namespace {

namespace fs = std::filesystem;

std::string Quoted(std::u16string_view name)
{
    return "\"" + ToUtf8(name) + "\"";
}

// Names and files that keep an archive from being written. All are
// gathered first, so one run reports every one of them.
class TRefusals {
public:
    void Add(std::string line) { FLines.push_back(std::move(line)); }
    [[nodiscard]] bool Any() const { return !FLines.empty(); }
    int Report() const
    {
        for (const std::string& line : FLines)
            std::cerr << line << '\n';
        std::cerr << "nothing written: " << FLines.size() << (FLines.size() == 1 ? " refusal" : " refusals") << '\n';
        return ExitFailure;
    }

private:
    std::vector<std::string> FLines;
};

const char* ProblemText(TDatNameProblem problem)
{
    switch (problem) {
    case TDatNameProblem::Empty:
        return "an empty name";
    case TDatNameProblem::NotInCodePage:
        return "the code page cannot hold this name exactly";
    case TDatNameProblem::TooLong:
        return "longer than 31 bytes in the code page";
    case TDatNameProblem::None:
        break;
    }
    return "";
}

// The bytes of a new member's name, or a refusal naming it.
std::optional<std::vector<uint8_t>> NewName(const TEncoding& encoding, std::u16string_view name,
                                            TRefusals& refusals)
{
    std::vector<uint8_t> bytes;
    const TDatNameProblem problem = EncodeDatName(encoding, name, bytes);
    if (problem == TDatNameProblem::None)
        return bytes;
    std::string line = Quoted(name) + ": " + ProblemText(problem);
    if (problem != TDatNameProblem::Empty)
        line += std::string(" (") + FindNameEncoding(&encoding)->Key + ")";
    refusals.Add(std::move(line));
    return std::nullopt;
}

// Names the game cannot tell apart: its comparisons fold A to Z.
class TFoldedNames {
public:
    // A name already in the archive: twins there stay as they are.
    void Keep(const std::u16string& name) { FNames.emplace(FoldedAscii(name), name); }
    // False, with a refusal, when an earlier name folds to the same text.
    bool Insert(const std::u16string& name, TRefusals& refusals)
    {
        const auto [at, fresh] = FNames.emplace(FoldedAscii(name), name);
        if (!fresh)
            refusals.Add(Quoted(name) + ": the same name as " + Quoted(at->second) +
                         " when letters A to Z are folded");
        return fresh;
    }

private:
    std::map<std::u16string, std::u16string> FNames; // folded name, first name that folded to it
};

std::optional<uint32_t> MemberSize(uint64_t bytes, std::u16string_view name, TRefusals& refusals)
{
    if (bytes <= DatMaxBytes)
        return static_cast<uint32_t>(bytes);
    refusals.Add(Quoted(name) + ": " + std::to_string(bytes) + " bytes, more than an archive holds");
    return std::nullopt;
}

// --- pack ----------------------------------------------------------------

struct PackOptions {
    std::string Folder;
    std::string Output;
    std::optional<std::string> Order;
    std::string Encoding = "euc-kr";
};

struct TPackFile {
    std::u16string Name; // its path inside the folder, folders separated by backslashes
    std::u16string Folded; // the name with A to Z folded, for sorting
    fs::path Path;
    std::vector<uint8_t> Stored; // the name's code-page bytes
    uint32_t Size = 0;
};

// Every regular file under root. Folders are walked without following
// symbolic links; links and special files are reported and left out.
std::vector<TPackFile> FilesToPack(const fs::path& root, const std::optional<os::FileIdentity>& output,
                                   TRefusals& refusals)
{
    if (!fs::is_directory(root))
        throw Exception("\"" + root.string() + "\" is not a folder");
    std::vector<TPackFile> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        if (fs::is_directory(status))
            continue;
        const fs::path relative = entry.path().lexically_relative(root);
        const std::optional<std::u16string> name = MemberNameOfPath(relative);
        if (!name) {
            refusals.Add("\"" + relative.string() + "\": the file name is not valid UTF-8");
            continue;
        }
        if (!fs::is_regular_file(status)) {
            std::cerr << "left out " << Quoted(*name) << ": not a regular file\n";
            continue;
        }
        // Packing the archive being written would nest its older self in it.
        if (output && os::IdentityOf(entry.path()) == output) {
            refusals.Add(Quoted(*name) + ": the file -o names is inside the folder");
            continue;
        }
        const std::optional<uint32_t> size = MemberSize(entry.file_size(), *name, refusals);
        if (size)
            files.push_back({*name, FoldedAscii(*name), entry.path(), {}, *size});
    }
    return files;
}

// The member names an order file lists, in its order: one a line, anything
// from a TAB on ignored, so the output of list serves as it is. Lines may end
// in CR LF; empty lines are skipped.
std::vector<std::u16string> ReadOrder(const fs::path& path)
{
    // Read to its end rather than by its size: a pipe has none.
    TFileStream stream(os::OpenReadDenyWriteOrPipe(path));
    std::string text;
    char buffer[1 << 16];
    for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        line = line.substr(0, line.find('\t'));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty()) {
            std::u16string name = FromUtf8(line);
            // Extraction took slashes for folders as well.
            std::replace(name.begin(), name.end(), u'/', u'\\');
            names.push_back(std::move(name));
        }
        start = end + 1;
    }
    return names;
}

// The files in archive order: those the order file lists first, in its
// order, then the others sorted by name with A to Z folded.
std::vector<TPackFile> Ordered(std::vector<TPackFile> files, const std::vector<std::u16string>& order,
                               TRefusals& refusals)
{
    std::sort(files.begin(), files.end(), [](const TPackFile& a, const TPackFile& b) {
        return a.Folded != b.Folded ? a.Folded < b.Folded : a.Name < b.Name;
    });
    std::map<std::u16string, size_t> byName;
    for (size_t i = 0; i < files.size(); ++i)
        byName.emplace(files[i].Name, i);
    std::vector<bool> taken(files.size(), false);
    std::vector<TPackFile> result;
    result.reserve(files.size());
    std::set<std::u16string> refused;
    for (const std::u16string& name : order) {
        const auto at = byName.find(name);
        if (at == byName.end()) {
            if (refused.insert(name).second)
                refusals.Add(Quoted(name) + ": listed in the order file, but no such file is in the folder");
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

int RunPack(const PackOptions& options)
{
    const TEncoding& encoding = *EncodingNamed(options.Encoding);
    const std::optional<os::FileIdentity> output = os::IdentityOf(options.Output);
    TRefusals refusals;
    std::vector<TPackFile> files = FilesToPack(options.Folder, output, refusals);
    const std::vector<std::u16string> order = options.Order ? ReadOrder(*options.Order) : std::vector<std::u16string>{};
    files = Ordered(std::move(files), order, refusals);

    TFoldedNames folded;
    for (TPackFile& file : files) {
        if (std::optional<std::vector<uint8_t>> stored = NewName(encoding, file.Name, refusals))
            file.Stored = *std::move(stored);
        folded.Insert(file.Name, refusals);
    }
    if (refusals.Any())
        return refusals.Report();

    std::vector<TDatWriterMember> members;
    members.reserve(files.size());
    for (const TPackFile& file : files)
        members.push_back({.Name = file.Stored, .Size = file.Size, .Copy = [&file](TStream& target) {
                               TFileStream source(file.Path, TFileStream::Mode::OpenReadDenyWrite);
                               if (source.Size() != file.Size)
                                   throw Exception("\"" + file.Path.string() + "\" changed while it was packed");
                               target.CopyFrom(source, file.Size);
                           }});
    Progress progress(files.size());
    WriteDatFile(options.Output, members, [&progress](const TDatWriterMember& m) { progress.Step(m.Size); });
    return ExitOk;
}

// --- replace -------------------------------------------------------------

struct ReplaceOptions {
    std::string Archive;
    std::string Output;
    std::vector<std::string> Sets;
    std::vector<std::string> Removes;
    std::string Encoding = "euc-kr";
};

// A --set: the member's name and the file its new bytes come from, held
// open from the checks to the copy.
struct TReplacement {
    std::u16string Name;
    std::string File;
    std::unique_ptr<TFileStream> Source;
    uint32_t Size = 0;
    std::vector<uint8_t> Stored; // for a name the archive does not have
    bool Matched = false;
};

int RunReplace(const ReplaceOptions& options)
{
    if (os::SameFile(options.Archive, options.Output))
        throw Exception("-o names the input archive \"" + options.Archive +
                        "\": the input is never changed, write to another file");
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(options.Encoding));
    dat.LoadFromFile(options.Archive);
    const TEncoding& encoding = *dat.Encoding();

    TRefusals refusals;
    std::set<std::u16string> named;
    const auto once = [&](const std::u16string& name) {
        if (named.insert(name).second)
            return true;
        refusals.Add(Quoted(name) + ": named more than once in --set and --remove");
        return false;
    };

    std::vector<TReplacement> sets;
    for (const std::string& set : options.Sets) {
        const size_t eq = set.find('=');
        TReplacement r{FromUtf8(set.substr(0, eq)), set.substr(eq + 1), nullptr, 0, {}, false};
        if (!once(r.Name))
            continue;
        // A pipe or a device has no size to lay out in advance.
        os::Handle handle = os::InvalidHandle;
        try {
            handle = os::OpenRegularReadDenyWrite(r.File);
        } catch (const Exception& e) {
            refusals.Add(Quoted(r.Name) + ": " + e.what());
            continue;
        }
        if (handle == os::InvalidHandle) {
            refusals.Add(Quoted(r.Name) + ": \"" + r.File + "\" is " +
                         (fs::exists(r.File) ? "not a regular file" : "not there"));
            continue;
        }
        r.Source = std::make_unique<TFileStream>(handle);
        if (const std::optional<uint32_t> size = MemberSize(static_cast<uint64_t>(r.Source->Size()), r.Name, refusals))
            r.Size = *size;
        sets.push_back(std::move(r));
    }
    // Looked up by the archive's names in place, without a copy per member.
    std::map<std::u16string, TReplacement*, std::less<>> setByName;
    for (TReplacement& r : sets)
        setByName.emplace(r.Name, &r);
    std::map<std::u16string, bool, std::less<>> removed; // name, whether a member has it
    for (const std::string& name : options.Removes)
        if (const std::u16string decoded = FromUtf8(name); once(decoded))
            removed.emplace(decoded, false);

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
            refusals.Add(Quoted(name) + ": no member of that name to remove");
    // Names added must differ from every member's when folded; twins already
    // in the archive stay as they are.
    if (std::any_of(sets.begin(), sets.end(), [](const TReplacement& r) { return !r.Matched; })) {
        TFoldedNames folded;
        for (int32_t i = 0; i < dat.Count(); ++i)
            folded.Keep(dat.NameOf(i));
        for (TReplacement& r : sets)
            if (!r.Matched)
                if (std::optional<std::vector<uint8_t>> stored = NewName(encoding, r.Name, refusals);
                    stored && folded.Insert(r.Name, refusals))
                    r.Stored = *std::move(stored);
    }

    // Every kept member's bytes must be in the file before anything is
    // written: a member past the end fails as reading it would.
    TFileStream archive(options.Archive, TFileStream::Mode::OpenReadDenyWrite);
    const int64_t archiveSize = archive.Size();
    for (const int32_t i : kept) {
        const uint32_t offset = dat.OffsetOf(i);
        const uint32_t size = dat.SizeOf(i);
        if (!setByName.contains(dat.NameView(i)) && size != 0 && int64_t{offset} + size > archiveSize)
            throw Exception(ToUtf8(dat.NameView(i)) + ": " + EReadError().what());
    }
    if (refusals.Any())
        return refusals.Report();

    // Kept members come straight from the archive, under their names as
    // stored: those lying back to back there are copied in one run.
    std::vector<std::vector<uint8_t>> raw;
    if (!kept.empty())
        raw = dat.RawNames(0, dat.Count());
    std::vector<TDatWriterMember> members;
    members.reserve(kept.size() + sets.size());
    for (const int32_t i : kept) {
        std::vector<uint8_t>& name = raw[static_cast<size_t>(i)];
        if (const auto at = setByName.find(dat.NameView(i)); at != setByName.end())
            members.push_back({.Name = std::move(name), .Size = at->second->Size, .From = at->second->Source.get()});
        else
            members.push_back({.Name = std::move(name), .Size = dat.SizeOf(i), .From = &archive, .FromOffset = dat.OffsetOf(i)});
    }
    for (TReplacement& r : sets)
        if (!r.Matched)
            members.push_back({.Name = r.Stored, .Size = r.Size, .From = r.Source.get()});
    Progress progress(members.size());
    WriteDatFile(options.Output, members, [&progress](const TDatWriterMember& m) { progress.Step(m.Size); });
    return ExitOk;
}

} // namespace

void AddPackCommands(CLI::App& app, CommandList& commands)
{
    auto pack = std::make_shared<PackOptions>();
    CLI::App* packCmd = app.add_subcommand(
        "pack", "Build an archive from the regular files under a folder, each named by its path inside it "
                "(folders separated by \\)");
    AbsolutePath(packCmd->add_option("DIR", pack->Folder, "the folder to pack"))->required()->type_name("");
    AbsolutePath(packCmd->add_option("-o,--output", pack->Output, "the archive to write (never changed in place)"))
        ->required()
        ->type_name("OUT.dat");
    packCmd
        ->add_option("--order", pack->Order,
                        "a UTF-8 file of member names, one a line, anything from a TAB on ignored (the output of "
                        "list serves): those members first, in that order, then the other files sorted by name, letters A to Z folded")
        ->type_name("LIST");
    AddEncodingOption(packCmd, pack->Encoding);
    packCmd->footer("Names the code page cannot hold exactly, names longer than 31 bytes in it, names equal when "
                    "letters A to Z are folded and listed names with no file are refused, each on its own line; "
                    "then nothing is written.");
    commands.push_back({packCmd, [pack] { return RunPack(*pack); }});

    auto replace = std::make_shared<ReplaceOptions>();
    CLI::App* replaceCmd = app.add_subcommand(
        "replace", "Write a copy of an archive with members given new bytes, added or left out");
    AbsolutePath(replaceCmd->add_option("ARCHIVE", replace->Archive, "the .dat archive (never changed)"))
        ->required()
        ->type_name("");
    AbsolutePath(replaceCmd->add_option("-o,--output", replace->Output, "the archive to write: another file than ARCHIVE"))
        ->required()
        ->type_name("OUT.dat");
    replaceCmd
        ->add_option("--set", replace->Sets,
                     "member NAME (its exact name) gets the bytes of FILE; a NAME the archive does not have is "
                     "added at the end")
        ->type_name("NAME=FILE")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return value.find('=') != std::string::npos ? std::string() : "expected NAME=FILE: " + value;
            },
            ""));
    replaceCmd->add_option("--remove", replace->Removes, "leave out member NAME (its exact name)")->type_name("NAME");
    AddEncodingOption(replaceCmd, replace->Encoding);
    replaceCmd->footer("Members keep their order and their stored names. Several --set and --remove may be given.");
    commands.push_back({replaceCmd, [replace] { return RunReplace(*replace); }});
}

} // namespace kelvandor::cli
