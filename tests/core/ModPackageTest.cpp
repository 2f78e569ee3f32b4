// Mod packages: made from two archives, written as a zip and read back, and
// applied to an updated archive: clean where the update touched other
// members, merged where it touched other images of the same sprite (equal
// byte for byte to making both edits through import), a conflict where both
// changed the same image; hostile packages refused before anything is read.

#include "archive/DatWriter.h"
#include "archive/FileWriter.h"
#include "formats/Comparison.h"
#include "formats/Export.h"
#include "formats/Import.h"
#include "formats/ModPackage.h"
#include "formats/Sha256.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::LoadedSprite;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

// A sprite of four 10x8 images, each its own colour, with a soft edge, and
// one animation over them.
Bytes FourImages()
{
    ImageBlockBuilder block(false);
    YpfDefinition d;
    for (uint16_t k = 0; k < 4; ++k) {
        SpritePicture p(10, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                p.Alpha[p.At(x, y)] = x == 0 ? 0 : x == 9 ? 12 : 31;
                p.Colour[p.At(x, y)] = Rgb565(static_cast<uint8_t>(k * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * 3));
            }
        d.ImageDefs.push_back(block.RunLength(-5, -8, p));
    }
    d.Animations = {{.Frames = {{.ImageDefIndex = 0, .Time = 100}, {.ImageDefIndex = 1, .Time = 100}}}};
    YpfFile f;
    f.Definitions = {d};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

using Files = std::map<std::string, Bytes>;

Files ExportOf(const Bytes& sprite)
{
    Files files;
    (void)ExportSprite(
        LoadedSprite(sprite), [&files](const std::string& name, const Bytes& bytes) { files[name] = bytes; },
        [](const std::string&, const std::string&) {});
    return files;
}

// Image i of the sprite repainted through export, an edit and import, as a
// modder does it: the pixels in column Column turned white.
Bytes Repainted(const Bytes& sprite, int32_t i, int32_t Column)
{
    Files files = ExportOf(sprite);
    const std::string name = "def0_img" + std::to_string(i) + ".png";
    TRgbaPicture picture = DecodePng(files.at(name));
    for (int32_t y = 0; y < picture.Height; ++y) {
        uint8_t* px = picture.Pixels.data() + (static_cast<size_t>(y) * picture.Width + Column) * 4;
        px[0] = px[1] = px[2] = 255;
        px[3] = 255;
    }
    files[name] = EncodePng(picture);
    return ImportSprite(sprite, [&files](const std::string& n) { return files.at(n); }).Bytes;
}

// Archives in a scratch folder: the original, the modded and an update.
class ModFixture : public ::testing::Test {
protected:
    void Write(const char* name, const std::vector<DatMember>& members) { WriteFile(FDir / name, DatFromMembers(members)); }

    TModPackage Package()
    {
        TAsDat original, modded;
        original.LoadFromFile(FDir / "v1.dat");
        modded.LoadFromFile(FDir / "mod.dat");
        const TComparisonInput a = ArchiveInput(original), b = ArchiveInput(modded);
        const TComparison c = CompareInputs(a, b, {.Digest = MakeSha256});
        // Through the zip and back, as apply reads it.
        return ReadModPackage(ModPackageZip(MakeModPackage(c, a, b)), "mod.zip");
    }

    TModApplication Apply(TConflictChoice choice = TConflictChoice::Refuse)
    {
        FUpdate.LoadFromFile(FDir / "v2.dat");
        return ApplyModPackage(Package(), FUpdate, choice);
    }

    // The archive the application writes, member by member.
    std::map<std::string, Bytes> Written(const TModApplication& application)
    {
        // A file of its own each time: one read already is never written over.
        const std::filesystem::path path = FDir / ("out" + std::to_string(FWritten++) + ".dat");
        WriteDat(TFileSink(path), application.Plan.Members);
        TAsDat out;
        out.LoadFromFile(path);
        std::map<std::string, Bytes> members;
        for (int32_t i = 0; i < out.Count(); ++i) {
            TMemoryStream stream;
            out.Items(i).SaveToStream(stream);
            members[ToUtf8(out.NameView(i))] = stream.TakeBytes();
        }
        return members;
    }

    TempDir FDir;
    TAsDat FUpdate;
    int FWritten = 0;
};

} // namespace

TEST_F(ModFixture, AppliesCleanlyWhereTheUpdateTouchedOtherMembers)
{
    const Bytes sprite = FourImages();
    Write("v1.dat", {{Ascii("s.ypf"), sprite}, {Ascii("a.bin"), {1}}, {Ascii("gone.bin"), {2}}, {Ascii("keep.bin"), {3}}});
    Write("mod.dat", {{Ascii("s.ypf"), Repainted(sprite, 1, 4)}, {Ascii("a.bin"), {1}}, {Ascii("keep.bin"), {3}}, {Ascii("extra.bin"), {9}}});
    Write("v2.dat", {{Ascii("s.ypf"), sprite}, {Ascii("a.bin"), {1, 1}}, {Ascii("gone.bin"), {2}}, {Ascii("keep.bin"), {3}}, {Ascii("v2.bin"), {4}}});
    const TModApplication application = Apply();
    EXPECT_TRUE(application.Conflicts.empty());
    EXPECT_TRUE(application.Merged.empty());
    ASSERT_TRUE(application.Writable);
    const auto out = Written(application);
    EXPECT_EQ(out.at("s.ypf"), Repainted(sprite, 1, 4));
    EXPECT_EQ(out.at("a.bin"), (Bytes{1, 1}));
    EXPECT_EQ(out.count("gone.bin"), 0u);
    EXPECT_EQ(out.at("extra.bin"), Bytes{9});
    EXPECT_EQ(out.at("v2.bin"), Bytes{4});
}

