// Animated GIF through giflib (MIT licence, Debian's libgif): its encoder
// writes the file, and its median-cut quantiser (GifQuantizeBuffer, which
// does not dither) reduces the frames that hold too many colours.
#include "Gif.h"

#include "archive/Translation.h"
#include "formats/Animation.h"
#include "formats/Export.h"
#include "formats/Png.h"
#include "formats/RgbaView.h"

#include <gif_lib.h>

#include <array>
#include <charconv>
#include <memory>

namespace kelvandor {

std::optional<RgbColour> ParseRgbColour(std::string_view Text)
{
    if (Text.size() != 7 || Text[0] != '#')
        return std::nullopt;
    std::array<uint8_t, 3> channels{};
    for (size_t k = 0; k < 3; ++k) {
        const char* at = Text.data() + 1 + 2 * k;
        const auto [end, error] = std::from_chars(at, at + 2, channels[k], 16);
        if (error != std::errc() || end != at + 2)
            return std::nullopt;
    }
    return RgbColour{channels[0], channels[1], channels[2]};
}

namespace {

// GIF keeps sizes and delays in 16 bits.
constexpr uint32_t MaxGifSide = 0xFFFF;
constexpr uint64_t MaxGifDelay = 0xFFFF;
// Index 0 is transparency in every frame, which leaves 255 for colours.
constexpr uint8_t TransparentIndex = 0;
constexpr size_t MaxFrameColours = 255;
// What an opaque pixel's colour is stored as until it gets its index.
constexpr uint32_t TransparentPixel = 0xFFFFFFFF;

[[noreturn]] void Fail(int Code)
{
    if (Code == E_GIF_ERR_NOT_ENOUGH_MEM)
        throw EOutOfMemory();
    throw Exception(std::string("GIF: ") + GifErrorString(Code));
}

int AppendBytes(GifFileType* Gif, const GifByteType* Bytes, int Count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(Gif->UserData);
    out->insert(out->end(), Bytes, Bytes + Count);
    return Count;
}

struct TGifClose {
    void operator()(GifFileType* Gif) const { EGifCloseFile(Gif, nullptr); }
};
using TGifFile = std::unique_ptr<GifFileType, TGifClose>;

struct TMapFree {
    void operator()(ColorMapObject* Map) const { GifFreeMapObject(Map); }
};

// A frame ready for the file: an index per canvas pixel into Colours,
// whose entry 0 stands for transparency.
struct FrameIndices {
    std::vector<uint8_t> Indices;
    std::vector<GifColorType> Colours;
    bool Quantised = false;
};

// What GIF can hold of an RGBA pixel: its colour as 0xRRGGBB, or
// TransparentPixel.
uint32_t GifPixel(const uint8_t* P, const std::optional<RgbColour>& Matte)
{
    const uint32_t alpha = P[3];
    if (alpha == 0 || (!Matte && alpha < 128))
        return TransparentPixel;
    if (alpha == 255 || !Matte)
        return uint32_t{P[0]} << 16 | uint32_t{P[1]} << 8 | P[2];
    return uint32_t{BlendChannel(P[0], Matte->R, alpha)} << 16 | uint32_t{BlendChannel(P[1], Matte->G, alpha)} << 8 |
           BlendChannel(P[2], Matte->B, alpha);
}

// The colours a frame uses, each given the next index as it first appears:
// a small open-addressed table, since a frame that needs no reduction has
// at most 255 of them. False once a 256th colour turns up.
class FramePalette {
public:
    explicit FramePalette(std::vector<GifColorType>& Colours) : FColours(Colours) {}

