// Writes the demo archive: sprites a user recognises (slimes, a spinning
// coin, a flame, a stone portrait, a grass tile) in palette and direct
// colour, raw and run-length, with soft alpha edges, timed animations and a
// shadow without pixel data; a portal table; Hangul member names, one in a
// subfolder. All geometry is integer arithmetic, so the bytes are the same
// on every machine:  make_demo examples/demo.dat
//
// Beside it, demo-v2.dat is the same archive after an update, for trying
// comparisons: one slime image redrawn and the bounce's frame times changed,
// the coin renamed into a folder, the flame gone, an ice flame added and one
// portal moved.

#include "SpriteWriter.h"
#include "Writers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>

using namespace kelvandor::writers;

namespace {

// Positions are in eighths of a pixel, relative to the base point. Each
// pixel is sampled 4 x 4 at (8x + 1, 3, 5, 7).
constexpr int Sub = 8;

int64_t Sq(int64_t v)
{
    return v * v;
}

// Inside the ellipse with centre (cx, cy) and radii (rx, ry), all in eighths.
bool InEllipse(int64_t x, int64_t y, int64_t cx, int64_t cy, int64_t rx, int64_t ry)
{
    return Sq((x - cx) * ry) + Sq((y - cy) * rx) <= Sq(rx * ry);
}

// How far inside an ellipse a point lies: 0 at the centre, 1024 on the edge.
int64_t EllipseRadius(int64_t x, int64_t y, int64_t cx, int64_t cy, int64_t rx, int64_t ry)
{
    return (Sq((x - cx) * ry) + Sq((y - cy) * rx)) * 1024 / Sq(rx * ry);
}

template <class Inside>
int Coverage(int px, int py, Inside inside)
{
    int n = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            n += inside(int64_t{px} * Sub + 1 + 2 * i, int64_t{py} * Sub + 1 + 2 * j) ? 1 : 0;
    return n;
}

int Lerp(int a, int b, int t, int range)
{
    return a + (b - a) * t / range;
}

uint16_t Mix565(int r0, int g0, int b0, int r1, int g1, int b1, int t, int range)
{
    t = std::clamp(t, 0, range);
    return Rgb565(static_cast<uint8_t>(Lerp(r0, r1, t, range)), static_cast<uint8_t>(Lerp(g0, g1, t, range)),
                  static_cast<uint8_t>(Lerp(b0, b1, t, range)));
}

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// --- The palette --------------------------------------------------------------

constexpr uint16_t Black = 0, White = 1, GreenRamp = 2, BlueRamp = 34, StoneRamp = 66, Ramp = 32;

std::array<uint16_t, 256> SlimePalette()
{
    std::array<uint16_t, 256> p{};
    p[Black] = Rgb565(2, 4, 3);
    p[White] = Rgb565(31, 63, 31);
    for (int i = 0; i < Ramp; ++i) {
        p[GreenRamp + i] = Mix565(2, 14, 3, 18, 62, 14, i, Ramp - 1);
        p[BlueRamp + i] = Mix565(2, 6, 12, 14, 44, 31, i, Ramp - 1);
        p[StoneRamp + i] = Mix565(6, 12, 7, 24, 48, 23, i, Ramp - 1);
    }
    // The rest: a grey ramp, so the table is complete when shown.
    for (int i = StoneRamp + Ramp; i < 256; ++i)
        p[static_cast<size_t>(i)] = Mix565(0, 0, 0, 31, 63, 31, i - (StoneRamp + Ramp), 255 - (StoneRamp + Ramp));
    return p;
}

// --- Slime (palette) ------------------------------------------------------------

struct Slime {
    int rx, ry; // pixels
    int lift;   // pixels above the ground
    uint16_t ramp;
};

// Palette index of the slime at a point (eighths), ignoring coverage.
uint16_t SlimeColour(const Slime& s, int64_t x, int64_t y)
{
    const int64_t rx = s.rx * Sub, ry = s.ry * Sub, low = ry / 3;
    const int64_t ey = -(s.lift * Sub) - low;
    // Eyes with a glint, a highlight, then the shaded body.
    for (int side : {-1, 1}) {
        const int64_t exc = side * rx * 35 / 100, eyc = ey - ry * 30 / 100;
        if (InEllipse(x, y, exc - rx * 4 / 100, eyc - ry * 8 / 100, rx / 18 + 3, ry / 18 + 3))
            return White;
        if (InEllipse(x, y, exc, eyc, rx * 12 / 100, ry * 22 / 100))
            return Black;
    }
    if (InEllipse(x, y, -rx * 42 / 100, ey - ry * 58 / 100, rx / 5, ry / 8))
        return White;
    const int64_t r = y <= ey ? EllipseRadius(x, y, 0, ey, rx, ry) : EllipseRadius(x, y, 0, ey, rx, low);
    int shade = 18 - static_cast<int>((x * 7) / rx) - static_cast<int>(((y - ey) * 12) / ry);
    if (r > 700)
        shade -= static_cast<int>((r - 700) / 40);
    return static_cast<uint16_t>(s.ramp + std::clamp(shade, 0, Ramp - 1));
}

bool InSlime(const Slime& s, int64_t x, int64_t y)
{
    const int64_t rx = s.rx * Sub, ry = s.ry * Sub, low = ry / 3;
    const int64_t ey = -(s.lift * Sub) - low;
    return y <= ey ? InEllipse(x, y, 0, ey, rx, ry) : InEllipse(x, y, 0, ey, rx, low);
}

// The shadow on the ground: smaller and fainter the higher the slime.
bool InShadow(const Slime& s, int64_t x, int64_t y)
{
    const int64_t rx = (s.rx * Sub) * (24 - std::min(s.lift, 12)) / 24;
    return InEllipse(x, y, 0, -Sub, rx, 3 * Sub + Sub / 2);
}

constexpr int SlimeW = 44, SlimeH = 40, SlimeOX = 22, SlimeOY = 36; // base point inside the picture

SpritePicture SlimeFrame(const Slime& s)
{
    SpritePicture p(SlimeW, SlimeH);
    for (int y = 0; y < SlimeH; ++y)
        for (int x = 0; x < SlimeW; ++x) {
            const int px = x - SlimeOX, py = y - SlimeOY;
            const int body = Coverage(px, py, [&](int64_t sx, int64_t sy) { return InSlime(s, sx, sy); });
            const int shadow = Coverage(px, py, [&](int64_t sx, int64_t sy) { return InShadow(s, sx, sy); });
            const int shadowAlpha = 11 - std::min(s.lift, 12) / 3;
            const size_t at = p.At(x, y);
            p.Alpha[at] = static_cast<uint8_t>((body * 31 + (16 - body) * shadow * shadowAlpha / 16 + 8) / 16);
            p.Colour[at] = body > 0 ? SlimeColour(s, int64_t{px} * Sub + 4, int64_t{py} * Sub + 4) : Black;
        }
    return p;
}

// The shadow alone: alpha only; drawn without pixel data it darkens.
SpritePicture ShadowFrame(const Slime& s)
{
    SpritePicture p(SlimeW, SlimeH);
    for (int y = 0; y < SlimeH; ++y)
        for (int x = 0; x < SlimeW; ++x) {
            const int shadow = Coverage(x - SlimeOX, y - SlimeOY, [&](int64_t sx, int64_t sy) { return InShadow(s, sx, sy); });
            p.Alpha[p.At(x, y)] = static_cast<uint8_t>((shadow * 12 + 8) / 16);
        }
    return p;
}

// A stone wall with the slime's face: opaque, so stored raw.
SpritePicture SlimePortrait(uint16_t ramp)
{
    constexpr int N = 32;
    SpritePicture p(N, N);
    const Slime face{11, 10, 0, ramp};
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const int row = y / 8, bx = (x + (row % 2) * 8) % 16, by = y % 8;
            const bool mortar = bx == 0 || by == 0;
            int shade = mortar ? 4 : 14 + static_cast<int>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1) % 6) -
                                     (by == 7 || bx == 15 ? 4 : 0) + (by == 1 || bx == 1 ? 3 : 0);
            uint16_t colour = static_cast<uint16_t>(StoneRamp + std::clamp(shade, 0, Ramp - 1));
            const int64_t sx = int64_t{x - 16} * Sub + 4, sy = int64_t{y - 29} * Sub + 4;
            if (InSlime(face, sx, sy))
                colour = SlimeColour(face, sx, sy);
            p.Colour[p.At(x, y)] = colour;
        }
    return p;
}