TEST_F(ModFixture, OtherImagesOfTheSameSpriteMergeAsImportWouldMakeBothEdits)
{
    const Bytes sprite = FourImages();
    const Bytes modded = Repainted(sprite, 1, 3);
    const Bytes updated = Repainted(sprite, 2, 6);
    Write("v1.dat", {{Ascii("s.ypf"), sprite}});
    Write("mod.dat", {{Ascii("s.ypf"), modded}});
    Write("v2.dat", {{Ascii("s.ypf"), updated}});
    const TModApplication application = Apply();
    EXPECT_TRUE(application.Conflicts.empty());
    ASSERT_EQ(application.Merged.size(), 1u);
    EXPECT_EQ(application.Merged[0], "\"s.ypf\": merged the mod's images 0/1 onto the updated sprite");
    ASSERT_TRUE(application.Writable);
    // By hand: the modder's edit made again, through import, on the update.
    EXPECT_EQ(Written(application).at("s.ypf"), Repainted(updated, 1, 3));
}

TEST_F(ModFixture, TheSameImageChangedByBothIsAConflict)
{
    const Bytes sprite = FourImages();
    Write("v1.dat", {{Ascii("s.ypf"), sprite}, {Ascii("a.bin"), {1}}});
    Write("mod.dat", {{Ascii("s.ypf"), Repainted(sprite, 2, 3)}, {Ascii("a.bin"), {5}}});
    Write("v2.dat", {{Ascii("s.ypf"), Repainted(sprite, 2, 6)}, {Ascii("a.bin"), {1}}});
    const TModApplication refused = Apply();
    ASSERT_EQ(refused.Conflicts.size(), 1u);
    EXPECT_EQ(refused.Conflicts[0], "\"s.ypf\": the mod and the update both changed it: images 0/2 (definition/image)");
    EXPECT_FALSE(refused.Writable);
    EXPECT_TRUE(refused.Plan.Members.empty());

    const TModApplication skipped = Apply(TConflictChoice::SkipThem);
    ASSERT_TRUE(skipped.Writable);
    auto out = Written(skipped);
    EXPECT_EQ(out.at("s.ypf"), Repainted(sprite, 2, 6));
    EXPECT_EQ(out.at("a.bin"), Bytes{5});

    const TModApplication wins = Apply(TConflictChoice::ModWins);
    ASSERT_TRUE(wins.Writable);
    EXPECT_EQ(Written(wins).at("s.ypf"), Repainted(sprite, 2, 3));
}

namespace {

// A zip holding the given entries, as any zip tool writes them.
Bytes ZipOf(const std::vector<std::pair<std::string, std::string>>& Entries, zip_int32_t Method = ZIP_CM_DEFLATE)
{
    TempDir dir;
    const auto path = (dir / "p.zip").string();
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : Entries) {
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), Method, 9);
    }
    zip_close(zip);
    return ReadFile(path);
}

} // namespace

TEST(ModPackage, HostilePackagesAreRefusedBeforeAnythingIsRead)
{
    const std::string json = R"({"format": "kelvandor-mod", "version": 1, "members": []})";
    struct Case {
        const char* Desc;
        Bytes Zip;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"a .. step", ZipOf({{"mod.json", json}, {"../evil.bin", "x"}}),
         "m.zip: the entry \"../evil.bin\" leads outside the package (absolute, a drive or a \"..\" step); nothing was written"},
        {"an absolute name", ZipOf({{"mod.json", json}, {"/etc/evil", "x"}}),
         "m.zip: the entry \"/etc/evil\" leads outside the package (absolute, a drive or a \"..\" step); nothing was written"},
        {"a drive", ZipOf({{"mod.json", json}, {"C:evil", "x"}}),
         "m.zip: the entry \"C:evil\" leads outside the package (absolute, a drive or a \"..\" step); nothing was written"},
        {"a zip bomb", ZipOf({{"mod.json", json}, {"members/0.bin", std::string(16 << 20, '\0')}}), ""},
        {"no mod.json", ZipOf({{"other.json", json}}), "m.zip is not a mod package: it holds no mod.json"},
        {"a later version", ZipOf({{"mod.json", R"({"format": "kelvandor-mod", "version": 7, "members": []})"}}),
         "m.zip is a mod package of a later format version than 1, which this program reads"},
        {"no zip", Bytes{1, 2, 3}, ""},
    };
    for (const Case& c : cases) {
        const auto message = ThrownMessage([&] { (void)ReadModPackage(c.Zip, "m.zip"); });
        ASSERT_TRUE(message.has_value()) << c.Desc;
        if (!c.Message.empty())
            EXPECT_EQ(*message, c.Message) << c.Desc;
        else
            EXPECT_TRUE(message->starts_with("m.zip:")) << c.Desc << ": " << *message;
    }
    const auto bomb = ThrownMessage([&] { (void)ReadModPackage(cases[3].Zip, "m.zip"); });
    EXPECT_NE(bomb->find("a zip bomb"), std::string::npos) << *bomb;
}
