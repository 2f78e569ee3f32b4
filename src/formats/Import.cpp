#include "Import.h"

#include "archive/Streams.h"
#include "archive/StrmHelper.h"

#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>

namespace kelvandor {

namespace {

std::string Joined(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& line : Lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

EImportRefused::EImportRefused(const std::vector<std::string>& Problems) : Exception(Joined(Problems)) {}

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

TExportFiles FolderFiles(const std::filesystem::path& Folder)
{
    return [Folder](const std::string& Name) {
        TFileStream file(Folder / Name, TFileStream::Mode::OpenReadDenyWrite);
        std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
        file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    };
}

namespace {

using Json = nlohmann::json;

// A picture at the sprite's precision: 5-bit alpha, and an RGB565 colour
// that counts only where the alpha is above 0.
struct TQuantized {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Colour;

    [[nodiscard]] size_t Size() const { return Alpha.size(); }
    friend bool operator==(const TQuantized& a, const TQuantized& b)
    {
        if (a.Width != b.Width || a.Height != b.Height || a.Alpha != b.Alpha)
            return false;
        for (size_t p = 0; p < a.Size(); ++p)
            if (a.Alpha[p] != 0 && a.Colour[p] != b.Colour[p])
                return false;
        return true;
    }
};

TQuantized Quantize(const TRgbaPicture& Picture)
{
    TQuantized q;
    q.Width = Picture.Width;
    q.Height = Picture.Height;
    const size_t n = Picture.Pixels.size() / 4;
    q.Alpha.resize(n);
    q.Colour.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* px = Picture.Pixels.data() + 4 * p;
        q.Alpha[p] = Narrow5(px[3]);
        q.Colour[p] = static_cast<uint16_t>((Narrow5(px[0]) << 11) | (Narrow6(px[1]) << 5) | Narrow5(px[2]));
    }
    return q;
}

std::string Hex(const uint8_t* Rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", Rgb[0], Rgb[1], Rgb[2]);
    return text;
}

std::string At(size_t p, int32_t Width)
{
    return "(" + std::to_string(p % static_cast<size_t>(Width)) + ", " + std::to_string(p / static_cast<size_t>(Width)) + ")";
}

void Put16(std::vector<uint8_t>& Bytes, int64_t At, uint16_t Value)
{
    StoreLE16(Bytes.data() + At, Value);
}

void Put32(std::vector<uint8_t>& Bytes, int64_t At, uint32_t Value)
{
    StoreLE32(Bytes.data() + At, Value);
}

// --- The sidecar ----------------------------------------------------------

constexpr const char* Editable = "only an image's BaseX and BaseY and a frame's Time and ImageDefIndex can be edited";

std::optional<int64_t> Whole(const Json& Value)
{
    if (Value.is_number_unsigned())
        return Value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(Value.get<int64_t>()) : std::nullopt;
    if (Value.is_number_integer())
        return Value.get<int64_t>();
    return std::nullopt;
}

// What the edited sidecar asks for, field by field as the sprite stores it.
struct TSidecarValues {
    std::vector<std::vector<int64_t>> BaseX, BaseY;          // [definition][image]
    std::vector<std::vector<std::vector<int64_t>>> Index, Time; // [definition][animation][frame]
};

// Compares the sidecar read with the one the export wrote, taking the
// editable fields' values and reporting every other difference.
class TSidecarCheck {
public:
    TSidecarCheck(const TAsYpf& Ypf, std::vector<std::string>& Problems) : FYpf(Ypf), FProblems(Problems) {}

    void Root(const Json& Got, const Json& Want, TSidecarValues& Values)
    {
        FValues = &Values;
        Fields(Got, Want, "", [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key != "Definitions")
                return false;
            Entries(got, want, path, [&](size_t d, const Json& g, const Json& w, const std::string& p) { Definition(d, g, w, p); });
            return true;
        });
    }

private:
    using Special = std::function<bool(const std::string&, const Json&, const Json&, const std::string&)>;
    using Entry = std::function<void(size_t, const Json&, const Json&, const std::string&)>;

    void Problem(const std::string& Path, const std::string& Text) { FProblems.push_back(std::string(SidecarFileName) + ": " + Path + " " + Text); }

    // Any difference at all, down to the leaves.
    void Same(const Json& Got, const Json& Want, const std::string& Path)
    {
        if (Want.is_object())
            Fields(Got, Want, Path, [](auto&&...) { return false; });
        else if (Want.is_array())
            Entries(Got, Want, Path, [&](size_t, const Json& g, const Json& w, const std::string& p) { Same(g, w, p); });
        else if (Got != Want)
            Problem(Path, "is " + Got.dump() + ", export wrote " + Want.dump() + ": " + Editable);
    }

    void Fields(const Json& Got, const Json& Want, const std::string& Path, const Special& special)
    {
        const std::string where = Path.empty() ? "the top level" : Path;
        if (!Got.is_object()) {
            Problem(where, "is not an object, as export wrote it");
            return;
        }
        for (const auto& [key, want] : Want.items()) {
            const std::string path = Path.empty() ? key : Path + "." + key;
            const auto got = Got.find(key);
            if (got == Got.end())
                Problem(path, "is missing");
            else if (!special(key, *got, want, path))
                Same(*got, want, path);
        }
        for (const auto& [key, got] : Got.items())
            if (!Want.contains(key))
                Problem(Path.empty() ? key : Path + "." + key, "is not a field export writes");
    }

    void Entries(const Json& Got, const Json& Want, const std::string& Path, const Entry& entry)
    {
        if (!Got.is_array())
            Problem(Path, "is not an array, as export wrote it");
        else if (Got.size() != Want.size())
            Problem(Path, "has " + std::to_string(Got.size()) + (Got.size() == 1 ? " entry" : " entries") + ", export wrote " +
                              std::to_string(Want.size()));
        else
            for (size_t k = 0; k < Want.size(); ++k)
                entry(k, Got[k], Want[k], Path + "[" + std::to_string(k) + "]");
    }

    void Definition(size_t d, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key == "ImageDefs")
                Entries(got, want, path, [&](size_t i, const Json& g, const Json& w, const std::string& p) { Image(d, i, g, w, p); });
            else if (key == "AnimationDefs")
                Entries(got, want, path, [&](size_t a, const Json& g, const Json& w, const std::string& p) { Animation(d, a, g, w, p); });
            else
                return false;
            return true;
        });
    }

    void Image(size_t d, size_t i, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json&, const std::string& path) {
            if (key != "BaseX" && key != "BaseY")
                return false;
            // The bounds are checked with the picture's size.
            if (const std::optional<int64_t> v = Whole(got))
                (key == "BaseX" ? FValues->BaseX : FValues->BaseY)[d][i] = *v;
            else
                Problem(path, "must be a whole number");
            return true;
        });
    }

    void Animation(size_t d, size_t a, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key == "Frames") {
                Entries(got, want, path, [&](size_t f, const Json& g, const Json& w, const std::string& p) { Frame(d, a, f, g, w, p); });
                return true;
            }
            // An export that could not write an animation names none there;
            // the import reads no animation either way.
            return key == "File" && got.is_null();
        });
    }

    void Frame(size_t d, size_t a, size_t f, const Json& Got, const Json& Want, const std::string& Path)
    {
        const size_t images = FYpf.Definitions(static_cast<int32_t>(d)).ImageDefs.size();
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            const std::optional<int64_t> v = Whole(got);
            if (key == "Time") {
                if (v && *v >= 0 && *v <= int64_t{UINT32_MAX})
                    FValues->Time[d][a][f] = *v;
                else
                    Problem(path, "must be a whole number from 0 to 4294967295");
            } else if (key == "ImageDefIndex") {
                // An index the file already held stays, even one out of range.
                if (got == want)
                    return true;
                if (v && *v >= 0 && static_cast<uint64_t>(*v) < images)
                    FValues->Index[d][a][f] = *v;
                else if (images == 0)
                    Problem(path, "cannot change: definition " + std::to_string(d) + " has no images");
                else
                    Problem(path, "must be an image of definition " + std::to_string(d) + ", 0 to " + std::to_string(images - 1));
            } else {
                return false;
            }
            return true;
        });
    }

    const TAsYpf& FYpf;
    std::vector<std::string>& FProblems;
    TSidecarValues* FValues = nullptr;
};

