// export: a sprite's images as PNG with straight alpha, its animations as
// animated WebP and a JSON sidecar, for one sprite or every sprite of an
// archive.

#include "Command.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/SafePath.h"
#include "archive/Strings.h"
#include "archive/asdat.h"
#include "formats/Export.h"
#include "formats/asypf.h"

#include <filesystem>
#include <functional>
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

using Encoder = std::function<std::vector<uint8_t>()>;

// Writes every image, every animation with frames and the sidecar into
// folder. A picture that cannot be made is reported with prefix before
// it and left out, and the rest still written; false when any was.
bool ExportSprite(const TAsYpf& ypf, const std::filesystem::path& folder, const std::string& prefix)
{
    std::filesystem::create_directories(folder);
    bool ok = true;
    // The file's name when written; empty when there was nothing to write
    // or it failed.
    const auto save = [&](const std::string& what, const std::string& name, const Encoder& encode) -> std::string {
        try {
            const std::vector<uint8_t> bytes = encode();
            if (bytes.empty())
                return {};
            SaveBytes(folder / name, bytes);
            return name;
        } catch (const std::exception& e) {
            // A file left from an earlier export or cut short must not pass
            // for this picture.
            std::error_code ec;
            std::filesystem::remove(folder / name, ec);
            std::cerr << prefix << what << ": " << e.what() << '\n';
            ok = false;
            return {};
        }
    };

    TExportedFiles files;
    for (int32_t d = 0; d < ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = ypf.Definitions(d);
        std::vector<std::string>& images = files.Images.emplace_back();
        for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            images.push_back(save("definition " + std::to_string(d) + ", image " + std::to_string(i),
                                  ImageFileName(d, index), [&] {
                                      // An image without area has no picture to write.
                                      const TRgbaPicture picture = ImagePicture(ypf, d, index);
                                      return picture.Empty() ? std::vector<uint8_t>{} : EncodePng(picture);
                                  }));
        }
        std::vector<std::string>& animations = files.Animations.emplace_back();
        for (size_t a = 0; a < definition.AnimationDefs.size(); ++a) {
            const auto index = static_cast<int32_t>(a);
            animations.push_back(definition.AnimationDefs[a].Frames.empty()
                                     ? std::string()
                                     : save("definition " + std::to_string(d) + ", animation " + std::to_string(a),
                                            AnimationFileName(d, index), [&] { return EncodeAnimationWebp(ypf, d, index); }));
        }
    }
    const std::string sidecar = SidecarJson(ypf, files);
    save("sidecar", SidecarFileName, [&] { return std::vector<uint8_t>(sidecar.begin(), sidecar.end()); });
    return ok;
}

// True when target stays inside root once symbolic links already on disk
// are followed.

bool IsSpriteName(std::u16string_view name)
{
    constexpr std::u16string_view Ext = u".ypf";
    return name.size() >= Ext.size() && SameTextAscii(name.substr(name.size() - Ext.size()), Ext);
}

// Each sprite goes into a folder named after its member, extension kept:
// no folder can then share a name with a file an export writes.
int ExportAllSprites(const ExportOptions& o)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(o.Source.Encoding));
    dat.LoadFromFile(o.Source.Source);
    std::filesystem::create_directories(o.Folder);
    const std::filesystem::path root = std::filesystem::canonical(o.Folder);
    std::set<std::filesystem::path> used;
    int status = ExitOk;
    for (int32_t m = 0; m < dat.Count(); ++m) {
        const std::u16string name = dat.NameOf(m);
        if (!IsSpriteName(name))
            continue;
        const std::string shown = ToUtf8(name);
        const auto fail = [&](const std::string& why) {
            std::cerr << "skipped member " << m << " \"" << shown << "\": " << why << '\n';
            status = ExitFailure;
        };
        TNameProblem problem;
        const auto relative = MemberRelativePath(name, &problem);
        if (!relative) {
            fail(problem == TNameProblem::Empty ? "the name is empty" : "the name leads outside the folder");
            continue;
        }
        std::filesystem::path folder = root / *relative;
        if (!used.insert(folder).second) {
            // A later member of the same name keeps its own pictures apart.
            folder.replace_filename(relative->stem().string() + "~" + std::to_string(m) + relative->extension().string());
            if (!used.insert(folder).second) {
                fail("its folder is taken by another member");
                continue;
            }
            std::cerr << "member " << m << " \"" << shown << "\" shares its name with an earlier member: written to "
                      << folder.string() << '\n';
        }
        if (!StaysInside(root, folder)) {
            fail("the folder leads outside " + root.string());
            continue;
        }
        TAsYpf ypf;
        try {
            ypf.LoadFromDat(dat, m);
        } catch (const std::exception& e) {
            fail(e.what());
            continue;
        }
        if (!ExportSprite(ypf, folder, shown + ": "))
            status = ExitFailure;
    }
    return status;
}

int RunExport(const ExportOptions& o)
{
    if (o.AllSprites)
        return ExportAllSprites(o);
    TAsYpf ypf;
    LoadSource(ypf, o.Source);
    return ExportSprite(ypf, o.Folder, "") ? ExitOk : ExitFailure;
}

} // namespace

void AddExportCommands(CLI::App& app, CommandList& commands)
{
    auto options = std::make_shared<ExportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "export", "Write a sprite's images as PNG (straight alpha), its animations as animated WebP, and sprite.json");
    AddSourceOptions(cmd, options->Source);
    AbsolutePath(cmd->add_option("-o,--output", options->Folder, "the folder to write into"))->required();
    cmd->add_flag("--all-sprites", options->AllSprites,
                  "every .ypf member of the archive SOURCE, each into a folder named after the member")
        ->excludes("--member")
        ->excludes("--index");
    commands.push_back({cmd, [options] { return RunExport(*options); }});
}

} // namespace kelvandor::cli
