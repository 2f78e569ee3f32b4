/*
 * Builds synthetic sprites and archives in memory from fixed arithmetic and seeds. The image
 * functions lay out a pixel block first and then a definition whose offsets and sizes are taken
 * from it, so the block is moved into the file last. The 1024-pixel variants only choose
 * arguments, while the archive writer serialises one character sprite per member and writes them
 * together.
 */
#include "SpriteFixtures.h"

#include <algorithm>
#include <cstdio>

namespace kelvandor::bench {

using namespace kelvandor::writers;

// alphas must not be empty and runLength must be positive, since one is a divisor and the other
// advances the loop.
writers::YpfFile RunLengthImage(int32_t width, int32_t rows, int32_t colourRows, const std::vector<uint8_t>& alphas, int32_t runLength)
{
    ByteWriter row;
    int32_t visible = 0;
    for (int32_t c = 0, k = 0; c < width; ++k) {
        // The last run is cut to fit: width 40 with runs of 16 gives 16, 16 and 8.
        const int32_t n = std::min(runLength, width - c);
        const uint8_t alpha = alphas[static_cast<size_t>(k) % alphas.size()];
        row.Raw(RunHeader(alpha, static_cast<uint16_t>(n)));
        // Transparent runs store no colours. At width 1024, runs of 16 and five alphas starting
        // with 0, 13 of 64 runs are transparent, leaving 816 visible pixels.
        visible += alpha != 0 ? n : 0;
        c += n;
    }
    ByteWriter table;
    for (int32_t r = 0; r < rows; ++r)
        table.I32(static_cast<int32_t>(r * row.Length()));
    Bytes block = table.Take();
    for (int32_t r = 0; r < rows; ++r)
        block.insert(block.end(), row.Data().begin(), row.Data().end());
    const auto coloursAt = block.size();
    block.resize(coloursAt + static_cast<size_t>(visible) * 2 * static_cast<size_t>(colourRows));
    for (size_t i = coloursAt; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131);
    // Halving this way keeps odd widths whole: 5 spans -2 to 3.
    YpfImageDef d{.StartY = 0, .StartX = static_cast<int16_t>(-width / 2), .EndY = static_cast<int16_t>(rows),
                  .EndX = static_cast<int16_t>(width - width / 2), .Flags = 4,
                  .RleTotal = static_cast<int32_t>(coloursAt), .OffsetToOffsetsPart = 0,
                  .OffsetToImageData = static_cast<int32_t>(coloursAt), .SizeOfImageData = static_cast<int32_t>(block.size() - coloursAt)};
    YpfFile f;
    f.Definitions = {{.ImageDefs = {d}}};
    f.ImageBlock = std::move(block);
    return f;
}

writers::YpfFile RawImage(int32_t width, int32_t rows, int32_t colourRows)
{
    // One palette index per pixel; the definition still declares all rows, even when colourRows is
    // smaller.
    Bytes block(static_cast<size_t>(width) * static_cast<size_t>(colourRows));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131);
    YpfImageDef d{.StartY = 0, .StartX = static_cast<int16_t>(-width / 2), .EndY = static_cast<int16_t>(rows),
                  .EndX = static_cast<int16_t>(width - width / 2), .Flags = 12, .OffsetToImageData = 0,
                  .SizeOfImageData = static_cast<int32_t>(block.size())};
    YpfFile f;
    f.PaletteFlags = 1;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    f.Definitions = {{.ImageDefs = {d}}};
    f.ImageBlock = std::move(block);
    return f;
}

YpfFile RunLengthOpaque1024()
{
    return RunLengthImage(1024, 1024, 1024, {31}, 1024);
}

YpfFile RunLengthMixedAlpha1024()
{
    return RunLengthImage(1024, 1024, 1024, {0, 6, 16, 24, 31}, 16);
}

writers::Bytes CharacterSprite(uint32_t seed)
{
    // One builder serves all six images, so its block is taken only after the last is added.
    ImageBlockBuilder block(false);
    YpfFile file;
    for (uint32_t d = 0; d < 2; ++d) {
        YpfDefinition& definition = file.Definitions.emplace_back();
        for (uint32_t i = 0; i < 3; ++i)
            definition.ImageDefs.push_back(block.RunLength(-24, -40, RandomRuns(48, 48, false, seed * 6 + d * 3 + i)));
        definition.Animations = {{.Frames = {{0, 100}, {1, 100}, {2, 150}}}};
    }
    file.ImageBlock = block.Take();
    return YpfBytes(file);
}

void WriteCharacterArchive(const std::filesystem::path& path, int32_t sprites)
{
    std::vector<DatMember> members;
    for (int32_t m = 0; m < sprites; ++m) {
        char name[32];
        // The folder wraps at 50 but the number does not, so names stay unique: 51 gives
        // chr01\_00051.ypf.
        std::snprintf(name, sizeof name, "chr%02d\\_%05d.ypf", m % 50, m);
        members.push_back({Ascii(name), CharacterSprite(static_cast<uint32_t>(m))});
    }
    WriteFile(path, DatFromMembers(members));
}

} // namespace kelvandor::bench