// --- Coin (direct colour) --------------------------------------------------------

constexpr int CoinN = 30, CoinO = 15;

SpritePicture CoinFrame(int width16)
{
    // width16: the coin's apparent width, in sixteenths of its full width.
    const int64_t ry = 13 * Sub, rx = std::max<int64_t>(ry * width16 / 16, Sub / 2);
    SpritePicture p(CoinN, CoinN);
    for (int y = 0; y < CoinN; ++y)
        for (int x = 0; x < CoinN; ++x) {
            const int px = x - CoinO, py = y - CoinO;
            const int c = Coverage(px, py, [&](int64_t sx, int64_t sy) { return InEllipse(sx, sy, 0, 0, rx, ry); });
            const int64_t cx = int64_t{px} * Sub + 4, cy = int64_t{py} * Sub + 4;
            const int64_t r = EllipseRadius(cx, cy, 0, 0, rx, ry);
            int light = 20 - static_cast<int>(cy * 10 / ry) - static_cast<int>(cx * 4 / std::max<int64_t>(rx, Sub));
            if (r > 640)
                light -= 9; // the rim
            if (r < 300 && cx * 3 > -rx && cx * 3 < rx && cy * 2 > -ry && cy * 2 < ry)
                light -= 6; // the embossed bar
            if (width16 <= 2)
                light = 8; // seen edge-on
            const size_t at = p.At(x, y);
            p.Alpha[at] = static_cast<uint8_t>((c * 31 + 8) / 16);
            p.Colour[at] = Mix565(14, 20, 1, 31, 60, 14, light, 31);
        }
    return p;
}

