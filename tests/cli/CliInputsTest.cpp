// Inputs that are not what they seem, through the program: files far
// larger than their kind may be (sparse, so the test costs nothing), a
// PNG with gigabytes after its end, palettes that are FIFOs, folders or
// links to a device, byte order marks, keys and tags given twice; folders
// of an export of every sprite that no member or two members would take;
// an export over a folder where one name is a link; and a contact sheet
// of more sprites than one picture holds. Each case: the message, the exit
// status, and the files left as they were.

#include "archive/Strings.h"
#include "formats/Png.h"

#include "CliTest.h"
#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace kelvandor::writers;
using kelvandor::testing::Cli;
using kelvandor::testing::RunProcess;
namespace fs = std::filesystem;

namespace {

const std::string Demo = KELVANDOR_DEMO;
constexpr uintmax_t EightGiB = uintmax_t{8} << 30;

// A palette sprite: a run-length image, a raw one and an animation of both,
// so that its export holds both palette files and, as a sheet, frame tags.
Bytes PaletteSprite()
{
    ImageBlockBuilder block(true);
    SpritePicture runs(6, 4), plain(3, 2);
    for (size_t at = 0; at < runs.Alpha.size(); ++at) {
        runs.Alpha[at] = static_cast<uint8_t>(at % 4 == 0 ? 0 : 31);
        runs.Colour[at] = static_cast<uint16_t>(at % 5 + 1);
    }
    for (size_t at = 0; at < plain.Alpha.size(); ++at) {
        plain.Alpha[at] = 31;
        plain.Colour[at] = static_cast<uint16_t>(10 + at);
    }
    YpfFile f;
    f.PaletteFlags = 1;
    for (size_t k = 0; k < f.Palette.size(); ++k)
        f.Palette[k] = static_cast<uint16_t>(k * 0x0841);
    f.Definitions = {{.ImageDefs = {block.RunLength(-3, -3, runs), block.Raw(0, 0, plain)},
                      .Animations = {{.Frames = {{0, 80}, {1, 90}}}}}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

std::string Text(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

void WriteText(const fs::path& path, const std::string& text)
{
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// A file replaced by something else at its name.
void Replace(const fs::path& path, const std::function<void()>& make)
{
    fs::remove(path);
    make();
}

class CliInputs : public kelvandor::testing::CliTest {
protected:
    // The export of source into a fresh folder, with extra arguments.
    fs::path Export(const std::string& source, const std::vector<std::string>& extra = {})
    {
        const fs::path out = Dir / ("export" + std::to_string(++FExports));
        std::vector<std::string> argv{Cli, "export", source, "-o", out.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return out;
    }

private:
    int FExports = 0;
};

// --- one sprite's export ---------------------------------------------------------

struct ImportCase {
    const char* Desc;
    bool Sheet;                                 // exported as a sheet
    std::function<void(const fs::path&)> Change; // done to the export folder
    int ExitCode;
    std::string Message; // a part of stderr; the sprite is written exactly when empty
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.Desc;
}

class CliImportInputs : public CliInputs, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(CliImportInputs, AreWeighedBeforeTheyAreRead)
{
    const ImportCase& c = GetParam();
    const std::string original = Write(PaletteSprite(), "s.ypf");
    const fs::path folder = c.Sheet ? Export(original, {"--sheet"}) : Export(original);
    c.Change(folder);
    const fs::path out = Dir / "new.ypf";
    const auto r = RunProcess({Cli, "import", folder.string(), "--onto", original, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
    if (c.Message.empty()) {
        // Nothing was edited: the sprite comes back byte for byte.
        EXPECT_EQ(ReadFile(out), PaletteSprite());
    } else {
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(ReadFile(original), PaletteSprite());
}

// Inserts a chunk header claiming Length bytes right after the PNG's IHDR.
void ClaimHugeChunk(const fs::path& png, uint32_t length)
{
    Bytes bytes = ReadFile(png);
    const Bytes header{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length), 't', 'E', 'X', 't'};
    bytes.insert(bytes.begin() + 33, header.begin(), header.end()); // signature 8, IHDR 25
    WriteFile(png, bytes);
}

const ImportCase ImportCases[] = {
    {"an 8 GiB sparse sprite.json", false, [](const fs::path& f) { fs::resize_file(f / "sprite.json", EightGiB); }, 1,
     "8589934592 bytes, more than a sprite's sidecar may hold (67108864)"},
    {"a 1 GiB tail on sheet.json", true, [](const fs::path& f) { fs::resize_file(f / "sheet.json", uintmax_t{1} << 30); }, 1,
     "1073741824 bytes, more than a sheet's data may hold (67108864)"},
    {"an 8 GiB sparse palette.gpl", false, [](const fs::path& f) { fs::resize_file(f / "palette.gpl", EightGiB); }, 1,
     "palette.gpl: 8589934592 bytes, more than a palette file may hold (1048576)"},
    {"an 8 GiB sparse palette.pal", false, [](const fs::path& f) { fs::resize_file(f / "palette.pal", EightGiB); }, 1,
     "palette.pal: 8589934592 bytes, more than a palette file may hold (1048576)"},
    {"8 GiB of zeros after a picture's IEND", false, [](const fs::path& f) { fs::resize_file(f / "def0_img0.png", EightGiB); }, 0,
     ""},
    {"8 GiB of zeros after the sheet's IEND", true, [](const fs::path& f) { fs::resize_file(f / "sheet.png", EightGiB); }, 0, ""},
    {"a chunk claiming 2 GiB in an 8 GiB picture", false,
     [](const fs::path& f) {
         ClaimHugeChunk(f / "def0_img1.png", 0x7FFFFFF0u);
         fs::resize_file(f / "def0_img1.png", EightGiB);
     },
     1, "def0_img1.png: 2147483677 bytes up to its end, more than a picture may hold (1073741824)"},
    {"palette.gpl a FIFO", false,
     [](const fs::path& f) { Replace(f / "palette.gpl", [&] { ASSERT_EQ(::mkfifo((f / "palette.gpl").c_str(), 0600), 0); }); }, 1,
     "palette.gpl: "},
    {"palette.pal a folder", false, [](const fs::path& f) { Replace(f / "palette.pal", [&] { fs::create_directory(f / "palette.pal"); }); },
     1, "palette.pal: "},
    {"palette.gpl a link to /dev/zero", false,
     [](const fs::path& f) { Replace(f / "palette.gpl", [&] { fs::create_symlink("/dev/zero", f / "palette.gpl"); }); }, 1,
     "not a regular file"},
    {"palette.gpl a link to nothing", false,
     [](const fs::path& f) { Replace(f / "palette.gpl", [&] { fs::create_symlink(f / "gone.gpl", f / "palette.gpl"); }); }, 1,
     "palette.gpl: "},
    {"palette.gpl and palette.pal with a byte order mark", false,
     [](const fs::path& f) {
         for (const char* name : {"palette.gpl", "palette.pal"})
             WriteText(f / name, "\xEF\xBB\xBF" + Text(ReadFile(f / name)));
     },
     0, ""},
    {"sprite.json and sheet.json with a byte order mark", true,
     [](const fs::path& f) {
         for (const char* name : {"sprite.json", "sheet.json"})
             WriteText(f / name, "\xEF\xBB\xBF" + Text(ReadFile(f / name)));
     },
     0, ""},
    {"a key twice in sprite.json", false,
     [](const fs::path& f) {
         const std::string text = Text(ReadFile(f / "sprite.json"));
         WriteText(f / "sprite.json", "{\"Definitions\": [], " + text.substr(text.find('{') + 1));
     },
     1, "sprite.json: the key \"Definitions\" appears twice in one object"},
    {"a frame tag twice, pointing at another frame", true,
     [](const fs::path& f) {
         auto data = nlohmann::json::parse(Text(ReadFile(f / "sheet.json")));
         auto& tags = data["meta"]["frameTags"];
         nlohmann::json copy = tags[0];
         ASSERT_EQ(copy["name"], "def0_img0");
         copy["from"] = copy["to"] = 1;
         tags.push_back(copy);
         WriteText(f / "sheet.json", data.dump(1));
     },
     1, "sheet.json: the frame tag \"def0_img0\" appears twice"},
    {"an image's frame tag spanning frames 0 to 3", true,
     [](const fs::path& f) {
         auto data = nlohmann::json::parse(Text(ReadFile(f / "sheet.json")));
         auto& tag = data["meta"]["frameTags"][0];
         ASSERT_EQ(tag["name"], "def0_img0");
         tag["from"] = 0;
         tag["to"] = 3;
         WriteText(f / "sheet.json", data.dump(1));
     },
     1, "sheet.json: the frame tag def0_img0 spans frames 0 to 3; an image's tag names one frame"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliImportInputs, ::testing::ValuesIn(ImportCases));

// --- every sprite's export ------------------------------------------------------

struct FolderCase {
    const char* Desc;
    // Done to the export of the demo archive, whose 동전.ypf picture has
    // just been edited.
    std::function<void(const fs::path&)> Change;
    std::string Line; // the refusal's line
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.Desc;
}

class CliImportAllFolders : public CliInputs, public ::testing::WithParamInterface<FolderCase> {};

fs::path U8(const char16_t* name)
{
    return fs::path(kelvandor::ToUtf8(name));
}

TEST_P(CliImportAllFolders, ThatNoMemberOrTwoMembersTakeAreRefusedAndNothingWritten)
{
    const FolderCase& c = GetParam();
    const fs::path folder = Dir / "all";
    ASSERT_EQ(RunProcess({Cli, "export", Demo, "--all-sprites", "-o", folder.string()}).ExitCode, 0);
    // The edit that would be lost.
    const fs::path png = folder / U8(u"동전.ypf") / "def0_img0.png";
    WriteFile(png, EncodePng(kelvandor::TRgbaPicture{1, 1, 0, 0, {0xF8, 0, 0, 0xFF}}));
    c.Change(folder);
    const std::vector<std::string> before = kelvandor::testing::FilesUnder(folder);
    const std::string archive = (Dir / "new.dat").string();
    const auto r = RunProcess({Cli, "import", folder.string(), "--onto", Demo, "--all-sprites", "-o", archive});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(c.Line + "\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("nothing written: 1 refusal\n"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(kelvandor::testing::FilesUnder(folder), before);
}

const FolderCase FolderCases[] = {
    {"a sprite's folder renamed",
     [](const fs::path& f) { fs::rename(f / U8(u"동전.ypf"), f / U8(u"동전2.ypf")); },
     kelvandor::ToUtf8(u"folder \"동전2.ypf\" is no member's export folder: its edits would be lost; did you mean \"동전.ypf\"?")},
    {"a sprite's folder with its extension in capitals",
     [](const fs::path& f) { fs::rename(f / U8(u"동전.ypf"), f / U8(u"동전.YPF")); },
     kelvandor::ToUtf8(u"folder \"동전.YPF\" is no member's export folder: its edits would be lost; did you mean \"동전.ypf\"?")},
    {"a folder beside effect/ that differs in case",
     [](const fs::path& f) {
         fs::create_directories(f / "Effect");
         fs::copy(f / "effect" / U8(u"불꽃.ypf"), f / "Effect" / U8(u"불꽃.ypf"));
     },
     kelvandor::ToUtf8(
         u"folder \"Effect/불꽃.ypf\" is no member's export folder: its edits would be lost; did you mean \"effect\\불꽃.ypf\"?")},
    {"a folder named with a backslash",
     [](const fs::path& f) { fs::copy(f / "effect" / U8(u"불꽃.ypf"), f / U8(u"effect\\불꽃.ypf")); },
     kelvandor::ToUtf8(
         u"folder \"effect\\불꽃.ypf\" is no member's export folder: its edits would be lost; did you mean \"effect\\불꽃.ypf\"?")},
    {"a folder holding a sidecar under a name of the user's",
     [](const fs::path& f) { fs::copy(f / U8(u"동전.ypf"), f / "coin-edit"); },
     "folder \"coin-edit\" is no member's export folder: its edits would be lost"},
    {"two members' folders one folder on disk",
     [](const fs::path& f) {
         fs::remove_all(f / "effect" / U8(u"불꽃.ypf"));
         fs::create_directory_symlink(fs::path("..") / U8(u"동전.ypf"), f / "effect" / U8(u"불꽃.ypf"));
     },
     kelvandor::ToUtf8(u"folder \"동전.ypf\" is the export folder of \"동전.ypf\" and \"effect\\불꽃.ypf\" at once: which "
                       u"member its edits are for is unknown")},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliImportAllFolders, ::testing::ValuesIn(FolderCases));

// Folders of the user's own that hold no sidecar are left alone.
TEST_F(CliInputs, FoldersOfTheUsersOwnAreLeftAlone)
{
    const fs::path folder = Dir / "all";
    ASSERT_EQ(RunProcess({Cli, "export", Demo, "--all-sprites", "-o", folder.string()}).ExitCode, 0);
    fs::create_directories(folder / "notes" / "old");
    WriteText(folder / "notes" / "todo.txt", "redden the coin");
    const std::string archive = (Dir / "new.dat").string();
    const auto r = RunProcess({Cli, "import", folder.string(), "--onto", Demo, "--all-sprites", "-o", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(archive), ReadFile(Demo));
}

// --- writing exports ------------------------------------------------------------

// A link at one name of the export stops the export before any file is
// replaced: the edit in another file stays.
TEST_F(CliInputs, ExportOverwriteChecksEveryNameBeforeWritingAny)
{
    const std::string original = Write(PaletteSprite(), "s.ypf");
    const fs::path folder = Export(original);
    const fs::path outside = Dir / "outside.png";
    WriteText(outside, "not to be written");
    fs::remove(folder / "def0_img0.png");
    fs::create_symlink(outside, folder / "def0_img0.png");
    const Bytes edited = EncodePng(kelvandor::TRgbaPicture{1, 1, 0, 0, {1, 2, 3, 255}});
    WriteFile(folder / "def0_img1.png", edited);
    const auto r = RunProcess({Cli, "export", original, "-o", folder.string(), "--overwrite"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("def0_img0.png"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("symbolic links are not followed"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(folder / "def0_img1.png"), edited);
    EXPECT_EQ(Text(ReadFile(outside)), "not to be written");
    EXPECT_TRUE(fs::is_symlink(folder / "def0_img0.png"));
}

// A contact sheet that cannot be written does not keep the export from
// being written.
TEST_F(CliInputs, TheExportRunsWhenTheContactSheetFails)
{
    const fs::path folder = Dir / "all";
    const auto r = RunProcess({Cli, "export", Demo, "--all-sprites", "--contact-sheet", (Dir / "missing" / "sheet.png").string(),
                               "-o", folder.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("sheet.png"), std::string::npos) << r.Err;
    EXPECT_TRUE(fs::exists(folder / U8(u"동전.ypf") / "sprite.json"));
    EXPECT_FALSE(fs::exists(Dir / "missing"));
}

// PNG's width and height, from its header.
std::pair<int64_t, int64_t> PngSize(const Bytes& png)
{
    const auto big = [&](size_t at) {
        return (int64_t{png[at]} << 24) | (int64_t{png[at + 1]} << 16) | (int64_t{png[at + 2]} << 8) | int64_t{png[at + 3]};
    };
    return {big(16), big(20)};
}

// 20,000 sprites are more than one sheet holds (8192 x 8192 pixels): the
// cells go on, in order, on numbered sheets, and one JSON says which.
TEST_F(CliInputs, AContactSheetOfTwentyThousandSpritesIsSplitIntoNumberedSheets)
{
    constexpr int32_t Sprites = 20'000;
    std::vector<DatMember> members;
    for (int32_t m = 0; m < Sprites; ++m) {
        ImageBlockBuilder block(false);
        SpritePicture p(8, 8);
        for (size_t at = 0; at < p.Alpha.size(); ++at) {
            p.Alpha[at] = 31;
            p.Colour[at] = static_cast<uint16_t>(m);
        }
        YpfFile f;
        f.Definitions = {{.ImageDefs = {block.RunLength(0, 0, p)}}};
        f.ImageBlock = block.Take();
        char name[32];
        std::snprintf(name, sizeof name, "s%05d.ypf", m);
        members.push_back({Ascii(name), YpfBytes(f)});
    }
    const std::string archive = Archive(DatFromMembers(members));
    const fs::path sheet = Dir / "sheet.png";
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "--contact-sheet", sheet.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_FALSE(fs::exists(sheet));
    const auto json = nlohmann::json::parse(Text(ReadFile(Dir / "sheet.json")));
    ASSERT_EQ(json["sheets"].size(), 2u) << json["sheets"];
    EXPECT_FALSE(fs::exists(Dir / "sheet-3.png"));
    for (size_t k = 0; k < 2; ++k) {
        const auto& s = json["sheets"][k];
        EXPECT_EQ(s["image"], "sheet-" + std::to_string(k + 1) + ".png");
        const auto [w, h] = PngSize(ReadFile(Dir / s["image"].get<std::string>()));
        EXPECT_EQ(w, s["size"]["w"]);
        EXPECT_EQ(h, s["size"]["h"]);
        EXPECT_LE(w * h, int64_t{1} << 26);
    }
    const auto& cells = json["cells"];
    ASSERT_EQ(cells.size(), static_cast<size_t>(Sprites));
    // In archive order, the second sheet starting again at its top left.
    size_t second = 0;
    while (second < cells.size() && cells[second]["sheet"] == 0)
        ++second;
    ASSERT_GT(second, 0u);
    ASSERT_LT(second, cells.size());
    EXPECT_EQ(cells[second]["cell"]["x"], 0);
    EXPECT_EQ(cells[second]["cell"]["y"], 0);
    EXPECT_TRUE(std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(second), cells.end(),
                            [](const nlohmann::json& c) { return c["sheet"] == 1; }));
    // The last sprite's picture is where its cell says, on the second sheet.
    const auto& last = cells.back();
    EXPECT_EQ(last["member"], "s19999.ypf");
    const auto png = kelvandor::testing::ReadPngRgba(ReadFile(Dir / "sheet-2.png"));
    ASSERT_TRUE(png.Ok);
    const size_t at = (last["picture"]["y"].get<size_t>() * png.Width + last["picture"]["x"].get<size_t>()) * 4;
    const uint16_t colour = 19999;
    EXPECT_EQ(png.Pixels[at + 2] >> 3, colour & 0x1F);
    EXPECT_EQ(png.Pixels[at] >> 3, colour >> 11);
}

} // namespace
