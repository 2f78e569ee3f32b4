/*
 * Converts a sprite's 256-colour RGB565 palette to and from GIMP and JASC palette text, and turns
 * an RGBA picture of a sprite image back into an indexed one. WidenedPalette gives the 8-bit
 * colours that both text writers print and that IndexedImagePicture checks pixels against.
 * ReadPaletteFile picks the format by the first line and throws an Exception on text it can't
 * accept, while IndexedImagePicture returns nothing when the picture can't be expressed exactly
 * with the palette.
 */
#include "Palette.h"

#include "archive/Errors.h"
#include "archive/Translation.h"
#include "formats/Rgb565.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>
#include <string_view>

namespace kelvandor {

// Red is the top 5 bits, green the middle 6 and blue the low 5, so 0xF800 splits into 31, 0, 0 and
// 0x07E0 into 0, 63, 0 before widening.
std::array<std::array<uint8_t, 3>, 256> WidenedPalette(const TRgb565Palette& Palette)
{
    std::array<std::array<uint8_t, 3>, 256> widened{};
    for (size_t k = 0; k < Palette.size(); ++k) {
        const uint16_t c = Palette[k];
        widened[k] = {Widen5(c >> 11), Widen6((c >> 5) & 0x3F), Widen5(c & 0x1F)};
    }
    return widened;
}

// The text after the tab is the colour's name, which ReadPaletteFile ignores, so a line's position
// and not its "Index" label decides the entry.
std::string GimpPalette(const TRgb565Palette& Palette)
{
    std::string text = "GIMP Palette\nName: sprite palette\nColumns: 16\n#\n";
    int k = 0;
    for (const auto& c : WidenedPalette(Palette))
        text += fmt::format("{:3} {:3} {:3}\tIndex {}\n", c[0], c[1], c[2], k++);
    return text;
}

// The count in the header can be fixed because the palette type always yields 256 lines;
// ReadPaletteFile checks one against the other.
std::string JascPalette(const TRgb565Palette& Palette)
{
    std::string text = "JASC-PAL\r\n0100\r\n256\r\n";
    for (const auto& c : WidenedPalette(Palette))
        text += fmt::format("{} {} {}\r\n", c[0], c[1], c[2]);
    return text;
}

namespace {

// Lines without their ends, whether CR LF or LF, and without the UTF-8
// byte order mark an editor may put first (as JSON files may have one).
std::vector<std::string_view> Lines(const std::vector<uint8_t>& Bytes)
{
    // The lines returned are views into Bytes, which must outlive them.
    std::string_view text(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines are kept, so a line's place in the list still gives its number in error
        // messages.
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

std::string_view SkipBlanks(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    return Text;
}

// Leading whole numbers of Text, as many as Values holds; the rest of the
// line after them, or nothing when one is missing.
std::optional<std::string_view> Numbers(std::string_view Text, std::span<int> Values)
{
    for (int& value : Values) {
        Text = SkipBlanks(Text);
        // from_chars takes a minus sign but no plus, and reports overflow as an error. A negative
        // value therefore passes here and is refused by the caller's range check.
        const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
        if (error != std::errc() || end == Text.data())
            return std::nullopt;
        Text.remove_prefix(static_cast<size_t>(end - Text.data()));
        // A number must end at a blank or the line's end: "12a" is refused, while "255 0 0\tIndex
        // 3" leaves "\tIndex 3" as the rest.
        if (!Text.empty() && Text.front() != ' ' && Text.front() != '\t')
            return std::nullopt;
    }
    return Text;
}

} // namespace

TRgb565Palette ReadPaletteFile(const std::string& File, const std::vector<uint8_t>& Bytes)
{
    const std::vector<std::string_view> lines = Lines(Bytes);
    // Takes a line counted from 0 and reports it from 1. It returns the exception so that the
    // throw stays visible at each call.
    const auto fail = [&](size_t line, const std::string& why) -> Exception {
        return Exception(TrFormat("{}, line {}: {}", File, line + 1, why));
    };
    std::vector<uint16_t> colours;
    const auto colour = [&](size_t line, std::string_view text, bool nameAllowed) {
        int rgb[3];
        const std::optional<std::string_view> rest = Numbers(text, rgb);
        if (!rest || (!nameAllowed && !SkipBlanks(*rest).empty()))
            throw fail(line, Tr("not a colour (three numbers from 0 to 255)"));
        for (const int v : rgb)
            if (v < 0 || v > 255)
                throw fail(line, TrFormat("the channel value {} lies outside 0 to 255", v));
        // Checked before adding, so the message names the line of the 257th colour.
        if (colours.size() == 256)
            throw fail(line, Tr("more than 256 colours; the sprite's palette has 256"));
        // Channels are reduced to 5, 6 and 5 bits, so a colour edited in 8 bits may come back
        // slightly different.
        colours.push_back(QuantizeRgb565(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])));
    };

