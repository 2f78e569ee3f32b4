// import: the pictures and sidecar of an export, edited, put back into the
// sprite they came from, written as a new file.

#include "Command.h"
#include "Hints.h"
#include "Source.h"

#include "archive/DatRepack.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/Export.h"
#include "formats/Import.h"
#include "formats/ImportFolders.h"
#include "formats/MemberKind.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

namespace kelvandor::cli {

namespace {

// Output decides the kind of result by its name: an archive's name asks for a new archive, any
// other for a loose sprite.
struct ImportOptions {
    std::string Folder;
    SourceOptions Original;
    std::string Output;
    bool Nearest = false;
    bool AllSprites = false;
    bool Quiet = false;
};

// The sprite's bytes with the export in folder put back. An export of
// another sprite is said as one line, before any field is compared.
TImportResult ImportFolder(const std::vector<uint8_t>& sprite, const std::string& folder, const ImportOptions& o,
                           const std::string& prefix = "")
{
    // Two refusals are reworded to name the command line's options; any other exception passes
    // through as it is.
    try {
        TImportResult result = ImportSprite(sprite, FolderFiles(folder), {.Nearest = o.Nearest});
        // Written all the same: the user decides whether it was meant.
        for (const std::string& warning : result.Warnings)
            std::cerr << prefix << warning << '\n';
        return result;
    } catch (const EImportRefused& e) {
        // May hold several lines, one for each problem; ImportAllSprites takes them apart again.
        throw Exception(ImportRefusalText(e));
    } catch (const EExportedFromAnotherSprite&) {
        throw Exception(TrFormat("{} was exported from another sprite; export this one again, or name the file it came from "
                                 "with --onto",
                                 folder));
    }
}

// The sink is made only after the plan proves free of refusals, so a refused plan leaves the
// output path alone.
int WriteArchive(const std::string& output, const RepackPlan& plan, bool quiet)
{
    if (!plan.Refusals.empty())
        return ReportRefusals(RefusalLines(plan.Refusals));
    WriteDat(TFileSink(output), plan.Members);
    if (!quiet)
        std::cerr << WrittenSummary(output, plan, false) << '\n';
    return ExitOk;
}

// Into one member of an archive, written as a new archive.
int ImportIntoMember(const ImportOptions& o)
{
    TAsDat dat;
    // Opens the archive into dat as well as finding the member, so dat is ready for use only after
    // this call.
    const int32_t index = OpenSourceMember(dat, o.Original);
    TFileBytes original;
    original.LoadFromDat(dat, index);
    const TImportResult result = ImportFolder(original.Bytes, o.Folder, o);
    // Notes on what changed go to stdout, while warnings and the "wrote" line go to stderr.
    for (const std::string& note : result.Notes)
        std::cout << note << '\n';
    std::map<int32_t, std::vector<uint8_t>> changed;
    // When the bytes are equal the map stays empty, and the new archive is still planned and
    // written, with no member replaced.
    if (result.Bytes != original.Bytes)
        changed.emplace(index, result.Bytes);
    return WriteArchive(o.Output, PlanNewMemberBytes(dat, std::move(changed)), o.Quiet);
}

// Every sprite of an archive from the folders export --all-sprites made:
// all of them, or nothing at all.
int ImportAllSprites(const ImportOptions& o)
{
    // Runs in two stages: the loop gathers new bytes, report lines and refusals for each sprite,
    // and only when no refusal was gathered are the lines printed and the archive written.
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(o.Original.Encoding));
    dat.LoadFromFile(o.Original.Source);
    std::map<int32_t, std::vector<uint8_t>> changed;
    std::vector<std::string> lines, refusals;
    // Edits in folders no member takes, or that two members would take,
    // refuse the whole import before anything is read.
    CheckExportFolder(o.Folder);
    // The same function gives export --all-sprites its folders, so each member is looked for where
    // export would have put it.
    const std::vector<TSpriteFolder> folders = SpriteFolders(dat);
    if (const std::vector<std::string> stray = StraySpriteFolders(dat, folders, o.Folder); !stray.empty())
        return ReportRefusals(stray);
    for (const TSpriteFolder& folder : folders) {
        // A member export skipped has no folder; nor has one the user left out.
        const std::filesystem::path path = std::filesystem::path(o.Folder) / folder.Relative;
        if (!folder.Problem.empty() || !std::filesystem::is_directory(path))
            continue;
        const std::string shown = NameInMessage(dat.NameView(folder.Index));
        try {
            TFileBytes original;
            original.LoadFromDat(dat, folder.Index);
            const TImportResult result = ImportFolder(original.Bytes, path.string(), o, shown + ": ");
            // An untouched sprite adds no line and no entry, so the plan is given no new bytes for
            // it.
            if (result.Bytes == original.Bytes)
                continue;
            std::string line = shown + ":";
            // Joins the notes on one line: two notes a and b for flame.ypf give "flame.ypf: a; b".
            for (size_t k = 0; k < result.Notes.size(); ++k)
                line += (k == 0 ? " " : "; ") + result.Notes[k];
            lines.push_back(std::move(line));
            changed.emplace(folder.Index, result.Bytes);
        } catch (const std::exception& e) {
            // A message of several lines is split so that each refusal carries its member's name.
            // For "x\ny" the first round finds the break at 1, stores x and removes two
            // characters; the second finds no break, stores y and stops. A line break at the very
            // end leaves the text empty, so no blank refusal follows.
            std::string_view text = e.what();
            for (size_t end; !text.empty(); text.remove_prefix(std::min(end + 1, text.size()))) {
                end = text.find('\n');
                refusals.push_back(shown + ": " + std::string(text.substr(0, end)));
                // Has to leave before the loop's step: npos + 1 wraps to 0, so the step would
                // remove nothing and the loop would never end.
                if (end == std::string_view::npos)
                    break;
            }
        }
    }
    // Tested after the loop, not inside it, so one run lists the refusals of all the sprites.
    if (!refusals.empty())
        return ReportRefusals(refusals);
    for (const std::string& line : lines)
        std::cout << line << '\n';
    return WriteArchive(o.Output, PlanNewMemberBytes(dat, std::move(changed)), o.Quiet);
}

// Picks one of three ways. With --all-sprites both names must be archives; an output named as an
// archive needs a member or index of a source archive; anything else writes a loose sprite.
int RunImport(const ImportOptions& o)
{
    // The original is never written over, by whatever path it is named.
    if (os::SameFile(o.Original.Source, o.Output))
        throw Exception(TrFormat("{} is the file imported onto: write the new sprite elsewhere", o.Output));
    const bool fromArchive = IsArchiveName(FromUtf8(o.Original.Source));
    if (o.AllSprites) {
        if (!fromArchive || !IsArchiveName(FromUtf8(o.Output)))
            throw Exception(Tr("--all-sprites imports into an archive: --onto A.dat and -o NEW.dat"));
        return ImportAllSprites(o);
    }
    if (IsArchiveName(FromUtf8(o.Output))) {
        if (!fromArchive || (!o.Original.Member && !o.Original.Index))
            throw Exception(Tr("a new archive is written from an archive's member: --onto A.dat --member NAME -o NEW.dat"));
        return ImportIntoMember(o);
    }
    // The original may still be a member of an archive here: --onto data.dat --member NAME with -o
    // flame.ypf takes the sprite out and writes it as a loose file.
    TFileBytes original;
    LoadSource(original, o.Original);
    const TImportResult result = ImportFolder(original.Bytes, o.Folder, o);
    // Written even when nothing changed, so a successful run always leaves the file -o names.
    TFileSink(o.Output).Write(result.Bytes);
    for (const std::string& note : result.Notes)
        std::cout << note << '\n';
    // An empty list of notes is what counts as unchanged here; the bytes are not compared again.
    if (result.Notes.empty())
        std::cout << TrFormat("nothing changed: {} holds the original's bytes", o.Output) << '\n';
    if (!o.Quiet)
        std::cerr << TrFormat("wrote {}", o.Output) << '\n';
    return ExitOk;
}

} // namespace