// --- Pictures -------------------------------------------------------------

// Whether export writes a picture for an image: one with area that a
// picture may hold.
bool HasPicture(const TAsYpfImageDef& D)
{
    const int64_t width = int64_t{D.EndX} - D.StartX, rows = int64_t{D.EndY} - D.StartY;
    return width > 0 && rows > 0 && width * rows <= MaxPicturePixels;
}

// Colour values for a palette: the first entry of each RGB565 colour.
class TPaletteLookup {
public:
    explicit TPaletteLookup(const std::array<uint16_t, 256>& Palette) : FPalette(Palette)
    {
        FFirst.fill(-1);
        for (int k = 255; k >= 0; --k)
            FFirst[FPalette[static_cast<size_t>(k)]] = static_cast<int16_t>(k);
    }
    [[nodiscard]] int Find(uint16_t Colour) const { return FFirst[Colour]; }
    // The entry nearest an 8-bit colour, by the squared distance of the
    // widened channels; the first of equals.
    [[nodiscard]] int Nearest(const uint8_t* Rgb) const
    {
        const uint32_t key = (uint32_t{Rgb[0]} << 16) | (uint32_t{Rgb[1]} << 8) | Rgb[2];
        if (const auto found = FNearest.find(key); found != FNearest.end())
            return found->second;
        int best = 0;
        int64_t bestDistance = INT64_MAX;
        for (int k = 0; k < 256; ++k) {
            const uint16_t c = FPalette[static_cast<size_t>(k)];
            const int64_t dr = int64_t{Widen5(c >> 11)} - Rgb[0], dg = int64_t{Widen6((c >> 5) & 0x3F)} - Rgb[1],
                          db = int64_t{Widen5(c & 0x1F)} - Rgb[2];
            const int64_t distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        FNearest.emplace(key, best);
        return best;
    }

private:
    const std::array<uint16_t, 256>& FPalette;
    std::array<int16_t, 65536> FFirst{};
    mutable std::map<uint32_t, int> FNearest;
};

// One image's new pixel bytes, laid out as they are appended.
struct TEncoded {
    std::vector<uint8_t> Table; // run-length: the row offset table
    std::vector<uint8_t> Runs;  // run-length: the run headers
    std::vector<uint8_t> Values; // the colour values, the pixel data
};

class TImporter {
public:
    TImporter(const std::vector<uint8_t>& Original, const TExportFiles& Files, const TImportOptions& Options)
        : FOriginal(Original), FFiles(Files), FOptions(Options)
    {
        TMemoryStream stream(Original);
        FYpf.LoadFromStream(stream);
        FOut.Bytes = Original;
    }

