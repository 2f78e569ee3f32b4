// info and render: a sprite file, or a sprite member of an archive, shown as
// its records or drawn into an image exactly as the viewer composes it.

#include "Command.h"
#include "Source.h"

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "archive/asdat.h"
#include "formats/Compose.h"
#include "formats/Export.h"
#include "formats/asypf.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

namespace kelvandor::cli {

namespace {

using Json = nlohmann::ordered_json;

// No default kind is passed, so a bare archive path is an error here. RethrowSpriteFailure needs
// the failure still active, hence the call inside the handler; it does not return. It reads the
// file name from ypf, which LoadSource was loading when it failed.
void LoadSprite(TAsYpf& ypf, const SourceOptions& o)
{
    try {
        LoadSource(ypf, o);
    } catch (const EUnsupportedFile&) {
        RethrowSpriteFailure(ypf);
    }
}

// --- info -----------------------------------------------------------------

Json ImageDefJson(const TAsYpfImageDef& d)
{
    return {{"StartY", d.StartY},
            {"StartX", d.StartX},
            {"EndY", d.EndY},
            {"EndX", d.EndX},
            {"Flags", d.Flags},
            {"SizeOfRLEPart", d.SizeOfRLEPart},
            {"OffsetToOffsetsPart", d.OffsetToOffsetsPart},
            {"OffsetToRLEPart", d.OffsetToRLEPart},
            {"OffsetToImageData", d.OffsetToImageData},
            {"SizeOfImageData", d.SizeOfImageData},
            {"Unknown1_1", d.Unknown1_1},
            {"Unknown1_2", d.Unknown1_2},
            {"Unknown1_3", d.Unknown1_3},
            {"OffsetToUnknown1_4", d.OffsetToUnknown1_4},
            {"SizeOfUnknown1_4", d.SizeOfUnknown1_4},
            {"Size", d.Size},
            {"Offset", d.Offset}};
}

// Builds the tree from the inside out: each nested array is filled first and then placed in its
// parent. All arrays start as Json::array() because a default-made value is null, and an empty
// list would then print as null in place of [].
Json DefinitionJson(const TAsYpf& ypf, int32_t index)
{
    const TAsYpfDefinition& d = ypf.Definitions(index);
    Json images = Json::array();
    // Counted by index, since ImageDataOutsideBlock asks for the image's number and not its
    // record.
    for (size_t k = 0; k < d.ImageDefs.size(); ++k) {
        // Pushed before the test below, so that back() there is this image and the extra key lands
        // on the right record.
        images.push_back(ImageDefJson(d.ImageDefs[k]));
        // Not a field of the file: said only of an image drawn in part.
        if (ypf.ImageDataOutsideBlock(index, static_cast<int32_t>(k)))
            images.back()["DataOutsideFile"] = true;
    }
    Json animations = Json::array();
    for (const TAsYpfAnimationDef& a : d.AnimationDefs) {
        Json frames = Json::array();
        for (const TAsYpfAnimationFrameDef& f : a.Frames)
            frames.push_back({{"ImageDefIndex", f.ImageDefIndex}, {"Time", f.Time}, {"Size", f.Size}, {"Offset", f.Offset}});
        Json unknown = Json::array();
        // Each byte is added as a number, so the field prints as a list such as [0, 255] and not
        // as text.
        for (uint8_t b : a.Unknown1)
            unknown.push_back(b);
        animations.push_back({{"Size", a.Size}, {"Offset", a.Offset}, {"Unknown1", unknown}, {"Frames", frames}});
    }
    Json sections = Json::array();
    for (const TAsYpfSection3Def& s : d.Section3Defs) {
        Json items = Json::array();
        for (const TAsYpfSection3ItemDef& i : s.Items)
            items.push_back({{"Unknown1", i.Unknown1},
                             {"ScaleX", i.ScaleX},
                             {"ScaleY", i.ScaleY},
                             {"ImageDefIndex", i.ImageDefIndex},
                             {"Unknown5", i.Unknown5},
                             {"Size", i.Size},
                             {"Offset", i.Offset}});
        sections.push_back({{"Size", s.Size}, {"Offset", s.Offset}, {"Items", items}});
    }
    Json points = Json::array();
    for (const TAsYpfBasePointDef& b : d.BasePointDefs)
        points.push_back({{"Index", b.Index}, {"X", b.X}, {"Y", b.Y}, {"Size", b.Size}, {"Offset", b.Offset}});
    return {{"Size", d.Size},
            {"Offset", d.Offset},
            {"ImageDefs", images},
            {"AnimationDefs", animations},
            {"Section3Defs", sections},
            {"BasePointDefs", points}};
}

Json SpriteJson(const TAsYpf& ypf)
{
    const TAsYpfHeader& h = ypf.Header();
    Json header = {{"Width", h.Width},
                   {"Height", h.Height},
                   {"Field_000C", h.Field_000C},
                   {"HasPalette", h.HasPalette},
                   {"OffsetToImageData", h.OffsetToImageData}};
    // The key is left out when there is no palette, so a reader of the JSON should look at
    // HasPalette first.
    if (h.HasPalette)
        header["Palette"] = h.Palette;
    Json definitions = Json::array();
    for (int32_t i = 0; i < ypf.Count(); ++i)
        definitions.push_back(DefinitionJson(ypf, i));
    return {{"Header", header}, {"ImageBlockSize", ypf.ImageBlockSize()}, {"Definitions", definitions}};
}

// Plain-text counterpart of SpriteJson. It prints image and animation details but gives
// third-section entries and base points only as counts; their records are in the JSON.
std::string Summary(const TAsYpf& ypf)
{
    const TAsYpfHeader& h = ypf.Header();
    // Two whole sentences, not one with a swapped part, so each can be translated on its own. The
    // placeholders follow the same order in both.
    std::string out =
        h.HasPalette
            ? TrFormat("Header: {}x{}, Field_000C {}, 256-colour palette, image block at {} ({} bytes)", h.Width,
                       h.Height, h.Field_000C, h.OffsetToImageData, ypf.ImageBlockSize())
            : TrFormat("Header: {}x{}, Field_000C {}, direct RGB565 colours, image block at {} ({} bytes)", h.Width,
                       h.Height, h.Field_000C, h.OffsetToImageData, ypf.ImageBlockSize());
    out += '\n';
    out += TrFormat("Definitions: {}", ypf.Count()) + '\n';
    for (int32_t i = 0; i < ypf.Count(); ++i) {
        const TAsYpfDefinition& d = ypf.Definitions(i);
        out += TrFormat("Definition {}: {} images, {} animations, {} third-section entries, {} base points", i,
                        d.ImageDefs.size(), d.AnimationDefs.size(), d.Section3Defs.size(), d.BasePointDefs.size());
        out += '\n';
        for (size_t k = 0; k < d.ImageDefs.size(); ++k) {
            const TAsYpfImageDef& m = d.ImageDefs[k];
            // The end is taken as exclusive: StartX 10 and EndX 58 give a width of 48.
            const int32_t width = m.EndX - m.StartX, height = m.EndY - m.StartY;
            out += "  ";
            // Four texts for two questions, raw or run-length and with or without pixel data.
            // Offset and size are printed only when there is data, and the size counts colour
            // values, not bytes.
            if (!m.HasPixelData())
                out += m.IsRaw() ? TrFormat("Image {}: {}x{} at ({}, {}), raw, no pixel data", k, width, height,
                                            m.StartX, m.StartY)
                                 : TrFormat("Image {}: {}x{} at ({}, {}), run-length, no pixel data", k, width,
                                            height, m.StartX, m.StartY);
            else
                out += m.IsRaw() ? TrFormat("Image {}: {}x{} at ({}, {}), raw, pixel data at {} ({} colour values)", k,
                                            width, height, m.StartX, m.StartY, m.OffsetToImageData, m.SizeOfImageData)
                                 : TrFormat("Image {}: {}x{} at ({}, {}), run-length, pixel data at {} ({} colour values)",
                                            k, width, height, m.StartX, m.StartY, m.OffsetToImageData,
                                            m.SizeOfImageData);
            // Drawn only in part: the file ends before the image's data does.
            if (ypf.ImageDataOutsideBlock(i, static_cast<int32_t>(k)))
                out += Tr(", DAMAGED: part of its data lies outside the file");
            out += '\n';
        }
        for (size_t k = 0; k < d.AnimationDefs.size(); ++k) {
            const TAsYpfAnimationDef& a = d.AnimationDefs[k];
            out += "  " + TrFormat("Animation {}: {} frames", k, a.Frames.size());
            // The first frame is led by a colon and later ones by a comma: "2 frames: image 3 for
            // 100 ms, image 4 for 100 ms". An animation with no frames ends after "0 frames", with
            // no colon.
            for (size_t f = 0; f < a.Frames.size(); ++f)
                out += (f == 0 ? ": " : ", ") + TrFormat("image {} for {} ms", a.Frames[f].ImageDefIndex, a.Frames[f].Time);
            out += '\n';
        }
    }
    return out;
}

struct InfoOptions {
    SourceOptions Source;
    // Inside this struct the name hides the Json type alias declared above, so o.Json is the flag.
    bool Json = false;
};

int RunInfo(const InfoOptions& o)
{
    TAsYpf ypf;
    LoadSprite(ypf, o.Source);
    // The whole text is built before anything is printed, so an exception while loading or
    // formatting leaves stdout empty.
    const std::string text = o.Json ? SpriteJson(ypf).dump(2) + "\n" : Summary(ypf);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

// --- render ---------------------------------------------------------------

struct RenderOptions {
    SourceOptions Source;
    // Def and Image count from 0. Both options are required, so these zeros never stand in for a
    // missing choice.
    int32_t Def = 0;
    int32_t Image = 0;
    // Empty means not given; RunRender then uses DefaultBasePoint for the chosen size.
    std::string Base;
    // Goes through ParsePair like a typed value, so it has to keep the WxH form.
    std::string Size = "448x431";
    std::string Out;
};

// "A<sep>B" as two integers, or nothing.
std::optional<std::pair<int32_t, int32_t>> ParsePair(const std::string& text, char sep)
{
    // Splits at the first separator, so "10,-5" gives 10 and -5. A second separator stays in the
    // right half and is refused below.
    const size_t at = text.find(sep);
    if (at == std::string::npos)
        return std::nullopt;
    try {
        size_t used1 = 0, used2 = 0;
        const std::string a = text.substr(0, at), b = text.substr(at + 1);
        // stoll throws on an empty half, on text that is no number and on one too large for long
        // long; the handler turns each into an empty result. Parsing into the wider type lets the
        // range test below see values that do not fit 32 bits.
        const long long x = std::stoll(a, &used1), y = std::stoll(b, &used2);
        // stoll stops quietly at the first character it cannot use, so the used counts must equal
        // the lengths. For "4x3x2" the right half is "3x2": one character is used out of three,
        // and the pair is refused.
        if (used1 != a.size() || used2 != b.size() || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            return std::nullopt;
        return std::pair{static_cast<int32_t>(x), static_cast<int32_t>(y)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The surface's words, little-endian, row-major, no header.
std::vector<uint8_t> Rgb565Bytes(const Rgb565Bitmap& surface)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(surface.Pixels().size() * 2);
    for (uint16_t p : surface.Pixels()) {
        // Shifting, rather than copying memory, fixes the byte order whatever the machine's own
        // is: 0xF800 is written as 00 F8.
        bytes.push_back(static_cast<uint8_t>(p));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
    }
    return bytes;
}

// Checks go from cheap to costly: the options first, with ExitUsage and before the sprite is read,
// then the numbers that depend on its content, with ExitFailure. The output is written last, once
// all of them have passed.
int RunRender(const RenderOptions& o)
{
    const auto size = ParsePair(o.Size, 'x');
    constexpr int32_t MaxSide = 16384;
    // The empty test comes first because the others dereference size. The limit keeps the pixel
    // count within 32 bits: 16384 x 16384 is 268435456 pixels, or 512 MiB at two bytes each.
    if (!size || size->first < 1 || size->second < 1 || size->first > MaxSide || size->second > MaxSide) {
        std::cerr << TrFormat("--size must be WxH, each from 1 to {}", MaxSide) << "\n";
        return ExitUsage;
    }
    std::optional<std::pair<int32_t, int32_t>> base;
    // The assignment inside the condition is intended: base is filled only when a text was given,
    // and only a text that does not parse is an error. An empty --base counts as not given.
    if (!o.Base.empty() && !(base = ParsePair(o.Base, ','))) {
        std::cerr << Tr("--base must be X,Y") << "\n";
        return ExitUsage;
    }
    // The ending alone chooses the format, with case folded, so OUT.PNG is accepted. Past the next
    // test, png being false means .rgb565.
    const bool png = EndsWithAscii(o.Out, ".png");
    if (!png && !EndsWithAscii(o.Out, ".rgb565")) {
        std::cerr << Tr("the output must end in .png or .rgb565") << "\n";
        return ExitUsage;
    }

    TAsYpf ypf;
    LoadSprite(ypf, o.Source);
    // Has to precede the Definitions call below, which uses o.Def as an index.
    if (o.Def < 0 || o.Def >= ypf.Count()) {
        std::cerr << TrFormat("no definition {}: the file has {}", o.Def, ypf.Count()) << "\n";
        return ExitFailure;
    }
    const size_t images = ypf.Definitions(o.Def).ImageDefs.size();
    // The negative test comes before the cast, so the unsigned comparison sees only values from 0
    // up.
    if (o.Image < 0 || static_cast<size_t>(o.Image) >= images) {
        std::cerr << TrFormat("no image {} in definition {}: it has {}", o.Image, o.Def, images) << "\n";
        return ExitFailure;
    }
    // By the rule in the help text, the default size 448x431 puts the base point at 224,323.
    const TBasePoint at = base ? TBasePoint{base->first, base->second} : DefaultBasePoint(size->first, size->second);
    const Rgb565Bitmap surface = ComposePicture(ypf, size->first, size->second, at, o.Def, o.Image);
    // The picture is encoded in full before WriteNamedFile is entered, so a failure in composing
    // or encoding leaves the output path alone.
    WriteNamedFile(o.Out, png ? EncodePng(surface) : Rgb565Bytes(surface));
    return ExitOk;
}

} // namespace

void AddSpriteCommands(CLI::App& app, CommandList& commands)
{
    // Shared for the same reason as in the other commands: the parser writes into the struct
    // later, and the lambda keeps it alive until the command runs.
    auto info = std::make_shared<InfoOptions>();
    CLI::App* infoCmd = app.add_subcommand("info", Tr("Show a sprite file's header, definitions, images and animations"));
    AddSourceOptions(infoCmd, info->Source);
    infoCmd->add_flag("--json", info->Json, Tr("print every record as JSON, with the format's field names"));
    commands.push_back({infoCmd, [info] { return RunInfo(*info); }});

    auto render = std::make_shared<RenderOptions>();
    CLI::App* renderCmd = app.add_subcommand("render", Tr("Draw one image over the checkerboard into a .png or .rgb565 file"));
    AddSourceOptions(renderCmd, render->Source);
    renderCmd->add_option("--def", render->Def, Tr("the definition"))->required();
    renderCmd->add_option("--image", render->Image, Tr("the image definition within it"))->required();
    renderCmd->add_option("--base", render->Base, Tr("the base point X,Y (default: W div 2, H*3 div 4)"));
    // The default shown in the help is read from render->Size at this call, so the struct must
    // already hold it.
    renderCmd->add_option("--size", render->Size, Tr("the picture's size WxH"))->capture_default_str();
    AbsolutePath(renderCmd->add_option("-o,--output", render->Out,
                                       Tr("OUT.png (8-bit RGB) or OUT.rgb565 (raw little-endian words)")))
        ->required();
    commands.push_back({renderCmd, [render] { return RunRender(*render); }});
}

} // namespace kelvandor::cli
