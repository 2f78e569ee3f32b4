// export: a sprite's images as PNG with straight alpha, its animations as
// animated WebP (or all of them as one sprite sheet) and a JSON sidecar,
// for one sprite or every sprite of an archive.

#include "Command.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "archive/asdat.h"
#include "formats/Export.h"
#include "formats/MemberKind.h"
#include "formats/asypf.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace kelvandor::cli {

namespace {

struct ExportOptions {
    SourceOptions Source;
    std::string Folder;
    bool AllSprites = false;
    bool Overwrite = false;
    TExportOptions Layout;
};

// Problems are reported on stderr, prefix before each.
TExportProblem ReportTo(const std::string& prefix)
{
    return [prefix](const std::string& what, const std::string& message) { std::cerr << prefix << what << ": " << message << '\n'; };
}

// Loads the sprite from its file's bytes, which the sidecar records.
TSpriteOrigin LoadSprite(TAsYpf& ypf, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    ypf.LoadFromStream(stream);
    return SpriteOriginOf(bytes);
}

// Each sprite goes into the folder SpriteFolders gives it.
int ExportAllSprites(const ExportOptions& o)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(o.Source.Encoding));
    dat.LoadFromFile(o.Source.Source);
    const TOutputFolder root(o.Folder, true);
    int status = ExitOk;
    for (const TSpriteFolder& folder : SpriteFolders(dat)) {
        const int32_t m = folder.Index;
        const std::u16string name = dat.NameOf(m);
        // Quoted as list writes the name when it holds a control.
        const std::string listed = QuotedName(name);
        const std::string shown = NameInMessage(name);
        const auto fail = [&](const std::string& why) {
            std::cerr << TrFormat("skipped member {} {}: {}", m, shown, why) << '\n';
            status = ExitFailure;
        };
        if (!folder.Problem.empty()) {
            fail(folder.Problem);
            continue;
        }
        if (folder.Renamed)
            std::cerr << TrFormat("member {} {} shares its name with an earlier member: written to {}", m, shown,
                                  (root.Path() / folder.Relative).string())
                      << '\n';
        TAsYpf ypf;
        TSpriteOrigin origin;
        try {
            TFileBytes bytes;
            bytes.LoadFromDat(dat, m);
            origin = LoadSprite(ypf, bytes.Bytes);
        } catch (const std::exception& e) {
            fail(e.what());
            continue;
        }
        try {
            if (!ExportSprite(ypf, root.Subfolder(folder.Relative, TSubfolders::Create), ReportTo(listed + ": "), &origin,
                              o.Overwrite, o.Layout))
                status = ExitFailure;
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    return status;
}

int RunExport(const ExportOptions& o)
{
    if (o.AllSprites)
        return ExportAllSprites(o);
    TFileBytes bytes;
    LoadSource(bytes, o.Source);
    TAsYpf ypf;
    const TSpriteOrigin origin = LoadSprite(ypf, bytes.Bytes);
    return ExportSprite(ypf, TOutputFolder(o.Folder, true), ReportTo(""), &origin, o.Overwrite, o.Layout) ? ExitOk : ExitFailure;
}

} // namespace

void AddExportCommands(CLI::App& app, CommandList& commands)
{
    auto options = std::make_shared<ExportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "export", Tr("Write a sprite's images as PNG (straight alpha), its animations as animated WebP, and sprite.json"));
    AddSourceOptions(cmd, options->Source);
    AbsolutePath(cmd->add_option("-o,--output", options->Folder, Tr("the folder to write into")))->required();
    cmd->add_flag("--all-sprites", options->AllSprites,
                  Tr("every .ypf member of the archive SOURCE, each into a folder named after the member"))
        ->excludes("--member")
        ->excludes("--index");
    cmd->add_flag("--overwrite", options->Overwrite,
                  Tr("replace files in the folder whose bytes differ from what export writes (edits of an earlier "
                     "export); without it they are named and nothing is written. Files with the same bytes are left as "
                     "they are"));
    cmd->add_flag("--sheet", options->Layout.Sheet,
                  Tr("write one sprite sheet instead: sheet.png holding every image once, and sheet.json in the layout "
                     "Aseprite writes (json-array), each animation a frame tag"));
    commands.push_back({cmd, [options] { return RunExport(*options); }});
}

} // namespace kelvandor::cli
