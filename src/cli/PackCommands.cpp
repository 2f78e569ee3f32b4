// pack and replace: archives built from a folder of files, or from an
// archive with members replaced, added or removed, as the archive layer
// plans them. Neither changes its input: the new archive is written beside
// its final name and renamed into place when complete, and any refusal
// leaves nothing written.

#include "Command.h"
#include "Hints.h"
#include "Progress.h"
#include "Source.h"

#include "archive/DatRepack.h"
#include "archive/NameQuoting.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/Translation.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor::cli {

namespace {

// Last step of both commands. A plan with refusals returns before TFileSink is constructed, so the
// sink never sees the output path in that case. The pack flag changes nothing in the writing
// itself; it is handed on to WrittenSummary.
int Write(const std::string& output, const RepackPlan& plan, bool pack, bool quiet)
{
    if (!plan.Refusals.empty())
        return ReportRefusals(RefusalLines(plan.Refusals));
    {
        // The inner braces matter: Progress ends its open line in its destructor, so it has to be
        // destroyed before the summary goes to stderr. Without them "wrote ..." would run on from
        // the member counter.
        Progress progress(plan.Members.size());
        WriteDat(TFileSink(output), plan.Members, [&progress](const TDatWriterMember& m) { progress.Step(m.Size); });
    }
    if (!quiet)
        std::cerr << WrittenSummary(output, plan, pack) << '\n';
    return ExitOk;
}

struct PackOptions {
    std::string Folder;
    std::string Output;
    // Unset means no list was given, and RunPack then passes PlanPack an empty order.
    std::optional<std::string> Order;
    // Has to be a key FindNameEncoding knows: the option's check sees only values given on the
    // command line, and EncodingNamed throws for an unknown one.
    std::string Encoding = "euc-kr";
    bool Quiet = false;
};

int RunPack(const PackOptions& options)
{
    // The output's identity is taken here, before Write can put a new file at that path.
    FolderToPack folder = ReadFolderToPack(options.Folder, os::IdentityOf(options.Output));
    for (const std::string& note : folder.Notes)
        std::cerr << note << '\n';
    // Read after the folder's notes are printed, so those notes still appear when the order file
    // cannot be read.
    const std::vector<std::u16string> order = options.Order ? ReadOrderFile(*options.Order) : std::vector<std::u16string>{};
    // folder is moved from here and must not be used afterwards, which is why its notes are
    // printed first. An unknown encoding name makes EncodingNamed throw, so it does not reach the
    // dereference as null.
    return Write(options.Output, PlanPack(std::move(folder), order, *EncodingNamed(options.Encoding)), true, options.Quiet);
}

struct ReplaceOptions {
    std::string Archive;
    std::string Output;
    std::vector<std::string> Sets;
    std::vector<std::string> Adds;
    std::vector<std::string> Removes;
    std::string Encoding = "euc-kr";
    bool Quiet = false;
};

// NAME=FILE, split at its first equals sign.
std::vector<MemberReplacement> Replacements(const std::vector<std::string>& given)
{
    std::vector<MemberReplacement> result;
    for (const std::string& pair : given) {
        // "a=b=c" gives the name "a" and the file "b=c", so a path may hold an equals sign but a
        // name may not. "=f" gives an empty name and "n=" an empty path; both pass on to the plan.
        // Without any equals sign, eq + 1 would wrap to 0 and the whole text would serve as name
        // and file alike; NameEqualsFile stops that at the parse.
        const size_t eq = pair.find('=');
        result.push_back({FromUtf8(pair.substr(0, eq)), pair.substr(eq + 1)});
    }
    return result;
}

// CLI11 takes an empty string from the function as acceptance and any other text as the error to
// show.
CLI::Validator NameEqualsFile()
{
    return CLI::Validator(
        [](const std::string& value) {
            return value.find('=') != std::string::npos ? std::string() : TrFormat("expected NAME=FILE: {}", TextInMessage(value));
        },
        "");
}

int RunReplace(const ReplaceOptions& options)
{
    // The finished archive takes the place of whatever is at the output path, so the same file
    // under both names would lose the input. Tested before the load, so the refusal costs no
    // reading.
    if (os::SameFile(options.Archive, options.Output))
        throw Exception(TrFormat("-o names the input archive {}: the input is never changed, write to another file",
                                 TextInMessage(options.Archive)));
    TAsDat dat;
    // Set before the load, as in OpenSourceMember, so that the code page is in place when the
    // archive is read.
    dat.SetEncoding(EncodingNamed(options.Encoding));
    dat.LoadFromFile(options.Archive);
    const std::vector<MemberReplacement> sets = Replacements(options.Sets);
    const std::vector<MemberReplacement> adds = Replacements(options.Adds);
    std::vector<std::u16string> removes;
    // The whole argument is the name here, with no split: a member whose name holds an equals sign
    // can be removed, but not named in --set or --add.
    for (const std::string& name : options.Removes)
        removes.push_back(FromUtf8(name));
    // dat lives until Write has returned, so anything the plan refers to in it is still there
    // while members are written.
    return Write(options.Output, PlanReplace(dat, sets, adds, removes), false, options.Quiet);
}

} // namespace