// A grass tile with a few flowers: opaque, stored raw.
SpritePicture GrassTile()
{
    constexpr int N = 32;
    SpritePicture p(N, N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const uint32_t h = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7);
            uint16_t c = Mix565(3, 22, 2, 10, 46, 5, static_cast<int>(h % 32), 31);
            if (h % 11 == 0)
                c = Rgb565(12, 54, 6); // a bright blade
            p.Colour[p.At(x, y)] = c;
        }
    const int flowers[][3] = {{6, 7, 0}, {22, 5, 1}, {14, 18, 0}, {26, 24, 1}, {5, 26, 1}};
    for (const auto& f : flowers)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const bool centre = dx == 0 && dy == 0;
                if (!centre && dx != 0 && dy != 0)
                    continue;
                p.Colour[p.At(f[0] + dx, f[1] + dy)] =
                    centre ? Rgb565(31, 56, 4) : (f[2] == 0 ? Rgb565(31, 12, 10) : Rgb565(31, 63, 31));
            }
    return p;
}

// --- Flame (direct colour, alpha everywhere) -------------------------------------

constexpr int FlameW = 28, FlameH = 36, FlameOX = 14, FlameOY = 34;

SpritePicture FlameFrame(int height, int width, int sway)
{
    SpritePicture p(FlameW, FlameH);
    const int64_t h = height * Sub, w = width * Sub;
    for (int y = 0; y < FlameH; ++y)
        for (int x = 0; x < FlameW; ++x) {
            const int64_t cy = int64_t{y - FlameOY} * Sub + 4;
            const int64_t up = -cy; // height above the base
            int64_t cx = int64_t{x - FlameOX} * Sub + 4;
            cx -= sway * Sub * std::max<int64_t>(up, 0) / h; // the tip leans
            // Half width: a round bottom of radius w, narrowing to the tip.
            int64_t half = 0;
            if (up >= 0 && up <= w)
                half = w * 7 / 8 + (w / 8) * up / w;
            else if (up > w && up < h)
                half = w * (h - up) / (h - w);
            else if (up < 0 && up > -w / 2)
                half = w * (w / 2 + up) / (w / 2);
            const int64_t ax = cx < 0 ? -cx : cx;
            const size_t at = p.At(x, y);
            if (half <= 0 || ax >= half + 2 * Sub) {
                p.Alpha[at] = 0;
                continue;
            }
            // Solid along the axis, fading over the outer part and a glow
            // two pixels beyond the edge.
            const int64_t inner = half * 2 / 5;
            const int64_t edge = half + 2 * Sub;
            const int alpha = ax <= inner ? 31 : static_cast<int>(31 * (edge - ax) / (edge - inner));
            const int heat = static_cast<int>(std::min<int64_t>(31, ax * 24 / std::max<int64_t>(half, 1) + up * 14 / h));
            p.Alpha[at] = static_cast<uint8_t>(std::clamp(alpha, 0, 31));
            p.Colour[at] = heat < 12 ? Mix565(31, 62, 24, 31, 46, 2, heat, 11) : Mix565(31, 46, 2, 26, 8, 0, heat - 12, 19);
        }
    return p;
}