void AddImportCommands(CLI::App& app, CommandList& commands)
{
    // Shared with the Run callback, since the parser fills the fields only after this function has
    // returned.
    auto options = std::make_shared<ImportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "import", Tr("Put a folder that export wrote, its PNGs and sprite.json edited, back into the sprite it came from"));
    AbsolutePath(cmd->add_option("DIR", options->Folder,
                                 Tr("the folder export wrote: sprite.json and def<D>_img<I>.png, or sprite.json, "
                                    "sheet.png and sheet.json")))
        ->required();
    // Has to come before --all-sprites is added: that flag excludes --member and --index by name,
    // and CLI11 throws when a named option does not exist yet.
    AddSourceOptions(cmd, options->Original, "--onto",
                     Tr("the sprite DIR was exported from: a .ypf file, or a .dat archive with --member or --index"))
        ->type_name("ORIGINAL");
    AbsolutePath(cmd->add_option("-o,--output", options->Output,
                                 Tr("the new sprite file; or, named .dat, the new archive: ORIGINAL's archive with the "
                                    "member imported into; never ORIGINAL itself")))
        ->required()
        ->type_name("NEW");
    cmd->add_flag("--nearest", options->Nearest,
                  Tr("in a palette sprite, map a colour the palette lacks to its nearest colour instead of refusing it"));
    cmd->add_flag("--all-sprites", options->AllSprites,
                  Tr("DIR is a folder export --all-sprites made: import every sprite whose files changed into the "
                     "archive ORIGINAL and write the new archive NEW.dat, all or nothing"))
        ->excludes("--member")
        ->excludes("--index");
    cmd->add_flag("-q,--quiet", options->Quiet, Tr("say nothing on stderr on success (otherwise: \"wrote NEW\")"));
    // This text promises what the functions above do, such as listing each refusal and writing
    // nothing after one, so a change to them has to be carried over here.
    cmd->footer(Tr(
        "NEW is ORIGINAL with only what changed rewritten: a picture whose pixels, rounded to the sprite's 5/6/5-bit "
        "colours and 5-bit alpha, are the image's own changes nothing, so an untouched export gives NEW byte for byte "
        "equal to ORIGINAL. A changed picture is encoded anew, as the image was stored (run-length with alpha, raw and "
        "opaque, or a shadow's alpha alone), at the end of the image block; a picture of another size moves the image's "
        "bounds. In sprite.json an image's BaseX and BaseY and a frame's Time and ImageDefIndex may be edited; any other "
        "change is refused. Every refusal is listed on stderr, exit status 1, and nothing is written.\n\n"
        "sprite.json records the sprite it was exported from (its size and SHA-256): a folder imported onto another "
        "sprite is refused with one line before any field is compared. A picture with far fewer transparent pixels "
        "than its image had, or of another size, is imported with a warning on stderr.\n\n"
        "Example: kelvandor-cli import flame --onto data.dat --member 'effect\\불꽃.ypf' -o 불꽃.ypf"));
    commands.push_back({cmd, [options] { return RunImport(*options); }});
}

} // namespace kelvandor::cli