    bool IndexOf(uint32_t Colour, uint8_t& Index)
    {
        if (Colour == TransparentPixel) {
            Index = TransparentIndex;
            return true;
        }
        if (Colour == FLastColour) {
            Index = FLastIndex;
            return true;
        }
        size_t slot = (Colour * 2654435761u) >> (32 - SlotBits);
        for (; FSlots[slot].Key != 0; slot = (slot + 1) & (FSlots.size() - 1))
            if (FSlots[slot].Key == Colour + 1) {
                Index = FSlots[slot].Index;
                FLastColour = Colour;
                FLastIndex = Index;
                return true;
            }
        if (FColours.size() > MaxFrameColours)
            return false;
        Index = static_cast<uint8_t>(FColours.size());
        FSlots[slot] = {Colour + 1, Index};
        FColours.push_back({static_cast<GifByteType>(Colour >> 16), static_cast<GifByteType>(Colour >> 8),
                            static_cast<GifByteType>(Colour)});
        FLastColour = Colour;
        FLastIndex = Index;
        return true;
    }

private:
    static constexpr int SlotBits = 10; // four slots a colour: probes stay short
    struct Slot {
        uint32_t Key = 0; // the colour + 1; 0 for an empty slot
        uint8_t Index = 0;
    };
    std::array<Slot, size_t{1} << SlotBits> FSlots{};
    std::vector<GifColorType>& FColours;
    uint32_t FLastColour = TransparentPixel; // none yet
    uint8_t FLastIndex = TransparentIndex;
};

FrameIndices IndexFrame(const std::vector<uint8_t>& Rgba, const std::optional<RgbColour>& Matte)
{
    const size_t count = Rgba.size() / 4;
    std::vector<uint32_t> pixels(count);
    for (size_t k = 0; k < count; ++k)
        pixels[k] = GifPixel(Rgba.data() + 4 * k, Matte);

    FrameIndices frame;
    frame.Indices.resize(count);
    // Transparency shows nothing; the matte is what a viewer that ignores
    // it comes closest to.
    const RgbColour under = Matte.value_or(RgbColour{});
    frame.Colours.push_back({under.R, under.G, under.B});
    FramePalette palette(frame.Colours);
    bool fits = true;
    for (size_t k = 0; k < count && fits; ++k)
        fits = palette.IndexOf(pixels[k], frame.Indices[k]);
    if (fits)
        return frame;

    // Median cut over the opaque pixels alone, so that transparent ones
    // take no share of the 255 colours.
    std::vector<GifByteType> red, green, blue;
    for (const uint32_t p : pixels)
        if (p != TransparentPixel) {
            red.push_back(static_cast<GifByteType>(p >> 16));
            green.push_back(static_cast<GifByteType>(p >> 8));
            blue.push_back(static_cast<GifByteType>(p));
        }
    std::vector<GifByteType> reduced(red.size());
    std::array<GifColorType, 256> colours{};
    int size = static_cast<int>(MaxFrameColours);
    if (GifQuantizeBuffer(static_cast<unsigned>(red.size()), 1, &size, red.data(), green.data(), blue.data(),
                          reduced.data(), colours.data()) != GIF_OK)
        throw EOutOfMemory(); // its only failure
    frame.Colours.resize(1);
    frame.Colours.insert(frame.Colours.end(), colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(MaxFrameColours));
    for (size_t k = 0, opaque = 0; k < count; ++k)
        frame.Indices[k] = pixels[k] == TransparentPixel ? TransparentIndex : static_cast<uint8_t>(reduced[opaque++] + 1);
    frame.Quantised = true;
    return frame;
}

class GifWriter {
public:
    GifWriter(int32_t Width, int32_t Height, bool LoopForever) : FWidth(Width), FHeight(Height)
    {
        int error = 0;
        FGif.reset(EGifOpen(&FBytes, AppendBytes, &error));
        if (!FGif)
            Fail(error);
        EGifSetGifVersion(FGif.get(), true);
        Check(EGifPutScreenDesc(FGif.get(), Width, Height, 8, 0, nullptr));
        // Without the extension a GIF plays once everywhere; a count of 1
        // would be read by some decoders as one repeat.
        if (LoopForever) {
            static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
            static const GifByteType forever[] = {1, 0, 0}; // sub-block 1: loop count 0, forever
            Check(EGifPutExtensionLeader(FGif.get(), APPLICATION_EXT_FUNC_CODE));
            Check(EGifPutExtensionBlock(FGif.get(), sizeof application, application));
            Check(EGifPutExtensionBlock(FGif.get(), sizeof forever, forever));
            Check(EGifPutExtensionTrailer(FGif.get()));
        }
    }

