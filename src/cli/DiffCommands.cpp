// diff, snapshot and apply: two versions of the game compared, a version
// recorded for later comparisons, and mods carried over to a new version.

#include "Command.h"
#include "Hints.h"
#include "Source.h"

#include "archive/DatWriter.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/ComparisonInputs.h"
#include "formats/ComparisonJson.h"
#include "formats/ComparisonReport.h"
#include "formats/InputFiles.h"
#include "formats/ModPackage.h"
#include "formats/Sha256.h"

#include <cstdio>
#include <iostream>

namespace kelvandor::cli {

namespace {

// diff's exit statuses, as diff(1) has them.
constexpr int DiffSame = 0;
// Shares its value with ExitFailure, so a script reading diff's status takes 1 as "they differ"; a
// failure has to come out as 2 instead.
constexpr int DiffDiffers = 1;
constexpr int DiffTrouble = 2;

// The parser writes into these fields through the options AddDiffCommands binds to them. Html,
// ExportChanged and Mod left empty mean that output was not asked for.
struct DiffOptions {
    std::string Old;
    std::string New;
    bool NameOnly = false;
    bool Quiet = false;
    bool Json = false;
    std::string Html;
    std::string ExportChanged;
    std::string Mod;
    bool Overwrite = false;
    // One encoding opens both sides; there is no way to give OLD and NEW different ones.
    std::string Encoding = "euc-kr";
};

// Writes by length, so a NUL byte in the text does not cut it short. The bytes go through stdio's
// buffer, which RunDiff flushes before it settles its status.
void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A member's line: "M<TAB>NAME", or "R<TAB>OLD<TAB>NEW" for a move; the
// lines saying what changed follow it, indented, unless names alone are
// asked for.
std::string Lines(const TMemberDiff& m, bool NameOnly)
{
    std::string text(1, ChangeLetter(m.Change));
    if (m.Change == TChange::Moved)
        text += '\t' + QuotedName(ShownName(m, true));
    // For a move this is the second name on the line: a.ypf moved to b.ypf gives R, a tab, a.ypf,
    // a tab, b.ypf. Any other change has this one name alone.
    text += '\t' + QuotedName(ShownName(m)) + '\n';
    if (!NameOnly)
        for (const std::string& line : DescribeMember(m))
            text += "  " + line + '\n';
    return text;
}

// Catches its own exceptions, unlike RunSnapshot and RunApply, because 1 already means a
// difference here and trouble must be told apart from it. Both inputs are opened and the output
// folders checked first; then come the comparison, the listing, the files asked for and the
// summary.
int RunDiff(const DiffOptions& o)
{
    try {
        TEncoding* encoding = EncodingNamed(o.Encoding);
        const TComparisonInput oldSide = OpenComparisonInput(o.Old, encoding);
        const TComparisonInput newSide = OpenComparisonInput(o.New, encoding);
        // Refused here, before the comparison, since a package is built from the members of both
        // archives and is applied to an archive in turn. A folder or a snapshot on either side is
        // enough to refuse.
        if (!o.Mod.empty() && (oldSide.Kind != TInputKind::Archive || newSide.Kind != TInputKind::Archive))
            throw Exception(Tr("--mod compares two archives: the original and the modded one"));
        // Refused before the comparison reads a member.
        if (!o.Html.empty())
            CheckOutputFolder(o.Html, o.Overwrite);
        if (!o.ExportChanged.empty())
            CheckOutputFolder(o.ExportChanged, o.Overwrite);
        TCompareOptions options;
        // A snapshot records each member's SHA-256, so the comparison has to be given the same
        // digest; hashes of another kind could not match the recorded ones.
        options.Digest = MakeSha256;
        const TComparison comparison = CompareInputs(oldSide, newSide, options);
        // Used by the JSON form alone. A snapshot's Kind does not tell what was recorded, so a
        // snapshot given as OLD is asked through OfFolder.
        const bool folders = oldSide.Kind == TInputKind::Folder || newSide.Kind == TInputKind::Folder ||
                             (oldSide.Kind == TInputKind::Snapshot && oldSide.OfFolder);
        if (o.Json) {
            Print(ComparisonJson(comparison, folders));
        } else {
            std::string text;
            for (const TMemberDiff& m : comparison.Members) {
                text += Lines(m, o.NameOnly);
                // 1u << 20 is 1,048,576 bytes. The test comes after a whole member has been added,
                // so the text may pass that size by one member's lines, but a long listing is
                // never held entire. The Print after the loop sends the rest.
                if (text.size() >= (1u << 20)) {
                    Print(text);
                    text.clear();
                }
            }
            Print(text);
        }
        // Settled from the comparison alone; from here on it can only turn into DiffTrouble.
        int status = comparison.Equal() ? DiffSame : DiffDiffers;
        if (!o.Html.empty())
            WriteComparisonReport(comparison, oldSide, newSide, o.Html);
        // Each problem is printed and makes the status 2, even though the comparison itself
        // succeeded. The run goes on, so a mod package and the summary still follow.
        if (!o.ExportChanged.empty())
            for (const std::string& problem : ExportChanged(comparison, newSide, o.ExportChanged)) {
                std::cerr << problem << '\n';
                status = DiffTrouble;
            }
        if (!o.Mod.empty()) {
            const TModPackage package = MakeModPackage(comparison, oldSide, newSide);
            WriteNamedFile(o.Mod, ModPackageZip(package));
            // The first count picks the singular or plural text and the arguments after it fill
            // the braces: one member written to m.zip reads "wrote m.zip: 1 member". It goes to
            // stderr to keep stdout for the listing.
            if (!o.Quiet)
                std::cerr << TrPluralFormat("wrote {}: {} member", "wrote {}: {} members", package.Members.size(), o.Mod,
                                            package.Members.size())
                          << '\n';
        }
        // Sent to stderr so that stdout holds nothing but the member lines or the one JSON
        // document.
        if (!o.Quiet)
            std::cerr << ComparisonSummary(comparison) << '\n';
        // Buffered output may fail only when it is flushed, on a full disk for example. A failed
        // flush turns 0 or 1 into 2, so a listing cut short is not taken for a finished
        // comparison.
        return std::fflush(stdout) == 0 ? status : DiffTrouble;
    } catch (const std::exception& e) {
        std::cerr << MessageWithDetails(e) << '\n';
        return DiffTrouble;
    }
}

struct SnapshotOptions {
    std::string Path;
    std::string Output;
    std::string Encoding = "euc-kr";
};

// Has no catch of its own: a failure leaves as an exception, and the only status returned is
// ExitOk.
int RunSnapshot(const SnapshotOptions& o)
{
    const TComparisonInput input = OpenComparisonInput(o.Path, EncodingNamed(o.Encoding));
    if (input.Kind == TInputKind::Snapshot)
        throw Exception(TrFormat("{} is a snapshot already", o.Path));
    // The callback holds input by reference, so input has to stay alive until the write is over.
    WriteNamedFile(o.Output, [&input](TStream& file) {
        // Pieces gather in a buffer that goes out a megabyte at a time.
        std::string buffer;
        const auto flush = [&] {
            file.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
            buffer.clear();
        };
        WriteSnapshot(input, [&](const std::string& piece) {
            buffer += piece;
            // Checked after each piece is added: with 1,048,000 bytes waiting, a piece of 1,000
            // makes 1,049,000, which is over 1,048,576 and goes out in one write.
            if (buffer.size() >= (1u << 20))
                flush();
        });
        // Sends what stayed below the limit; without it the end of the snapshot would be missing
        // from the file, and a small snapshot would be missing altogether.
        flush();
    });
    return ExitOk;
}

// SkipConflicts and ModWins exclude each other on the command line; with neither set, a conflict
// refuses the whole run.
struct ApplyOptions {
    std::string Mod;
    std::string Archive;
    std::string Output;
    bool SkipConflicts = false;
    bool ModWins = false;
    bool Quiet = false;
    std::string Encoding = "euc-kr";
};

// Works out the whole result before the output is opened. Unsettled conflicts and a plan that
// cannot be written both return before WriteDat, so neither touches the output file.
int RunApply(const ApplyOptions& o)
{
    const std::vector<uint8_t> zip = ReadInputFile(o.Mod, TInputFileKind::ModPackage);
    const TModPackage package = ReadModPackage(zip, o.Mod);
    TAsDat dat;
    // Set before the load, so that the chosen encoding is already in force when the archive is
    // read.
    dat.SetEncoding(EncodingNamed(o.Encoding));
    dat.LoadFromFile(o.Archive);
    // ModWins is tested first, but the order does not matter from the command line, where the
    // parser refuses the two flags together.
    const TConflictChoice choice = o.ModWins ? TConflictChoice::ModWins : o.SkipConflicts ? TConflictChoice::SkipThem : TConflictChoice::Refuse;
    const TModApplication application = ApplyModPackage(package, dat, choice);
    // Conflicts are listed whatever the choice and even with --quiet, so the user sees which
    // members --skip-conflicts or --mod-wins decided.
    for (const std::string& line : application.Conflicts)
        std::cerr << TrFormat("conflict: {}", line) << '\n';
    // Under the other two choices the conflicts are already settled in the plan, and the run
    // carries on to write it.
    if (!application.Conflicts.empty() && choice == TConflictChoice::Refuse) {
        std::cerr << TrPluralFormat("nothing written: {} conflict (--skip-conflicts leaves such members as the archive has "
                                    "them, --mod-wins takes the mod's)",
                                    "nothing written: {} conflicts (--skip-conflicts leaves such members as the archive has "
                                    "them, --mod-wins takes the mod's)",
                                    application.Conflicts.size(), application.Conflicts.size())
                  << '\n';
        return ExitFailure;
    }
    if (!application.Writable)
        return ReportRefusals(RefusalLines(application.Plan.Refusals));
    WriteDat(TFileSink(o.Output), application.Plan.Members);
    if (!o.Quiet) {
        // Pointers to the three lists let one loop print them in this order without copying them.
        for (const std::vector<std::string>* lines : {&application.Applied, &application.Merged, &application.Skipped})
            for (const std::string& line : *lines)
                std::cerr << line << '\n';
        std::cerr << WrittenSummary(o.Output, application.Plan, false) << '\n';
    }
    return ExitOk;
}

} // namespace

// The parser fills the option structs after this function has returned, so each is held by a
// shared_ptr that its Run callback copies. The entry in commands keeps the struct alive, and the
// list must therefore outlast the parse.
void AddDiffCommands(CLI::App& app, CommandList& commands)
{
    auto diff = std::make_shared<DiffOptions>();
    CLI::App* diffCmd = app.add_subcommand(
        "diff", Tr("Compare two versions: archives, folders of archives, or either with a snapshot. One line per member that "
                   "differs (A added, D removed, M changed, R moved), what changed inside sprites and the portal table "
                   "indented under it. Exit status 0 when the two are equal, 1 when they differ, 2 on trouble"));
    AbsolutePath(diffCmd->add_option("OLD", diff->Old, Tr("the old version: a .dat archive, a folder, or a snapshot (.json)")))->required();
    AbsolutePath(diffCmd->add_option("NEW", diff->New, Tr("the new version: a .dat archive, a folder, or a snapshot (.json)")))->required();
    diffCmd->add_flag("--name-only", diff->NameOnly, Tr("print the member lines alone, without what changed inside them"));
    diffCmd->add_flag("-q,--quiet", diff->Quiet, Tr("print no summary on stderr"));
    // excludes looks the other option up by name and throws when it is not there, so --name-only
    // has to be added before this flag.
    diffCmd->add_flag("--json", diff->Json, Tr("print one JSON document instead of lines (keys sorted, members in a stable order)"))
        ->excludes("--name-only");
    AbsolutePath(diffCmd->add_option("--html", diff->Html,
                                     Tr("write an offline report into this folder: index.html with pictures of every changed image "
                                        "and animation beside it")));
    AbsolutePath(diffCmd->add_option("--export-changed", diff->ExportChanged,
                                     Tr("write the new version of every added and changed member into this folder, as extract "
                                        "does, and removed.txt listing the removed members")));
    AbsolutePath(diffCmd->add_option("--mod", diff->Mod,
                                     Tr("write a mod package (a zip) of what NEW changed against OLD, for apply")));
    diffCmd->add_flag("--overwrite", diff->Overwrite, Tr("write into a --html or --export-changed folder that already holds files"));
    AddEncodingOption(diffCmd, diff->Encoding);
    commands.push_back({diffCmd, [diff] { return RunDiff(*diff); }});

    auto snapshot = std::make_shared<SnapshotOptions>();
    CLI::App* snapshotCmd = app.add_subcommand(
        "snapshot", Tr("Record an archive or a folder of them for later comparisons: every member's name, size and SHA-256, and "
                       "for a sprite each image's and animation's hash"));
    AbsolutePath(snapshotCmd->add_option("PATH", snapshot->Path, Tr("a .dat archive or a folder")))->required();
    AbsolutePath(snapshotCmd->add_option("-o,--output", snapshot->Output, Tr("the snapshot to write (.json)")))->required();
    AddEncodingOption(snapshotCmd, snapshot->Encoding);
    commands.push_back({snapshotCmd, [snapshot] { return RunSnapshot(*snapshot); }});

    auto apply = std::make_shared<ApplyOptions>();
    CLI::App* applyCmd = app.add_subcommand(
        "apply", Tr("Apply a mod package to an archive where it still holds what the mod was made against; a sprite both "
                    "changed is merged when they changed different images, animations or palette entries"));
    AbsolutePath(applyCmd->add_option("MOD", apply->Mod, Tr("the mod package (diff --mod writes it)")))->required();
    AbsolutePath(applyCmd->add_option("ARCHIVE", apply->Archive, Tr("the .dat archive to apply it to")))->required();
    AbsolutePath(applyCmd->add_option("-o,--output", apply->Output, Tr("the new archive to write")))->required();
    auto* skip = applyCmd->add_flag("--skip-conflicts", apply->SkipConflicts,
                                    Tr("leave the members in conflict as the archive has them, and apply the rest"));
    auto* wins = applyCmd->add_flag("--mod-wins", apply->ModWins, Tr("give the members in conflict the mod's version"));
    // One call is enough: CLI11 makes an exclusion hold in both directions, and giving both flags
    // is a usage error.
    skip->excludes(wins);
    applyCmd->add_flag("--quiet", apply->Quiet, Tr("say nothing on success"));
    AddEncodingOption(applyCmd, apply->Encoding);
    commands.push_back({applyCmd, [apply] { return RunApply(*apply); }});
}

} // namespace kelvandor::cli
