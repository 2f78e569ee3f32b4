// PNG through libpng, in memory both ways. Reading uses libpng's full
// interface rather than the simplified one: samples are taken as they are
// (16-bit ones scaled to 8 bits, no gamma applied), and palette indices are
// checked against the palette.
#include "Png.h"

#include "archive/Translation.h"
#include "formats/Rgb565.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelvandor {

// What libpng's callbacks share with the reader. libpng reports an error
// by a long jump, so what a jump passes over holds no C++ object to destroy.
struct PngReader::LibpngState {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t At = 0;
    char Error[160] = {};
    png_structp Png = nullptr;
    png_infop Info = nullptr;

    ~LibpngState() { png_destroy_read_struct(&Png, &Info, nullptr); }
};

namespace {

void ReadPngBytes(png_structp Png, png_bytep Out, size_t Count)
{
    auto* in = static_cast<PngReader::LibpngState*>(png_get_io_ptr(Png));
    if (Count > in->Size - in->At)
        png_error(Png, Tr("the file ends before its last row"));
    std::memcpy(Out, in->Data + in->At, Count);
    in->At += Count;
}

void OnPngError(png_structp Png, png_const_charp Message)
{
    auto* in = static_cast<PngReader::LibpngState*>(png_get_error_ptr(Png));
    std::snprintf(in->Error, sizeof in->Error, "%s", Message);
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Runs Step, which calls libpng and nothing that owns memory; false when
// libpng failed, its message then in State.Error.
template <class Step>
bool LibpngSucceeds(PngReader::LibpngState& State, Step&& step)
{
    if (setjmp(png_jmpbuf(State.Png)))
        return false;
    step();
    return true;
}

[[noreturn]] void Fail(const PngReader::LibpngState& State)
{
    throw Exception(std::string("PNG: ") + State.Error);
}

} // namespace

PngReader::PngReader(const std::vector<uint8_t>& Bytes) : FState(std::make_unique<LibpngState>())
{
    LibpngState& s = *FState;
    s.Data = Bytes.data();
    s.Size = Bytes.size();
    if (Bytes.size() < 8 || png_sig_cmp(Bytes.data(), 0, 8) != 0)
        throw Exception(Tr("PNG: not a PNG file"));
    s.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
    if (s.Png == nullptr)
        throw EOutOfMemory();
    s.Info = png_create_info_struct(s.Png);
    if (s.Info == nullptr)
        throw EOutOfMemory();
    png_set_read_fn(s.Png, &s, ReadPngBytes);
    if (!LibpngSucceeds(s, [&] { png_read_info(s.Png, s.Info); }))
        Fail(s);
    FWidth = png_get_image_width(s.Png, s.Info);
    FHeight = png_get_image_height(s.Png, s.Info);
}

PngReader::~PngReader() = default;

TRgbaPicture PngReader::Pixels()
{
    TIndexedPicture unused;
    return Pixels(unused);
}

TRgbaPicture PngReader::Pixels(TIndexedPicture& Indexed)
{
    Indexed = {};
    LibpngState& s = *FState;
    if (int64_t{FWidth} * FHeight > MaxPicturePixels)
        throw EPictureTooLarge();
    const bool palette = png_get_color_type(s.Png, s.Info) == PNG_COLOR_TYPE_PALETTE;
    png_colorp plte = nullptr;
    int colours = 0;
    png_bytep trans = nullptr;
    int transparent = 0;
    if (palette) {
        png_get_PLTE(s.Png, s.Info, &plte, &colours);
        png_get_tRNS(s.Png, s.Info, &trans, &transparent, nullptr);
    }
    size_t rowBytes = 0;
    const bool prepared = LibpngSucceeds(s, [&] {
        if (palette) {
            png_set_packing(s.Png); // an index a byte, whatever the depth
        } else {
            png_set_scale_16(s.Png);
            png_set_expand(s.Png); // grey below 8 bits to 8, tRNS to alpha
            png_set_gray_to_rgb(s.Png);
            png_set_add_alpha(s.Png, 0xFF, PNG_FILLER_AFTER);
        }
        (void)png_set_interlace_handling(s.Png);
        png_read_update_info(s.Png, s.Info);
        rowBytes = png_get_rowbytes(s.Png, s.Info);
    });
    if (!prepared)
        Fail(s);
    const size_t width = FWidth, height = FHeight;
    if (rowBytes != width * (palette ? 1 : 4))
        throw Exception(Tr("PNG: an unexpected row layout"));

    TRgbaPicture picture;
    picture.Width = static_cast<int32_t>(FWidth);
    picture.Height = static_cast<int32_t>(FHeight);
    picture.Pixels.resize(width * height * 4);
    // Indices go into the picture's own bytes, a quarter of them, and are
    // spread out to RGBA from the end backwards.
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = picture.Pixels.data() + y * rowBytes;
    if (!LibpngSucceeds(s, [&] { png_read_image(s.Png, rows.data()); }))
        Fail(s);
    // Whatever follows the last row, an end chunk included, is not read:
    // a file cut after its pixels still holds them all.
    if (palette) {
        uint8_t* out = picture.Pixels.data();
        // An index past the palette has no colour at all.
        for (size_t p = 0; p < width * height; ++p)
            if (out[p] >= colours)
                throw Exception(TrPluralFormat("PNG: the pixel at ({}, {}) has palette index {}, but the palette holds {} colour",
                                               "PNG: the pixel at ({}, {}) has palette index {}, but the palette holds {} colours",
                                               colours, p % width, p / width, out[p], colours));
        Indexed.Width = picture.Width;
        Indexed.Height = picture.Height;
        Indexed.Indices.assign(out, out + width * height);
        for (int k = 0; k < colours; ++k)
            Indexed.Palette.push_back({plte[k].red, plte[k].green, plte[k].blue, k < transparent ? trans[k] : uint8_t{255}});
        for (size_t p = width * height; p-- > 0;) {
            const uint8_t index = out[p];
            uint8_t* px = out + 4 * p;
            px[0] = plte[index].red;
            px[1] = plte[index].green;
            px[2] = plte[index].blue;
            px[3] = index < transparent ? trans[index] : 255;
        }
    }
    return picture;
}

TRgbaPicture DecodePng(const std::vector<uint8_t>& Bytes)
{
    return PngReader(Bytes).Pixels();
}

namespace {

// The one PNG encoder: 8-bit channels, rows packed, top row first.
std::vector<uint8_t> EncodePngPixels(int32_t Width, int32_t Height, png_uint_32 Format, const uint8_t* Pixels,
                                     const std::vector<std::array<uint8_t, 4>>* Colormap = nullptr)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(Width);
    image.height = static_cast<png_uint_32>(Height);
    image.format = Format;
    const void* colormap = nullptr;
    if (Colormap) {
        image.colormap_entries = static_cast<png_uint_32>(Colormap->size());
        colormap = Colormap->data();
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, Pixels, 0, colormap))
        throw Exception(std::string("PNG: ") + image.message);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, Pixels, 0, colormap))
        throw Exception(std::string("PNG: ") + image.message);
    png.resize(size);
    return png;
}

} // namespace