    TImportResult Run()
    {
        TSidecarValues values = Sidecar();
        for (int32_t d = 0; d < FYpf.Count(); ++d) {
            const TAsYpfDefinition& definition = FYpf.Definitions(d);
            for (size_t a = 0; a < definition.AnimationDefs.size(); ++a)
                for (size_t f = 0; f < definition.AnimationDefs[a].Frames.size(); ++f)
                    Frame(d, a, f, values);
            for (size_t i = 0; i < definition.ImageDefs.size(); ++i)
                Image(d, static_cast<int32_t>(i), values.BaseX[static_cast<size_t>(d)][i], values.BaseY[static_cast<size_t>(d)][i]);
        }
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        Verify();
        return std::move(FOut);
    }

private:
    // The sidecar as read, checked against the one export writes for the
    // original; a refusal ends the import here.
    TSidecarValues Sidecar()
    {
        TExportedFiles files;
        TSidecarValues values;
        for (int32_t d = 0; d < FYpf.Count(); ++d) {
            const TAsYpfDefinition& definition = FYpf.Definitions(d);
            auto& images = files.Images.emplace_back();
            auto& baseX = values.BaseX.emplace_back();
            auto& baseY = values.BaseY.emplace_back();
            for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
                const TAsYpfImageDef& D = definition.ImageDefs[i];
                images.push_back(HasPicture(D) ? ImageFileName(d, static_cast<int32_t>(i)) : std::string());
                baseX.push_back(-int64_t{D.StartX});
                baseY.push_back(-int64_t{D.StartY});
            }
            auto& animations = files.Animations.emplace_back();
            auto& index = values.Index.emplace_back();
            auto& time = values.Time.emplace_back();
            for (size_t a = 0; a < definition.AnimationDefs.size(); ++a) {
                const auto& frames = definition.AnimationDefs[a].Frames;
                animations.push_back(frames.empty() ? std::string() : AnimationFileName(d, static_cast<int32_t>(a)));
                auto& i = index.emplace_back();
                auto& t = time.emplace_back();
                for (const TAsYpfAnimationFrameDef& frame : frames) {
                    i.push_back(frame.ImageDefIndex);
                    t.push_back(frame.Time);
                }
            }
        }
        const Json want = Json::parse(SidecarJson(FYpf, files));
        Json got;
        try {
            const std::vector<uint8_t> text = FFiles(SidecarFileName);
            got = Json::parse(text.begin(), text.end());
        } catch (const std::exception& e) {
            throw EImportRefused({std::string(SidecarFileName) + ": " + e.what()});
        }
        TSidecarCheck(FYpf, FProblems).Root(got, want, values);
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        return values;
    }

