// export: a sprite's images as PNG with straight alpha, its animations as
// animated WebP or GIF (or all of them as one sprite sheet) and a JSON
// sidecar, for one sprite or every sprite of an archive, and the contact
// sheet of an archive.

#include "Command.h"
#include "Hints.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "archive/asdat.h"
#include "formats/ContactSheet.h"
#include "formats/Export.h"
#include "formats/MemberKind.h"
#include "formats/asypf.h"

#include <algorithm>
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
    std::string ContactSheet;
    bool Gif = false;
    std::string Matte;
    bool Sheet = false;
};

// What the core is asked for; reductions of colours are told on stderr,
// prefix before each.
TExportOptions CoreOptions(const ExportOptions& o, const std::string& prefix)
{
    TExportOptions options;
    options.Animations = o.Gif ? AnimationFormat::Gif : AnimationFormat::Webp;
    options.Sheet = o.Sheet;
    if (!o.Matte.empty())
        options.Gif.Matte = ParseRgbColour(o.Matte); // checked when parsed
    options.Quantised = [prefix](int32_t d, int32_t a, size_t frames) {
        std::cerr << prefix
                  << TrPluralFormat("definition {}, animation {}: {} frame had more than 255 colours and was reduced to 255",
                                    "definition {}, animation {}: {} frames had more than 255 colours and were reduced to 255",
                                    frames, d, a, frames)
                  << '\n';
    };
    options.ShortFrames = [prefix](int32_t d, int32_t a, size_t frames) {
        std::cerr << prefix
                  << TrPluralFormat("definition {0}, animation {1}: {2} frame is shorter than {3} ms in GIF, which "
                                    "browsers commonly show for 100 ms; the WebP export (without --gif) keeps its time",
                                    "definition {0}, animation {1}: {2} frames are shorter than {3} ms in GIF, which "
                                    "browsers commonly show for 100 ms; the WebP export (without --gif) keeps their times",
                                    frames, d, a, frames, MinPlayedGifDelay * 10)
                  << '\n';
    };
    return options;
}

// Problems are reported on stderr, prefix before each.
TExportProblem ReportTo(const std::string& prefix)
{
    return [prefix](const std::string& what, const std::string& message) { std::cerr << prefix << what << ": " << message << '\n'; };
}

// A sprite loaded for its export, with the origin of its file's bytes,
// which the sidecar records. The origin is read from the stream first, a
// piece at a time, and the sprite then loaded from it: a loose sprite of
// gigabytes is held once, as its image block.
class TExportedSprite : public TAsFile {
public:
    void LoadFromStream(TStream& Stream) override
    {
        Origin = SpriteOriginOf(Stream);
        Ypf.LoadFromStream(Stream);
    }

    TAsYpf Ypf;
    TSpriteOrigin Origin;
};

// The export of ypf into folder, problems reported on stderr after prefix;
// a refusal to replace edited files says how to replace them.
bool ExportInto(const TAsYpf& ypf, const TOutputFolder& folder, const TSpriteOrigin& origin, const ExportOptions& o,
                const std::string& prefix)
{
    try {
        return ExportSprite(ypf, folder, ReportTo(prefix), &origin, o.Overwrite, CoreOptions(o, prefix));
    } catch (const EExportWouldReplace& e) {
        throw Exception(ExportRefusalText(e));
    }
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
        TExportedSprite sprite;
        try {
            sprite.LoadFromDat(dat, m);
        } catch (const std::exception& e) {
            fail(MessageWithDetails(e));
            continue;
        }
        try {
            if (!ExportInto(sprite.Ypf, root.Subfolder(folder.Relative, TSubfolders::Create), sprite.Origin, o, listed + ": "))
                status = ExitFailure;
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    return status;
}

// The contact sheet's picture and its JSON map beside it; a sprite that
// shows no image is said on stderr and fails the run, its cell still drawn.
int WriteContactSheet(const ExportOptions& o)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(o.Source.Encoding));
    dat.LoadFromFile(o.Source.Source);
    const TContactSheet sheet = MakeContactSheet(dat);
    const std::filesystem::path picture(o.ContactSheet);
    // A sheet at a time: one is held at once, however many sprites.
    for (int32_t k = 0; k < sheet.Sheets; ++k)
        WriteNamedFile(ContactSheetPath(picture, k, sheet.Sheets), EncodePng(DrawContactSheet(sheet, k)));
    const std::string json = ContactSheetJson(sheet, picture);
    WriteNamedFile(ContactSheetJsonPath(picture), std::vector<uint8_t>(json.begin(), json.end()));
    int status = ExitOk;
    for (const TContactCell& cell : sheet.Cells)
        if (!cell.Problem.empty()) {
            std::cerr << TrFormat("member {} {}: {}", cell.Member, NameInMessage(dat.NameOf(cell.Member)), cell.Problem) << '\n';
            status = ExitFailure;
        }
    return status;
}

