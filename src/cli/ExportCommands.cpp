// export: a sprite's images as PNG with straight alpha, its animations as
// animated WebP and a JSON sidecar, for one sprite or every sprite of an
// archive.

#include "Command.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "archive/asdat.h"
#include "formats/Export.h"
#include "formats/MemberKind.h"
#include "formats/asypf.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

namespace kelvandor::cli {

namespace {

struct ExportOptions {
    SourceOptions Source;
    std::string Folder;
    bool AllSprites = false;
};

// Problems are reported on stderr, prefix before each.
TExportProblem ReportTo(const std::string& prefix)
{
    return [prefix](const std::string& what, const std::string& message) { std::cerr << prefix << what << ": " << message << '\n'; };
}

// Each sprite goes into a folder named after its member, extension kept:
// no folder can then share a name with a file an export writes.
int ExportAllSprites(const ExportOptions& o)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(o.Source.Encoding));
    dat.LoadFromFile(o.Source.Source);
    const TOutputFolder root(o.Folder, true);
    std::set<std::filesystem::path> used;
    int status = ExitOk;
    for (int32_t m = 0; m < dat.Count(); ++m) {
        if (MemberKind(dat.NameView(m)) != TMemberKind::Sprite)
            continue;
        const std::u16string name = dat.NameOf(m);
        // Quoted as list writes the name when it holds a control.
        const std::string listed = QuotedName(name);
        const std::string shown = NameInMessage(name);
        const auto fail = [&](const std::string& why) {
            std::cerr << TrFormat("skipped member {} {}: {}", m, shown, why) << '\n';
            status = ExitFailure;
        };
        std::filesystem::path relative;
        try {
            relative = CheckedMemberPath(name);
        } catch (const EUnsafeName& e) {
            fail(e.what());
            continue;
        }
        if (!used.insert(relative).second) {
            // A later member of the same name keeps its own pictures apart.
            relative.replace_filename(relative.stem().string() + "~" + std::to_string(m) + relative.extension().string());
            if (!used.insert(relative).second) {
                fail(Tr("its folder is taken by another member"));
                continue;
            }
            std::cerr << TrFormat("member {} {} shares its name with an earlier member: written to {}", m, shown,
                                  (root.Path() / relative).string())
                      << '\n';
        }
        TAsYpf ypf;
        try {
            ypf.LoadFromDat(dat, m);
        } catch (const std::exception& e) {
            fail(e.what());
            continue;
        }
        try {
            if (!ExportSprite(ypf, root.Subfolder(relative, TSubfolders::Create), ReportTo(listed + ": ")))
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
    TAsYpf ypf;
    LoadSource(ypf, o.Source);
    return ExportSprite(ypf, TOutputFolder(o.Folder, true), ReportTo("")) ? ExitOk : ExitFailure;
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
    commands.push_back({cmd, [options] { return RunExport(*options); }});
}

} // namespace kelvandor::cli