    void Frame(int32_t d, size_t a, size_t f, const TSidecarValues& Values)
    {
        const TAsYpfAnimationFrameDef& frame = FYpf.Definitions(d).AnimationDefs[a].Frames[f];
        const auto dd = static_cast<size_t>(d);
        const int64_t at = FYpf.Layout().Frames[dd][a][f];
        const std::string path =
            std::string(SidecarFileName) + ": Definitions[" + std::to_string(d) + "].AnimationDefs[" + std::to_string(a) + "].Frames[" + std::to_string(f) + "].";
        const auto index = static_cast<uint16_t>(Values.Index[dd][a][f]);
        const auto time = static_cast<uint32_t>(Values.Time[dd][a][f]);
        if (index != frame.ImageDefIndex) {
            Put16(FOut.Bytes, at, index);
            FOut.Notes.push_back(path + "ImageDefIndex: " + std::to_string(frame.ImageDefIndex) + " to " + std::to_string(index));
        }
        if (time != frame.Time) {
            Put32(FOut.Bytes, at + 2, time);
            FOut.Notes.push_back(path + "Time: " + std::to_string(frame.Time) + " to " + std::to_string(time));
        }
    }

    void Image(int32_t d, int32_t i, int64_t BaseX, int64_t BaseY)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const int64_t at = FYpf.Layout().ImageDefs[static_cast<size_t>(d)][static_cast<size_t>(i)];
        const std::string name = HasPicture(D) ? ImageFileName(d, i)
                                               : std::string(SidecarFileName) + ": Definitions[" + std::to_string(d) + "].ImageDefs[" + std::to_string(i) + "]";
        int64_t width = int64_t{D.EndX} - D.StartX, rows = int64_t{D.EndY} - D.StartY;
        std::optional<TEncoded> encoded;
        if (HasPicture(D)) {
            TRgbaPicture picture;
            try {
                picture = DecodePng(FFiles(name));
            } catch (const std::exception& e) {
                FProblems.push_back(name + ": " + e.what());
                return;
            }
            const TQuantized want = Quantize(picture);
            const TQuantized own = Quantize(ImagePicture(FYpf, d, i));
            width = picture.Width;
            rows = picture.Height;
            if (!(want == own)) {
                TQuantized drawn;
                encoded = Encode(d, i, name, picture, want, own, drawn);
                if (!encoded)
                    return;
                FChanged.emplace(std::make_pair(d, i), std::move(drawn));
            }
        }