    // The frame shown for Delay hundredths of a second, then cleared.
    void Frame(const FrameIndices& Frame, uint64_t Delay)
    {
        if (Delay <= MaxGifDelay) {
            Put(Frame, 0, 0, FWidth, FHeight, DISPOSE_BACKGROUND, Delay);
            return;
        }
        // Longer than a delay can say: the frame stays while one-pixel
        // transparent frames hold on, and a transparent canvas, showing
        // it still, clears it at the end.
        Put(Frame, 0, 0, FWidth, FHeight, DISPOSE_DO_NOT, MaxGifDelay);
        uint64_t remaining = Delay - MaxGifDelay;
        const FrameIndices nothing{{TransparentIndex}, {{0, 0, 0}}};
        for (; remaining > MaxGifDelay; remaining -= MaxGifDelay)
            Put(nothing, 0, 0, 1, 1, DISPOSE_DO_NOT, MaxGifDelay);
        const FrameIndices clear{std::vector<uint8_t>(Frame.Indices.size(), TransparentIndex), {{0, 0, 0}}};
        Put(clear, 0, 0, FWidth, FHeight, DISPOSE_BACKGROUND, remaining);
    }

    std::vector<uint8_t> Finish()
    {
        int error = 0;
        if (EGifCloseFile(FGif.release(), &error) != GIF_OK)
            Fail(error);
        return std::move(FBytes);
    }

private:
    void Check(int Result) const
    {
        if (Result != GIF_OK)
            Fail(FGif->Error);
    }

    void Put(const FrameIndices& Frame, int Left, int Top, int Width, int Height, int Disposal, uint64_t Delay)
    {
        GraphicsControlBlock control{};
        control.DisposalMode = Disposal;
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(Delay);
        control.TransparentColor = TransparentIndex;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        Check(EGifPutExtension(FGif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));

        // A colour table holds a power of two entries, at least two.
        const int entries = 1 << GifBitSize(static_cast<int>(Frame.Colours.size()));
        std::vector<GifColorType> colours(Frame.Colours);
        colours.resize(static_cast<size_t>(entries));
        const std::unique_ptr<ColorMapObject, TMapFree> map(GifMakeMapObject(entries, colours.data()));
        if (!map)
            throw EOutOfMemory();
        Check(EGifPutImageDesc(FGif.get(), Left, Top, Width, Height, false, map.get()));
        // The pixels go whole: giflib takes any run of them as one line.
        Check(EGifPutLine(FGif.get(), const_cast<GifByteType*>(Frame.Indices.data()), Width * Height));
    }

    std::vector<uint8_t> FBytes;
    TGifFile FGif;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

} // namespace

GifAnimation EncodeAnimationGif(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const TGifOptions& Options)
{
    const TAsYpfDefinition& definition = Ypf.GetDefinition(AIndex);
    if (AAnimationIndex < 0 || static_cast<size_t>(AAnimationIndex) >= definition.AnimationDefs.size())
        throw EArgumentOutOfRange();
    const TAsYpfAnimationDef& animation = definition.AnimationDefs[static_cast<size_t>(AAnimationIndex)];
    if (animation.Frames.empty())
        throw EArgumentOutOfRange();
    const TAnimationCanvas canvas = AnimationCanvas(Ypf, AIndex, AAnimationIndex);
    if (static_cast<uint32_t>(canvas.Width) > MaxGifSide || static_cast<uint32_t>(canvas.Height) > MaxGifSide ||
        int64_t{canvas.Width} * canvas.Height > MaxPicturePixels)
        throw EPictureTooLarge();

    GifAnimation result;
    GifWriter writer(canvas.Width, canvas.Height, PlayedFrameCount(animation) == animation.Frames.size());
    // Each frame ends at its running total of milliseconds rounded to the
    // nearest hundredth, a half down: 15 ms frames take 1, 2, 1, 2.
    uint64_t elapsed = 0, shown = 0;
    VisitAnimationFrames(Ypf, AIndex, AAnimationIndex, canvas, [&](const std::vector<uint8_t>& pixels, uint32_t time) {
        const FrameIndices frame = IndexFrame(pixels, Options.Matte);
        result.QuantisedFrames += frame.Quantised ? 1 : 0;
        elapsed += time;
        const uint64_t end = (elapsed + 4) / 10;
        result.ShortFrames += end - shown < MinPlayedGifDelay ? 1 : 0;
        writer.Frame(frame, end - shown);
        shown = end;
    });
    result.Bytes = writer.Finish();
    return result;
}

} // namespace kelvandor