// --- Files --------------------------------------------------------------------------

YpfDefinition SlimeDefinition(ImageBlockBuilder& block, uint16_t ramp, bool full, bool update = false)
{
    // The update squashes the slime a little less in its bounce.
    const Slime idle{14, 12, 0, ramp}, squash{update ? 16 : 17, update ? 10 : 9, 0, ramp}, stretch{12, 15, 2, ramp},
        jump{13, 13, 9, ramp};
    const auto sx = static_cast<int16_t>(-SlimeOX), sy = static_cast<int16_t>(-SlimeOY);
    YpfDefinition d;
    d.ImageDefs.push_back(block.RunLength(sx, sy, SlimeFrame(idle)));
    d.ImageDefs.push_back(block.RunLength(sx, sy, SlimeFrame(squash)));
    d.ImageDefs.push_back(block.RunLength(sx, sy, SlimeFrame(stretch)));
    d.ImageDefs.push_back(block.RunLength(sx, sy, SlimeFrame(jump)));
    d.BasePoints = {{.Index = 0, .X = SlimeOX, .Y = SlimeOY}};
    if (!full) {
        d.Animations = {{.Frames = {{.ImageDefIndex = 0, .Time = 400}, {.ImageDefIndex = 1, .Time = 250}}}};
        return d;
    }
    d.ImageDefs.push_back(block.RunLength(sx, sy, ShadowFrame(idle), false)); // 4: the shadow, no pixel data
    d.ImageDefs.push_back(block.Raw(-16, -32, SlimePortrait(ramp)));           // 5: the portrait
    d.Animations = {
        // 0: a bounce, each frame with its own time.
        {.Frames = {{.ImageDefIndex = 0, .Time = 220}, {.ImageDefIndex = 1, .Time = 90}, {.ImageDefIndex = 0, .Time = 70},
                    {.ImageDefIndex = 2, .Time = 80}, {.ImageDefIndex = 3, .Time = update ? 240u : 180u}, {.ImageDefIndex = 2, .Time = 80},
                    {.ImageDefIndex = 1, .Time = update ? 150u : 110u}}},
        // 1: no frames, so the viewer lists animations 0 and 2 only.
        {},
        // 2: the slime sinks away and leaves its shadow.
        {.Frames = {{.ImageDefIndex = 0, .Time = 600}, {.ImageDefIndex = 1, .Time = 150}, {.ImageDefIndex = 4, .Time = 500}}}};
    return d;
}