        // The bounds follow from the base point and the size. A base point
        // far outside 32 bits is refused before the sums could overflow.
        const auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
        const auto fits32 = [](int64_t v) { return v > INT32_MIN && v <= INT32_MAX; };
        if (!fits32(BaseX) || !fits32(BaseY)) {
            FProblems.push_back(name + ": the base point " + std::to_string(BaseX) + "," + std::to_string(BaseY) +
                                " leaves the 16-bit range");
            return;
        }
        const int64_t startX = -BaseX, startY = -BaseY, endX = startX + width, endY = startY + rows;
        if (!fits(startX) || !fits(startY) || !fits(endX) || !fits(endY)) {
            FProblems.push_back(name + ": the bounds " + std::to_string(startX) + ".." + std::to_string(endX) + " by " +
                                std::to_string(startY) + ".." + std::to_string(endY) + " leave the 16-bit range");
            return;
        }
        if (startX != D.StartX || startY != D.StartY || endX != D.EndX || endY != D.EndY) {
            Put16(FOut.Bytes, at + 0, static_cast<uint16_t>(startY));
            Put16(FOut.Bytes, at + 2, static_cast<uint16_t>(startX));
            Put16(FOut.Bytes, at + 4, static_cast<uint16_t>(endY));
            Put16(FOut.Bytes, at + 6, static_cast<uint16_t>(endX));
            FOut.Notes.push_back(name + ": bounds " + Bounds(D.StartX, D.StartY, D.EndX, D.EndY) + " to " +
                                 Bounds(startX, startY, endX, endY));
        }
        if (encoded)
            Append(name, D, at, *encoded);
    }

    static std::string Bounds(int64_t StartX, int64_t StartY, int64_t EndX, int64_t EndY)
    {
        return "(" + std::to_string(StartX) + ", " + std::to_string(StartY) + ")-(" + std::to_string(EndX) + ", " +
               std::to_string(EndY) + ")";
    }

    // The new pixel bytes of a changed picture, with Drawn set to what they
    // draw; nothing, with the problem noted, when the image cannot take it.
    std::optional<TEncoded> Encode(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture,
                                   const TQuantized& Want, const TQuantized& Own, TQuantized& Drawn)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const bool raw = (D.Flags & 8) != 0, colours = (D.Flags & 4) != 0;
        const size_t n = Want.Size();
        const auto first = [&](auto&& bad) {
            for (size_t p = 0; p < n; ++p)
                if (bad(p))
                    return std::optional<size_t>(p);
            return std::optional<size_t>();
        };
        Drawn = Want;
        if (raw && !colours) {
            // Draws nothing, whatever its size: only its bounds can change.
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0; })) {
                FProblems.push_back(Name + ": this raw image has no pixel data and draws nothing, so its picture must stay "
                                           "transparent; the pixel at " + At(*p, Want.Width) + " is not");
                return std::nullopt;
            }
            return TEncoded{};
        }
        if (raw) {
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 31; })) {
                FProblems.push_back(Name + ": a raw image is opaque, but the pixel at " + At(*p, Want.Width) + " has alpha " +
                                    std::to_string(Picture.Pixels[4 * *p + 3]));
                return std::nullopt;
            }
        }
        if (!colours) {
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0 && Want.Colour[q] != 0; })) {
                FProblems.push_back(Name + ": this image is a shadow, drawn black under its alpha, but the pixel at " +
                                    At(*p, Want.Width) + " is " + Hex(Picture.Pixels.data() + 4 * *p));
                return std::nullopt;
            }
        }

        // Colour values: RGB565 words, or palette indices.
        std::vector<int16_t> values(colours ? n : 0, -1);
        if (colours && FYpf.Header().HasPalette) {
            std::vector<int16_t> ownIndex;
            if (Own.Width == Want.Width && Own.Height == Want.Height) {
                // An unchanged colour keeps its index, so duplicate entries stay apart.
                ownIndex.assign(n, -1);
                // Every value visited lies inside the image block.
                const int64_t pixels = int64_t{FYpf.Header().OffsetToImageData} + D.OffsetToImageData;
                FYpf.VisitPixels(d, i, [&](const TAsYpfSpan& s) {
                    for (int32_t k = 0; k < s.Count; ++k)
                        ownIndex[static_cast<size_t>(s.Y) * static_cast<size_t>(Own.Width) + static_cast<size_t>(s.X + k)] =
                            FOriginal[static_cast<size_t>(pixels + s.Value + k)];
                });
            }
            if (!FLookup)
                FLookup.emplace(FYpf.Header().Palette);
            int64_t moved = 0;
            for (size_t p = 0; p < n; ++p) {
                if (!raw && Want.Alpha[p] == 0)
                    continue;
                int index = !ownIndex.empty() && ownIndex[p] >= 0 && Own.Alpha[p] != 0 && Own.Colour[p] == Want.Colour[p]
                                ? ownIndex[p]
                                : FLookup->Find(Want.Colour[p]);
                if (index < 0) {
                    if (!FOptions.Nearest) {
                        FProblems.push_back(Name + ": the colour " + Hex(Picture.Pixels.data() + 4 * p) + " of the pixel at " +
                                            At(p, Want.Width) +
                                            " is not in the palette (--nearest maps such colours to the nearest one)");
                        return std::nullopt;
                    }
                    index = FLookup->Nearest(Picture.Pixels.data() + 4 * p);
                    ++moved;
                }
                values[p] = static_cast<int16_t>(index);
                Drawn.Colour[p] = FYpf.Header().Palette[static_cast<size_t>(index)];
            }
            if (moved > 0)
                FOut.Notes.push_back(Name + ": " + std::to_string(moved) + (moved == 1 ? " pixel" : " pixels") +
                                     " moved to the nearest palette colour");
        }
        const auto value = [&](std::vector<uint8_t>& out, size_t p) {
            if (FYpf.Header().HasPalette) {
                out.push_back(static_cast<uint8_t>(values[p]));
            } else {
                out.push_back(static_cast<uint8_t>(Want.Colour[p]));
                out.push_back(static_cast<uint8_t>(Want.Colour[p] >> 8));
            }
        };

        TEncoded e;
        if (raw) {
            for (size_t p = 0; p < n; ++p)
                value(e.Values, p);
            return e;
        }
        // Rows of runs of equal alpha, at most 2047 pixels each; a row's
        // transparent tail is left out, since a row ends where its runs do.
        const auto width = static_cast<size_t>(Want.Width);
        for (size_t y = 0; y < static_cast<size_t>(Want.Height); ++y) {
            e.Table.resize(e.Table.size() + 4);
            StoreLE32(e.Table.data() + e.Table.size() - 4, static_cast<uint32_t>(e.Runs.size()));
            const uint8_t* alpha = Want.Alpha.data() + y * width;
            size_t end = width;
            while (end > 0 && alpha[end - 1] == 0)
                --end;
            for (size_t x = 0; x < end;) {
                size_t run = 1;
                while (x + run < end && run < 2047 && alpha[x + run] == alpha[x])
                    ++run;
                e.Runs.push_back(static_cast<uint8_t>((alpha[x] << 3) | (run >> 8)));
                e.Runs.push_back(static_cast<uint8_t>(run & 0xFF));
                if (alpha[x] != 0 && colours)
                    for (size_t k = 0; k < run; ++k)
                        value(e.Values, y * width + x + k);
                x += run;
            }
        }
        if (!colours)
            std::fill(Drawn.Colour.begin(), Drawn.Colour.end(), uint16_t{0});
        return e;
    }

    // Appends the new pixel bytes at the end of the image block and points
    // the image's record at them.
    void Append(const std::string& Name, const TAsYpfImageDef& D, int64_t At, const TEncoded& Encoded)
    {
        const bool raw = (D.Flags & 8) != 0, colours = (D.Flags & 4) != 0;
        if (raw && !colours)
            return;
        const int64_t block = static_cast<int64_t>(FOut.Bytes.size()) - FYpf.Header().OffsetToImageData;
        const auto added = static_cast<int64_t>(Encoded.Table.size() + Encoded.Runs.size() + Encoded.Values.size());
        if (block + added > INT32_MAX) {
            FProblems.push_back(Name + ": the image block would pass the 2 GiB its offsets can reach");
            return;
        }
        FOut.Bytes.insert(FOut.Bytes.end(), Encoded.Table.begin(), Encoded.Table.end());
        FOut.Bytes.insert(FOut.Bytes.end(), Encoded.Runs.begin(), Encoded.Runs.end());
        FOut.Bytes.insert(FOut.Bytes.end(), Encoded.Values.begin(), Encoded.Values.end());
        const auto table = static_cast<uint32_t>(block);
        const auto values = static_cast<uint32_t>(block + static_cast<int64_t>(Encoded.Table.size() + Encoded.Runs.size()));
        const auto valueBytes = static_cast<uint32_t>(Encoded.Values.size());
        int64_t field = At + 12;
        if (!raw) {
            Put32(FOut.Bytes, field, static_cast<uint32_t>(Encoded.Table.size() + Encoded.Runs.size()));
            Put32(FOut.Bytes, field + 4, table);
            field += 8;
        }
        if (colours) {
            Put32(FOut.Bytes, field, values);
            Put32(FOut.Bytes, field + 4, valueBytes);
        }
        FOut.Notes.push_back(Name + ": encoded anew, " + std::to_string(added) + " bytes appended");
    }

    // Reads the new file back: each changed image must draw what was
    // imported and every other image what it drew before. Only an image
    // block that overlaps the records can make a written field change
    // pixels; such an import is refused.
    void Verify()
    {
        TAsYpf result;
        TMemoryStream stream(FOut.Bytes);
        result.LoadFromStream(stream);
        std::vector<std::string> problems;
        for (int32_t d = 0; d < FYpf.Count(); ++d)
            for (size_t i = 0; i < FYpf.Definitions(d).ImageDefs.size(); ++i) {
                const auto index = static_cast<int32_t>(i);
                if (!HasPicture(FYpf.Definitions(d).ImageDefs[i]))
                    continue;
                const auto changed = FChanged.find({d, index});
                std::optional<TQuantized> now;
                try {
                    now = Quantize(ImagePicture(result, d, index));
                } catch (const Exception&) {
                }
                if (!now || !(*now == (changed != FChanged.end() ? changed->second : Quantize(ImagePicture(FYpf, d, index)))))
                    problems.push_back(ImageFileName(d, index) + ": the image block overlaps the records, and the fields "
                                                                 "written would change what this image draws");
            }
        if (!problems.empty())
            throw EImportRefused(problems);
    }

    const std::vector<uint8_t>& FOriginal;
    const TExportFiles& FFiles;
    const TImportOptions& FOptions;
    TAsYpf FYpf;
    TImportResult FOut;
    std::vector<std::string> FProblems;
    std::optional<TPaletteLookup> FLookup;
    std::map<std::pair<int32_t, int32_t>, TQuantized> FChanged; // what each changed image is to draw
};

} // namespace

TImportResult ImportSprite(const std::vector<uint8_t>& Original, const TExportFiles& Files, const TImportOptions& Options)
{
    return TImporter(Original, Files, Options).Run();
}

} // namespace kelvandor
