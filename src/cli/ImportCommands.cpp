// import: the pictures and sidecar of an export, edited, put back into the
// sprite they came from, written as a new file.

#include "Command.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/Platform.h"
#include "archive/Streams.h"
#include "archive/Translation.h"
#include "formats/Import.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace kelvandor::cli {

namespace {

struct ImportOptions {
    std::string Folder;
    SourceOptions Original;
    std::string Output;
    bool Nearest = false;
};

// A member or file taken as its bytes, whatever its format.
class TFileBytes : public TAsFile {
public:
    void LoadFromStream(TStream& Stream) override
    {
        const int64_t length = Stream.Size() - Stream.Position();
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
        Stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        Bytes = std::move(bytes);
    }
    std::vector<uint8_t> Bytes;
};

int RunImport(const ImportOptions& o)
{
    // The original is never written over, by whatever path it is named.
    if (os::SameFile(o.Original.Source, o.Output))
        throw Exception(TrFormat("{} is the file imported onto: write the new sprite elsewhere", o.Output));
    const TExportFiles files = FolderFiles(o.Folder);
    TFileBytes original;
    LoadSource(original, o.Original);
    const TImportResult result = ImportSprite(original.Bytes, files, {.Nearest = o.Nearest});
    WriteNamedFile(o.Output, result.Bytes);
    for (const std::string& note : result.Notes)
        std::cout << note << '\n';
    if (result.Notes.empty())
        std::cout << TrFormat("nothing changed: {} holds the original's bytes", o.Output) << '\n';
    return ExitOk;
}

} // namespace

void AddImportCommands(CLI::App& app, CommandList& commands)
{
    auto options = std::make_shared<ImportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "import", Tr("Put a folder that export wrote, its PNGs and sprite.json edited, back into the sprite it came from"));
    AbsolutePath(cmd->add_option("DIR", options->Folder, Tr("the folder export wrote: sprite.json and def<D>_img<I>.png")))
        ->required();
    AddSourceOptions(cmd, options->Original, "--onto",
                     Tr("the sprite DIR was exported from: a .ypf file, or a .dat archive with --member or --index"))
        ->type_name("ORIGINAL");
    AbsolutePath(cmd->add_option("-o,--output", options->Output, Tr("the new sprite file; never ORIGINAL itself")))
        ->required()
        ->type_name("NEW.ypf");
    cmd->add_flag("--nearest", options->Nearest,
                  Tr("in a palette sprite, map a colour the palette lacks to its nearest colour instead of refusing it"));
    cmd->footer(Tr(
        "NEW is ORIGINAL with only what changed rewritten: a picture whose pixels, rounded to the sprite's 5/6/5-bit "
        "colours and 5-bit alpha, are the image's own changes nothing, so an untouched export gives NEW byte for byte "
        "equal to ORIGINAL. A changed picture is encoded anew, as the image was stored (run-length with alpha, raw and "
        "opaque, or a shadow's alpha alone), at the end of the image block; a picture of another size moves the image's "
        "bounds. In sprite.json an image's BaseX and BaseY and a frame's Time and ImageDefIndex may be edited; any other "
        "change is refused. Every refusal is listed on stderr, exit status 1, and nothing is written.\n\n"
        "Example: kelvandor-cli import flame --onto data.dat --member 'effect\\불꽃.ypf' -o 불꽃.ypf"));
    commands.push_back({cmd, [options] { return RunImport(*options); }});
}

} // namespace kelvandor::cli