    if (!lines.empty() && lines[0] == "GIMP Palette") {
        // A header of "Name:" and "Columns:" lines, comments and blank
        // lines anywhere, and a colour a line with its name after it.
        for (size_t k = 1; k < lines.size(); ++k) {
            const std::string_view line = SkipBlanks(lines[k]);
            if (line.empty() || line.front() == '#' || line.starts_with("Name:") || line.starts_with("Columns:"))
                continue;
            colour(k, line, true);
        }
    } else if (!lines.empty() && lines[0] == "JASC-PAL") {
        if (lines.size() < 3 || lines[1] != "0100")
            throw fail(1, Tr("a JASC palette's second line is 0100"));
        int count = 0;
        if (const auto rest = Numbers(lines[2], std::span(&count, 1)); !rest || !SkipBlanks(*rest).empty())
            throw fail(2, Tr("a JASC palette's third line is its count of colours"));
        for (size_t k = 3; k < lines.size(); ++k) {
            if (SkipBlanks(lines[k]).empty())
                continue;
            colour(k, lines[k], false);
        }
        // A negative count turns into a huge unsigned number here and so fails as a mismatch too.
        if (static_cast<size_t>(count) != colours.size())
            throw fail(2, TrPluralFormat("the palette says it holds {} colour but holds {}",
                                         "the palette says it holds {} colours but holds {}", count, count, colours.size()));
    } else {
        throw fail(0, Tr("neither a GIMP palette (\"GIMP Palette\") nor a JASC palette (\"JASC-PAL\")"));
    }
    // Only too few colours can get this far. A JASC file that declares 16 and holds 16 passes its
    // own count check and is refused here.
    if (colours.size() != 256)
        throw Exception(TrPluralFormat("{} holds {} colour; the sprite's palette has 256",
                                       "{} holds {} colours; the sprite's palette has 256", colours.size(), File, colours.size()));
    TRgb565Palette palette{};
    std::copy(colours.begin(), colours.end(), palette.begin());
    return palette;
}

// Picture must be the rendering of this very image, at least as large as the area its stretches
// cover, since they are written by Picture's width without a bounds check. An image index out of
// range throws from at().
std::optional<TIndexedPicture> IndexedImagePicture(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex,
                                                   const TRgbaPicture& Picture)
{
    const TAsYpfImageDef& D = Ypf.Definitions(AIndex).ImageDefs.at(static_cast<size_t>(AImageDefIndex));
    if (!Ypf.Header().HasPalette || !D.HasPixelData() || Picture.Empty())
        return std::nullopt;
    const size_t n = static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height);
    // A palette entry will be either clear or opaque, so a partly transparent pixel rules out an
    // indexed picture.
    for (size_t p = 0; p < n; ++p)
        if (const uint8_t a = Picture.Pixels[4 * p + 3]; a != 0 && a != 255)
            return std::nullopt;

    TIndexedPicture indexed;
    indexed.Width = Picture.Width;
    indexed.Height = Picture.Height;
    // Wider than a byte because 0 to 255 are all real entries and -1 has to mean that none is
    // known.
    std::vector<int16_t> index(n, -1);
    Ypf.VisitPixels(AIndex, AImageDefIndex, [&](const TAsYpfSpan& s) {
        // Rows lie one after another: with a width of 10, a stretch at Y 2, X 3 starts at 23. A
        // stretch without indices sets its pixels back to -1.
        int16_t* out = index.data() + static_cast<size_t>(s.Y) * static_cast<size_t>(Picture.Width) + static_cast<size_t>(s.X);
        for (int32_t k = 0; k < s.Count; ++k)
            out[k] = s.Indices ? s.Indices[k] : int16_t{-1};
    });

    // Every opaque pixel must show its entry's colour; anything else (a
    // pixel no stretch reached, say) is left to the RGBA picture.
    const auto widened = WidenedPalette(Ypf.Header().Palette);
    std::array<bool, 256> used{};
    bool transparent = false;
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* px = Picture.Pixels.data() + 4 * p;
        if (px[3] == 0) {
            transparent = true;
            continue;
        }
        if (index[p] < 0)
            return std::nullopt;
        const auto& c = widened[static_cast<size_t>(index[p])];
        if (c[0] != px[0] || c[1] != px[1] || c[2] != px[2])
            return std::nullopt;
        // Marked for opaque pixels only, so an entry that appears just under transparent ones
        // stays free to be the clear one.
        used[static_cast<size_t>(index[p])] = true;
    }
    int clear = -1;
    if (transparent) {
        // Takes the lowest unused entry: if opaque pixels use 0, 1 and 3, clear becomes 2. With
        // all 256 in use there is no room for transparency and nothing is returned.
        for (int k = 0; k < 256 && clear < 0; ++k)
            if (!used[static_cast<size_t>(k)])
                clear = k;
        if (clear < 0)
            return std::nullopt;
    }
    // Without transparent pixels clear is still -1, matches no entry, and the whole palette stays
    // opaque.
    for (size_t k = 0; k < widened.size(); ++k)
        indexed.Palette.push_back({widened[k][0], widened[k][1], widened[k][2], static_cast<uint8_t>(static_cast<int>(k) == clear ? 0 : 255)});
    indexed.Indices.resize(n);
    // Both casts stay within a byte: a transparent pixel means clear was found, and each opaque
    // pixel's index was checked not to be negative.
    for (size_t p = 0; p < n; ++p)
        indexed.Indices[p] = Picture.Pixels[4 * p + 3] == 0 ? static_cast<uint8_t>(clear) : static_cast<uint8_t>(index[p]);
    return indexed;
}

} // namespace kelvandor
