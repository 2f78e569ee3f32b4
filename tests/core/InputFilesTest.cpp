// Inputs read whole are weighed first: each kind against its limit, at
// the limit and one byte past it, a PNG only up to its IEND whatever
// follows, a PNG cut short or no PNG at all read whole for the decoder to
// judge; things that are no regular file refused at the open.

#include "formats/InputFiles.h"
#include "formats/Png.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace kelvandor;
using namespace kelvandor::writers;
namespace fs = std::filesystem;

namespace {

// A small PNG: what every picture case starts from.
Bytes Png()
{
    // Six pixels of four bytes each, 24 in all, every byte 0x80. Cases call this afresh and
    // compare the results, so the encoder must give the same bytes each time.
    return EncodePng(TRgbaPicture{3, 2, 0, 0, Bytes(3 * 2 * 4, 0x80)});
}

// One file to make and what reading it must come to: the bytes Make returns when Refusal is empty,
// otherwise an Exception whose message holds Refusal.
struct ReadCase {
    const char* Desc;
    TInputFileKind Kind;
    // Makes the file at the path; returns the bytes the read must give
    // (ignored when Refusal is set).
    std::function<Bytes(const fs::path&)> Make;
    std::string Refusal; // a part of the message; empty: read
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.Desc;
}

class ReadInputFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadInputFileTest, WeighsBeforeItReads)
{
    const ReadCase& c = GetParam();
    kelvandor::testing::TempDir dir;
    const fs::path path = dir / "input";
    const Bytes want = c.Make(path);
    Bytes got;
    const std::optional<std::string> refused = kelvandor::testing::ThrownMessage<Exception>([&] { got = ReadInputFile(path, c.Kind); });
    if (c.Refusal.empty()) {
        EXPECT_EQ(refused, std::nullopt);
        EXPECT_EQ(got, want);
    } else {
        // An assert rather than an expect: the next line dereferences the message, which is there
        // only if something was thrown.
        ASSERT_TRUE(refused.has_value()) << "read " << got.size() << " bytes";
        EXPECT_NE(refused->find(c.Refusal), std::string::npos) << *refused;
    }
}

// A file of Size bytes, sparse past the bytes given.
std::function<Bytes(const fs::path&)> Sized(Bytes Start, uintmax_t Size)
{
    return [Start, Size](const fs::path& path) {
        WriteFile(path, Start);
        // Growing a file this way adds zeros without writing them, so on a file system with holes
        // an 8 GiB case takes next to no disk.
        fs::resize_file(path, Size);
        Bytes whole = Start;
        // The expected bytes stop at 64 MiB to keep memory small. The 1 MiB palette is under that
        // and is compared in full; the larger files are all refusals, whose returned bytes are not
        // looked at.
        whole.resize(static_cast<size_t>(std::min<uintmax_t>(Size, uintmax_t{64} << 20)), 0);
        return whole;
    };
}

// The PNG with a chunk header claiming Length bytes put in before IEND.
Bytes WithChunkBeforeEnd(uint32_t Length)
{
    Bytes png = Png();
    // PNG lengths are big-endian: 0x7FFFFFF0 becomes 7F FF FF F0. No data or checksum follows, so
    // the claimed length reaches over IEND and on.
    const Bytes header{static_cast<uint8_t>(Length >> 24), static_cast<uint8_t>(Length >> 16), static_cast<uint8_t>(Length >> 8),
                       static_cast<uint8_t>(Length), 't', 'E', 'X', 't'};
    // IEND takes the last 12 bytes: four of length, four of type, no data and four of checksum.
    png.insert(png.end() - 12, header.begin(), header.end());
    return png;
}

constexpr uintmax_t MiB = uintmax_t{1} << 20;
constexpr uintmax_t GiB = uintmax_t{1} << 30;