std::vector<uint8_t> EncodePng(const TRgbaPicture& Picture)
{
    if (Picture.Empty())
        throw EArgumentOutOfRange();
    return EncodePngPixels(Picture.Width, Picture.Height, PNG_FORMAT_RGBA, Picture.Pixels.data());
}

std::vector<uint8_t> EncodePng(const TIndexedPicture& Picture)
{
    if (Picture.Width <= 0 || Picture.Height <= 0 || Picture.Palette.empty() || Picture.Palette.size() > 256 ||
        Picture.Indices.size() != static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height))
        throw EArgumentOutOfRange();
    for (const uint8_t index : Picture.Indices)
        if (index >= Picture.Palette.size())
            throw EArgumentOutOfRange();
    // libpng writes the colour map as given: entries in order, colours not
    // premultiplied, tRNS cut after the last entry that is not opaque.
    return EncodePngPixels(Picture.Width, Picture.Height, PNG_FORMAT_RGBA_COLORMAP, Picture.Indices.data(), &Picture.Palette);
}

std::vector<uint8_t> EncodePng(const Rgb565Bitmap& Surface)
{
    if (Surface.Width() <= 0 || Surface.Height() <= 0)
        throw EArgumentOutOfRange();
    std::vector<uint8_t> rgb;
    rgb.reserve(Surface.Pixels().size() * 3);
    for (const uint16_t p : Surface.Pixels()) {
        rgb.push_back(Widen5(p >> 11));
        rgb.push_back(Widen6((p >> 5) & 0x3F));
        rgb.push_back(Widen5(p & 0x1F));
    }
    return EncodePngPixels(Surface.Width(), Surface.Height(), PNG_FORMAT_RGB, rgb.data());
}

} // namespace kelvandor