void AddPackCommands(CLI::App& app, CommandList& commands)
{
    // The parser keeps references to these fields and fills them after this function has returned,
    // so the options live on the heap. The command's lambda holds a copy of the pointer and keeps
    // them alive until it runs; a local struct would leave the references dangling.
    auto pack = std::make_shared<PackOptions>();
    CLI::App* packCmd = app.add_subcommand(
        "pack", Tr("Build an archive from the regular files under a folder, each named by its path inside it "
                   "(folders separated by \\)"));
    AbsolutePath(packCmd->add_option("DIR", pack->Folder, Tr("the folder to pack")))->required()->type_name("");
    AbsolutePath(packCmd->add_option("-o,--output", pack->Output, Tr("the archive to write (never changed in place)")))
        ->required()
        ->type_name("OUT.dat");
    packCmd
        ->add_option("--order", pack->Order,
                     Tr("a regular UTF-8 file of member names, one a line as list writes them ($'...' quoting "
                        "read back), anything from a TAB on ignored (the output of list serves): those members first, "
                        "in that order, then the other files sorted by name, letters A to Z folded"))
        ->type_name("LIST");
    AddEncodingOption(packCmd, pack->Encoding);
    packCmd->add_flag("-q,--quiet", pack->Quiet, Tr("say nothing on success (otherwise: \"wrote OUT.dat: N members\" on stderr)"));
    packCmd->footer(Tr("Names the code page cannot hold exactly, names longer than 31 bytes in it, names extract "
                    "would refuse (absolute, a drive or a .. step), names equal when letters A to Z are folded and "
                    "listed names with no file are refused, each on its own line; then nothing is written."));
    commands.push_back({packCmd, [pack] { return RunPack(*pack); }});

    auto replace = std::make_shared<ReplaceOptions>();
    CLI::App* replaceCmd = app.add_subcommand(
        "replace", Tr("Write a copy of an archive with members given new bytes, added or left out"));
    AbsolutePath(replaceCmd->add_option("ARCHIVE", replace->Archive, Tr("the .dat archive (never changed)")))
        ->required()
        ->type_name("");
    AbsolutePath(replaceCmd->add_option("-o,--output", replace->Output, Tr("the archive to write: another file than ARCHIVE")))
        ->required()
        ->type_name("OUT.dat");
    // CLI11 runs the check on each value of the list, which is what lets Replacements count on an
    // equals sign in every pair.
    replaceCmd
        ->add_option("--set", replace->Sets,
                     Tr("member NAME (its exact name, / taken as \\) gets the bytes of FILE; a NAME the archive does "
                        "not have is refused, naming the closest members"))
        ->type_name("NAME=FILE")
        ->check(NameEqualsFile());
    replaceCmd
        ->add_option("--add", replace->Adds,
                     Tr("add member NAME with the bytes of FILE at the end; refused when the archive has NAME already "
                        "(letters A to Z folded, / taken as \\)"))
        ->type_name("NAME=FILE")
        ->check(NameEqualsFile());
    replaceCmd->add_option("--remove", replace->Removes, Tr("leave out member NAME (its exact name, / taken as \\)"))->type_name("NAME");
    AddEncodingOption(replaceCmd, replace->Encoding);
    replaceCmd->add_flag("-q,--quiet", replace->Quiet,
                         Tr("say nothing on success (otherwise: \"wrote OUT.dat: N members, R replaced, A added, D removed\" on stderr)"));
    replaceCmd->footer(Tr("Members keep their order and their stored names. Several --set, --add and --remove may be given."));
    commands.push_back({replaceCmd, [replace] { return RunReplace(*replace); }});
}

} // namespace kelvandor::cli
