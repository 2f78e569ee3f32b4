// PNG through libpng's simplified interface, in memory both ways.
#include "Png.h"

#include "formats/Rgb565.h"

#include <png.h>

#include <string>

namespace kelvandor {

TRgbaPicture DecodePng(const std::vector<uint8_t>& Bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Frees what the library holds on every way out; freeing twice is harmless.
    struct TFree {
        png_image* Image;
        ~TFree() { png_image_free(Image); }
    } release{&image};
    if (!png_image_begin_read_from_memory(&image, Bytes.data(), Bytes.size()))
        throw Exception(std::string("PNG: ") + image.message);
    if (int64_t{image.width} * image.height > MaxPicturePixels)
        throw EPictureTooLarge();
    image.format = PNG_FORMAT_RGBA;
    TRgbaPicture picture;
    picture.Width = static_cast<int32_t>(image.width);
    picture.Height = static_cast<int32_t>(image.height);
    picture.Pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.Pixels.data(), 0, nullptr))
        throw Exception(std::string("PNG: ") + image.message);
    return picture;
}

namespace {

// The one PNG encoder: 8-bit channels, rows packed, top row first.
std::vector<uint8_t> EncodePngPixels(int32_t Width, int32_t Height, png_uint_32 Format, const uint8_t* Pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(Width);
    image.height = static_cast<png_uint_32>(Height);
    image.format = Format;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, Pixels, 0, nullptr))
        throw Exception(std::string("PNG: ") + image.message);
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, Pixels, 0, nullptr))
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