Bytes SlimeFile(bool update = false)
{
    ImageBlockBuilder block(true);
    YpfFile f;
    f.Width = SlimeW;
    f.Height = SlimeH;
    f.PaletteFlags = 1;
    f.Palette = SlimePalette();
    f.Definitions.push_back(SlimeDefinition(block, GreenRamp, true, update));
    f.Definitions.push_back(SlimeDefinition(block, BlueRamp, false));
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

Bytes CoinFile()
{
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Width = CoinN;
    f.Height = CoinN;
    YpfDefinition coin;
    const auto o = static_cast<int16_t>(-CoinO - 10); // the coin hovers above the base point
    for (int w : {16, 13, 8, 2, 8, 13})
        coin.ImageDefs.push_back(block.RunLength(static_cast<int16_t>(-CoinO), o, CoinFrame(w)));
    coin.Animations = {{.Frames = {{.ImageDefIndex = 0, .Time = 300}, {.ImageDefIndex = 1, .Time = 80}, {.ImageDefIndex = 2, .Time = 60},
                                   {.ImageDefIndex = 3, .Time = 50}, {.ImageDefIndex = 4, .Time = 60}, {.ImageDefIndex = 5, .Time = 80}}}};
    YpfDefinition tile;
    tile.ImageDefs.push_back(block.Raw(-16, -16, GrassTile()));
    f.Definitions = {coin, tile};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// ice: the update's blue flame, red and blue swapped.
Bytes FlameFile(bool ice = false)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Width = FlameW;
    f.Height = FlameH;
    YpfDefinition d;
    const auto sx = static_cast<int16_t>(-FlameOX), sy = static_cast<int16_t>(-FlameOY);
    const int shapes[][3] = {{22, 8, 0}, {26, 7, 2}, {21, 9, -1}, {24, 8, -2}};
    for (const auto& s : shapes) {
        SpritePicture p = FlameFrame(s[0], s[1], s[2]);
        if (ice)
            for (uint16_t& c : p.Colour)
                c = static_cast<uint16_t>((c & 0x07E0) | (c >> 11) | ((c & 0x1F) << 11));
        d.ImageDefs.push_back(block.RunLength(sx, sy, p));
    }
    d.Animations = {{.Frames = {{.ImageDefIndex = 0, .Time = 70}, {.ImageDefIndex = 1, .Time = 90},
                                {.ImageDefIndex = 2, .Time = 60}, {.ImageDefIndex = 3, .Time = 80}}}};
    f.Definitions = {d};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

Bytes Portals(bool update = false)
{
    // The update moves the third portal along its map.
    const uint16_t portals[][3] = {{1, 120, 45}, {1, 30, 200}, {2, static_cast<uint16_t>(update ? 72 : 64), 64}, {17, 300, 12}, {65535, 0, 65535}};
    ByteWriter w;
    w.U16(1).I32(static_cast<int32_t>(std::size(portals)));
    for (const auto& p : portals)
        w.U16(p[0]).U16(p[1]).U16(p[2]);
    return w.Take();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUT.dat   (writes OUT-v2.dat beside it)\n");
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        WriteFile(out, DatFromMembers({{Encode(u"슬라임.ypf"), SlimeFile()},
                                       {Encode(u"동전.ypf"), CoinFile()},
                                       {Encode(u"effect\\불꽃.ypf"), FlameFile()},
                                       {Ascii("Portals.tbl"), Portals()}}));
        std::filesystem::path v2 = out;
        v2.replace_filename(out.stem().string() + "-v2" + out.extension().string());
        WriteFile(v2, DatFromMembers({{Encode(u"슬라임.ypf"), SlimeFile(true)},
                                      {Encode(u"item\\동전.ypf"), CoinFile()},
                                      {Encode(u"effect\\얼음.ypf"), FlameFile(true)},
                                      {Ascii("Portals.tbl"), Portals(true)}}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