int RunExport(const ExportOptions& o)
{
    if (!o.ContactSheet.empty()) {
        if (o.Folder.empty())
            return WriteContactSheet(o);
        // A contact sheet that cannot be made does not keep the export from
        // being written.
        int status = ExitFailure;
        try {
            status = WriteContactSheet(o);
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
        }
        return std::max(status, ExportAllSprites(o));
    }
    if (o.AllSprites)
        return ExportAllSprites(o);
    TExportedSprite sprite;
    try {
        LoadSource(sprite, o.Source);
    } catch (const EUnsupportedFile&) {
        RethrowSpriteFailure(sprite);
    }
    return ExportInto(sprite.Ypf, TOutputFolder(o.Folder, true), sprite.Origin, o, "") ? ExitOk : ExitFailure;
}

} // namespace

void AddExportCommands(CLI::App& app, CommandList& commands)
{
    auto options = std::make_shared<ExportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "export", Tr("Write a sprite's images as PNG (straight alpha), its animations as animated WebP (or GIF), and sprite.json"));
    AddSourceOptions(cmd, options->Source);
    CLI::Option* output = AbsolutePath(cmd->add_option("-o,--output", options->Folder, Tr("the folder to write into")));
    CLI::Option* contact = AbsolutePath(cmd->add_option(
        "--contact-sheet", options->ContactSheet,
        Tr("with --all-sprites: a PNG holding the first image of every sprite with its member name under it, and beside it "
           "a JSON (the same name, .json) mapping each cell to its member; -o is then optional")));
    cmd->add_flag("--all-sprites", options->AllSprites,
                  Tr("every .ypf member of the archive SOURCE, each into a folder named after the member"))
        ->excludes("--member")
        ->excludes("--index");
    cmd->add_flag("--overwrite", options->Overwrite,
                  Tr("replace files in the folder whose bytes differ from what export writes (edits of an earlier "
                     "export); without it they are named and nothing is written. Files with the same bytes are left as "
                     "they are"));
    contact->needs("--all-sprites");
    // One of the two says what to write.
    cmd->callback([output, contact] {
        if (output->count() == 0 && contact->count() == 0)
            throw CLI::ValidationError(Tr("-o/--output or --contact-sheet is required"));
    });
    cmd->add_flag("--gif", options->Gif,
                  Tr("write each animation as animated GIF instead of WebP: partial alpha is cut at half (or blended over "
                     "--matte), and a frame of more than 255 colours is reduced to 255"));
    cmd->add_option("--matte", options->Matte,
                    Tr("with --gif, blend pixels of partial alpha over this colour, given as #RRGGBB"))
        ->needs("--gif")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return ParseRgbColour(text) ? std::string()
                                            : TrFormat("{} is not a colour: give it as #RRGGBB, for example #FFFFFF", TextInMessage(text));
            },
            "COLOR"));
    cmd->add_flag("--sheet", options->Sheet,
                  Tr("write one sprite sheet instead: sheet.png holding every image once, and sheet.json in the layout "
                     "Aseprite writes (json-array), each animation a frame tag"))
        ->excludes("--gif");
    commands.push_back({cmd, [options] { return RunExport(*options); }});
}

} // namespace kelvandor::cli