const ReadCase ReadCases[] = {
    {"a palette at its limit", TInputFileKind::Palette, Sized(Ascii("GIMP Palette\n"), MiB), ""},
    {"a palette a byte past it", TInputFileKind::Palette, Sized(Ascii("GIMP Palette\n"), MiB + 1),
     "1048577 bytes, more than a palette file may hold (1048576)"},
    {"a sparse 8 GiB sidecar", TInputFileKind::Sidecar, Sized(Ascii("{}"), 8 * GiB),
     "8589934592 bytes, more than a sprite's sidecar may hold (67108864)"},
    {"a sparse 2 GiB sheet's data", TInputFileKind::SheetData, Sized(Ascii("{}"), 2 * GiB),
     "2147483648 bytes, more than a sheet's data may hold (67108864)"},
    {"a sparse 2 GiB snapshot", TInputFileKind::Snapshot, Sized(Ascii("{}"), 2 * GiB),
     "2147483648 bytes, more than a snapshot may hold (1073741824)"},
    {"a sparse 5 GiB mod package", TInputFileKind::ModPackage, Sized(Ascii("PK"), 5 * GiB),
     "5368709120 bytes, more than a mod package may hold (4294967296)"},
    {"a PNG with 8 GiB of zeros after IEND", TInputFileKind::Picture,
     [](const fs::path& path) {
         // Only the PNG itself may come back: the file is far over the picture limit, yet what
         // counts is the size up to IEND.
         WriteFile(path, Png());
         fs::resize_file(path, 8 * GiB);
         return Png();
     },
     ""},
    {"a PNG with bytes after IEND", TInputFileKind::Picture,
     [](const fs::path& path) {
         Bytes bytes = Png();
         bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
         WriteFile(path, bytes);
         return Png();
     },
     ""},
    {"a PNG cut before IEND, read whole", TInputFileKind::Picture,
     [](const fs::path& path) {
         const Bytes png = Png();
         // Six bytes off leaves the length of IEND and two letters of its type, so there is no
         // complete end chunk to find.
         const Bytes cut(png.begin(), png.end() - 6);
         WriteFile(path, cut);
         return cut;
     },
     ""},
    {"a chunk running past a small file's end, read whole", TInputFileKind::Picture,
     [](const fs::path& path) {
         // The claimed chunk ends far beyond this small file, so the size weighed is the file's
         // own. In the 8 GiB case below the same claim fits inside the file and exceeds the 1 GiB
         // limit.
         const Bytes bytes = WithChunkBeforeEnd(0x7FFFFFF0u);
         WriteFile(path, bytes);
         return bytes;
     },
     ""},
    {"a chunk claiming 2 GiB of an 8 GiB file", TInputFileKind::Picture, Sized(WithChunkBeforeEnd(0x7FFFFFF0u), 8 * GiB),
     " bytes up to its end, more than a picture may hold (1073741824)"},
    {"no PNG, sparse past the limit", TInputFileKind::Picture, Sized(Ascii("GIF89a"), 2 * GiB),
     "2147483648 bytes up to its end, more than a picture may hold (1073741824)"},
    {"no PNG, small: read whole", TInputFileKind::Picture,
     [](const fs::path& path) {
         WriteFile(path, Ascii("GIF89a"));
         return Ascii("GIF89a");
     },
     ""},
    {"an empty picture", TInputFileKind::Picture,
     [](const fs::path& path) {
         WriteFile(path, {});
         return Bytes{};
     },
     ""},
    {"a FIFO", TInputFileKind::Palette,
     [](const fs::path& path) {
         // Expect and not assert, because a fatal assertion needs a function returning void.
         // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang
         // here.
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return Bytes{};
     },
     "通常のファイルではありません"},
    {"a folder", TInputFileKind::Sidecar,
     [](const fs::path& path) {
         fs::create_directory(path);
         return Bytes{};
     },
     "Is a directory"},
    {"a link to /dev/zero", TInputFileKind::Picture,
     [](const fs::path& path) {
         // The link leads to a character device that never ends and has no size to weigh, hence
         // the same refusal as the FIFO.
         fs::create_symlink("/dev/zero", path);
         return Bytes{};
     },
     "通常のファイルではありません"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadInputFileTest, ::testing::ValuesIn(ReadCases));

TEST(ExportFileKind, TellsEachFileOfAnExportByItsName)
{
    EXPECT_EQ(ExportFileKind("sprite.json"), TInputFileKind::Sidecar);
    EXPECT_EQ(ExportFileKind("sheet.json"), TInputFileKind::SheetData);
    EXPECT_EQ(ExportFileKind("palette.gpl"), TInputFileKind::Palette);
    EXPECT_EQ(ExportFileKind("palette.pal"), TInputFileKind::Palette);
    EXPECT_EQ(ExportFileKind("def2_img10.png"), TInputFileKind::Picture);
    EXPECT_EQ(ExportFileKind("sheet.png"), TInputFileKind::Picture);
    // A name of no known kind throws instead of falling back to one; the cast to void drops the
    // unused result.
    EXPECT_THROW((void)ExportFileKind("def0_anim0.webp"), EArgumentOutOfRange);
}

} // namespace
