// Writes the fuzzers' seed corpora with our own writers, and the import's
// from our own export of the sprites they write:
//   kelvandor_fuzz_seeds fuzz/corpus

#include "SpriteWriter.h"
#include "Writers.h"

#include "formats/Export.h"
#include "formats/asypf.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <functional>
#include <map>

using namespace kelvandor::writers;

namespace {

// Builds a test picture holding three levels of alpha: 0 on diagonals, 12 along the border and 31
// inside, so runs of each kind meet within a row. In a 6 x 5 figure, (0,0) is 0, (1,0) is 12,
// (1,1) is 31 and (4,1) is 0 again.
SpritePicture Figure(int w, int h, bool palette)
{
    SpritePicture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // The diagonal is tested first, so it also cuts gaps into the border.
            p.Alpha[p.At(x, y)] = (x + y) % 5 == 0 ? 0 : edge ? 12 : 31;
            // The masks keep each value in its field: a palette index within the 256 entries, red
            // within five bits and green within six.
            p.Colour[p.At(x, y)] = palette ? static_cast<uint16_t>((x * 7 + y) & 0xFF) : Rgb565(x & 31, y & 63, 9);
        }
    return p;
}

Bytes Sprite(bool palette, bool withAnimations)
{
    // All images share one block, and each call adds to it and returns the record for d, so the
    // block may be taken only after the last image is added.
    ImageBlockBuilder block(palette);
    YpfDefinition d;
    d.ImageDefs = {block.RunLength(-3, -5, Figure(6, 5, palette)), block.Raw(-2, -2, Figure(4, 3, palette)),
                   block.RunLength(-4, -1, Figure(8, 2, palette), false)};
    if (withAnimations) {
        d.Animations.resize(2);
        // Only the first of the two animations gets frames; the second stays empty, a case the
        // export treats apart by giving it no file.
        d.Animations[0].Frames = {{0, 100}, {1, 0}, {2, 50, 4, 9}};
        d.Section3 = {YpfSection3{3, 1, {{2, 1, 1, 0, -7, 0, 0}, {0, 2, 2, 1, 0, 5, 6}}}};
        d.BasePoints = {{0xFFFF, 3, 4, 0, 0}};
    }
    YpfFile f;
    f.PaletteFlags = palette ? 1 : 0;
    // Multiplying by 257 repeats the byte in both halves, 1 giving 0x0101 and 255 giving 0xFFFF,
    // so no two entries are equal.
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    f.Definitions = {d, YpfDefinition{}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// A table takes 6 bytes of header and 6 for each portal: 24 bytes for three, and the header alone
// for none.
Bytes Portals(int n)
{
    ByteWriter w;
    w.U16(1).I32(n);
    for (int i = 0; i < n; ++i)
        w.U16(static_cast<uint16_t>(i * 1000)).U16(static_cast<uint16_t>(i)).U16(0xFFFF);
    return w.Take();
}

// The import fuzzer's input: parts, each its 4-byte length and its bytes.
// The sprite, its export's sidecar and sheet data (compact, to leave the
// fuzzer room), the sheet, and its pictures in the export's order; Edit
// may change them first. An export without a sheet leaves those parts empty.
Bytes ImportInput(const Bytes& sprite, const std::function<void(std::map<std::string, Bytes>&)>& edit = {},
                  const kelvandor::TExportOptions& options = {})
{
    kelvandor::TAsYpf ypf;
    kelvandor::TMemoryStream stream(sprite);
    ypf.LoadFromStream(stream);
    std::map<std::string, Bytes> files;
    (void)kelvandor::ExportSprite(
        ypf, [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string& what, const std::string& message) { std::cerr << what << ": " << message << '\n'; }, nullptr,
        options);
    // Done before edit runs, so an edit finds compact text and must dump it compactly again
    // itself.
    for (const char* json : {kelvandor::SidecarFileName, kelvandor::SheetDataFileName})
        if (files.contains(json)) {
            const std::string compact = nlohmann::json::parse(files.at(json)).dump();
            files[json] = Bytes(compact.begin(), compact.end());
        }
    if (edit)
        edit(files);
    ByteWriter w;
    const auto part = [&w](const Bytes& bytes) { w.U32(static_cast<uint32_t>(bytes.size())).Raw(bytes); };
    part(sprite);
    part(files.at(kelvandor::SidecarFileName));
    // Parts are found by position, so a missing sheet still takes two parts of length 0; the first
    // picture is then part 4 either way.
    for (const char* sheet : {kelvandor::SheetDataFileName, kelvandor::SheetImageFileName})
        part(files.contains(sheet) ? files.at(sheet) : Bytes{});
    // The fuzzer numbers its pictures from this same list, skipping empty names, so both sides
    // must walk it alike.
    const kelvandor::TExportedFiles names = kelvandor::ExportedFiles(ypf);
    for (const auto& definition : names.Images)
        for (const std::string& name : definition)
            if (!name.empty())
                part(files.contains(name) ? files.at(name) : Bytes{});
    return w.Take();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kelvandor_fuzz_seeds CORPUS_DIR\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    auto put = [&](const char* target, const char* name, const Bytes& bytes) {
        std::filesystem::create_directories(root / target);
        WriteFile(root / target / name, bytes);
    };
    put("dat", "two-members", DatFromMembers({{Ascii("a.ypf"), Bytes(16, 1)}, {Ascii("Portals.tbl"), Portals(1)}}));
    put("dat", "hangul-and-hostile",
        DatFromMembers({{Encode(u"\uCE90\uB9AD\uD130.ypf"), {1, 2}}, {Ascii("..\\..\\x"), {3}}, {Ascii("C:x"), {}}}));
    // Offsets fall from 200 to 100, so a size taken as the next offset less its own is 100 - 200,
    // which wraps to 4294967196 in 32 bits. The second name fills all 32 bytes, with no room for a
    // terminator.
    put("dat", "wrapping-sizes", DatFromEntries({{200, Ascii("w")}, {100, Bytes(32, 'n')}, {300, {}}}, Bytes(60, 7)));
    // Four bytes holding a zero count, without the closing 36-byte entry that the archive writer
    // puts behind even an empty index.
    put("dat", "empty", ByteWriter().I32(0).Take());
    // For repacking: folders, empty members, names equal when folded, a file
    // that is also a folder, and a name EUC-KR has no character for.
    put("dat", "repack-folders",
        DatFromMembers({{Encode(u"effect\\불꽃.ypf"), {1, 2, 3}},
                        {Ascii("empty"), {}},
                        {Ascii("Chr\\A.ypf"), {4}},
                        {Ascii("chr/a.ypf"), {5}},
                        {Ascii("effect"), {6}},
                        {Bytes{0xC8, 0xFF, '.', 't'}, {7, 8}},
                        {Bytes(31, 'n'), {}}}));
    put("ypf", "direct-colour", Sprite(false, true));
    put("ypf", "palette", Sprite(true, true));
    put("ypf", "palette-plain", Sprite(true, false));
    put("import", "direct-colour", ImportInput(Sprite(false, true)));
    put("import", "palette", ImportInput(Sprite(true, false)));
    // With this set, the export has sheet data and a sheet image to fill parts 2 and 3.
    kelvandor::TExportOptions sheet;
    sheet.Sheet = true;
    put("import", "sheet", ImportInput(Sprite(true, true), {}, sheet));
    // A picture of another size and a base point, a frame's time and image edited.
    put("import", "edited", ImportInput(Sprite(false, true), [](std::map<std::string, Bytes>& files) {
            kelvandor::TRgbaPicture picture;
            picture.Width = 5;
            picture.Height = 3;
            // Fifteen pixels, 5 x 3; the largest values, 14 * 17 = 238 and 14 * 18 = 252, still
            // fit a byte.
            for (int p = 0; p < 15; ++p)
                picture.Pixels.insert(picture.Pixels.end(), {static_cast<uint8_t>(p * 17), 40, 200, static_cast<uint8_t>(p * 18)});
            // The key must be the name the export gave image 0 of definition 0, or the new picture
            // would never be looked up.
            files["def0_img0.png"] = kelvandor::EncodePng(picture);
            nlohmann::json sidecar = nlohmann::json::parse(files.at(kelvandor::SidecarFileName));
            sidecar["Definitions"][0]["ImageDefs"][0]["BaseX"] = 1;
            sidecar["Definitions"][0]["AnimationDefs"][0]["Frames"][0]["Time"] = 250;
            // Index 2 is the last of the definition's three images, so the edited frame still
            // names one that exists.
            sidecar["Definitions"][0]["AnimationDefs"][0]["Frames"][1]["ImageDefIndex"] = 2;
            const std::string text = sidecar.dump();
            files[kelvandor::SidecarFileName] = Bytes(text.begin(), text.end());
        }));
    put("tbl", "three", Portals(3));
    put("tbl", "empty", Portals(0));
    return 0;
}
