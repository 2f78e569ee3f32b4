// kelvandor-cli's inputs and outputs under stress: pipes where files were
// expected, outputs that would land on an input, processes killed in the
// middle of a write, and writes the system refuses.

#include "CliTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kelvandor::writers;
using kelvandor::testing::ChildProcess;
using kelvandor::testing::Cli;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::ProcessResult;
using kelvandor::testing::RunProcess;
namespace fs = std::filesystem;

namespace {

// Far beyond what any of these commands needs; a hang ends here instead of
// never.
constexpr std::chrono::seconds Limit{60};

// A sprite of one 2×2 raw image.
Bytes SmallSprite()
{
    ImageBlockBuilder block(false);
    SpritePicture plain(2, 2);
    plain.Colour = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.Raw(0, 0, plain)}}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// Bytes that differ from member to member and along each member.
Bytes Filler(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Replaces the file at path with a FIFO that nothing ever writes.
void MakeFifo(const fs::path& path)
{
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

class CliWriter : public kelvandor::testing::CliTest {};

// --- Inputs that are not regular files --------------------------------------

struct FifoCase {
    const char* desc;
    // Sets the case up in the scratch folder: the command line and the FIFO.
    std::pair<std::vector<std::string>, fs::path> (*setUp)(const fs::path& dir);
};

std::pair<std::vector<std::string>, fs::path> ExportedFolderWithFifo(const fs::path& dir, const char* fifoName)
{
    const fs::path sprite = dir / "s.ypf";
    WriteFile(sprite, SmallSprite());
    const fs::path folder = dir / "export";
    const ProcessResult r = RunProcess({Cli, "export", sprite.string(), "-o", folder.string()}, Limit);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    MakeFifo(folder / fifoName);
    return {{Cli, "import", folder.string(), "--onto", sprite.string(), "-o", (dir / "new.ypf").string()},
            folder / fifoName};
}

const FifoCase FifoCases[] = {
    {"list of an archive that is a FIFO",
     [](const fs::path& dir) {
         MakeFifo(dir / "fifo.dat");
         return std::pair{std::vector<std::string>{Cli, "list", (dir / "fifo.dat").string()}, dir / "fifo.dat"};
     }},
    {"extract of an archive that is a FIFO",
     [](const fs::path& dir) {
         MakeFifo(dir / "fifo.dat");
         return std::pair{std::vector<std::string>{Cli, "extract", (dir / "fifo.dat").string(), "-o", (dir / "out").string()},
                          dir / "fifo.dat"};
     }},
    {"info of a sprite that is a FIFO",
     [](const fs::path& dir) {
         MakeFifo(dir / "fifo.ypf");
         return std::pair{std::vector<std::string>{Cli, "info", (dir / "fifo.ypf").string()}, dir / "fifo.ypf"};
     }},
    {"portals of a table that is a FIFO",
     [](const fs::path& dir) {
         MakeFifo(dir / "Portals.tbl");
         return std::pair{std::vector<std::string>{Cli, "portals", (dir / "Portals.tbl").string()}, dir / "Portals.tbl"};
     }},
    {"import whose sprite.json is a FIFO", [](const fs::path& dir) { return ExportedFolderWithFifo(dir, "sprite.json"); }},
    {"import whose picture is a FIFO", [](const fs::path& dir) { return ExportedFolderWithFifo(dir, "def0_img0.png"); }},
};

TEST_F(CliWriter, AnInputThatIsAFifoIsRefusedAtOnceWithAMessage)
{
    for (const FifoCase& c : FifoCases) {
        SCOPED_TRACE(c.desc);
        kelvandor::testing::TempDir dir;
        const auto [argv, fifo] = c.setUp(dir.Path());
        const ProcessResult r = RunProcess(argv, Limit);
        ASSERT_FALSE(r.TimedOut) << "waited on the FIFO";
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("cannot open file \"" + fifo.string() + "\": not a regular file"), std::string::npos)
            << r.Err;
        EXPECT_FALSE(fs::exists(dir / "new.ypf"));
    }
}

// --- Outputs that would land on an input ------------------------------------

TEST_F(CliWriter, ExtractNeverWritesOverItsArchiveWhateverNameLeadsThere)
{
    struct Case {
        const char* desc;
        const char* member; // the member that would land on the archive
        bool hardLink;      // reached through a second name of the archive
    };
    const Case cases[] = {
        {"a member named as the archive", "arc.dat", false},
        {"a member named as a hard link to the archive", "alias.dat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        kelvandor::testing::TempDir dir;
        const Bytes first = Filler(100, 1);
        const Bytes last = Filler(300, 3);
        const Bytes archive = DatFromMembers({{Ascii("a.bin"), first}, {Ascii(c.member), Filler(200, 2)}, {Ascii("z.bin"), last}});
        const fs::path path = dir / "arc.dat";
        WriteFile(path, archive);
        if (c.hardLink)
            fs::create_hard_link(path, dir / "alias.dat");

        const ProcessResult r = RunProcess({Cli, "extract", path.string(), "-o", dir.Path().string()}, Limit);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Err.find(std::string(c.member) + ": cannot create file \"" + (dir / c.member).string() +
                             "\": a file being read is never written over"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(ReadFile(path), archive);
        EXPECT_EQ(ReadFile(dir / "a.bin"), first);
        EXPECT_EQ(ReadFile(dir / "z.bin"), last);
        std::vector<std::string> expected{"a.bin", "arc.dat", "z.bin"};
        if (c.hardLink)
            expected.insert(expected.begin() + 1, "alias.dat");
        EXPECT_EQ(FilesUnder(dir.Path()), expected);
    }
}

TEST_F(CliWriter, RenderNeverWritesOverTheSpriteItDraws)
{
    const Bytes sprite = SmallSprite();
    const std::string path = Write(sprite, "x.png");
    const ProcessResult r = RunProcess({Cli, "render", path, "--def", "0", "--image", "0", "-o", path}, Limit);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "cannot create file \"" + path + "\": a file being read is never written over\n");
    EXPECT_EQ(ReadFile(path), sprite);
}

// --- Killed in the middle of a write ----------------------------------------

// True once the program holds a file open in folder: one of the writer's
// temporaries, with or without a name.
bool WritingInto(int pid, const fs::path& folder)
{
    std::error_code ec;
    const std::string prefix = folder.string() + "/";
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

struct KillCase {
    const char* desc;
    bool pack; // else extract
    int signal;
};

TEST_F(CliWriter, AProcessKilledInTheMiddleOfAWriteLeavesNothingHalfWritten)
{
    const KillCase cases[] = {
        {"pack, SIGKILL", true, SIGKILL},   {"pack, SIGTERM", true, SIGTERM},
        {"extract, SIGKILL", false, SIGKILL}, {"extract, SIGTERM", false, SIGTERM},
        {"extract, SIGINT", false, SIGINT},  {"extract, SIGHUP", false, SIGHUP},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.desc);
        bool caught = false;
        // A larger write each time the program finished before it was seen
        // writing.
        for (size_t scale = 1; scale <= 4 && !caught; scale *= 2) {
            kelvandor::testing::TempDir dir;
            const fs::path out = dir / "out";
            fs::create_directory(out);
            std::vector<DatMember> members;
            std::vector<std::string> argv;
            if (c.pack) {
                fs::create_directory(dir / "in");
                WriteFile(dir / "in" / "big.bin", Filler(scale * (48 << 20), 7));
                argv = {Cli, "pack", (dir / "in").string(), "-o", (out / "big.dat").string()};
            } else {
                for (size_t i = 0; i < scale * 200; ++i)
                    members.push_back({Ascii("m" + std::to_string(i) + ".bin"), Filler(128 << 10, static_cast<uint32_t>(i))});
                WriteFile(dir / "arc.dat", DatFromMembers(members));
                argv = {Cli, "extract", (dir / "arc.dat").string(), "-o", out.string()};
            }
            ChildProcess child(argv);
            const auto until = std::chrono::steady_clock::now() + Limit;
            while (std::chrono::steady_clock::now() < until && fs::exists("/proc/" + std::to_string(child.Pid()) + "/fd") &&
                   !(caught = WritingInto(child.Pid(), out)))
                std::this_thread::yield();
            if (caught)
                child.Signal(c.signal);
            const ProcessResult r = child.Wait(Limit);
            ASSERT_FALSE(r.TimedOut);
            if (!caught)
                continue;
            EXPECT_EQ(r.ExitCode, 128 + c.signal) << r.Err;
            // Whatever is there is complete: a member's whole bytes under its
            // own name, and nothing else.
            for (const std::string& name : FilesUnder(out)) {
                const auto member = std::find_if(members.begin(), members.end(),
                                                 [&](const DatMember& m) { return m.Name == Ascii(name); });
                ASSERT_NE(member, members.end()) << "left behind: " << name;
                EXPECT_EQ(ReadFile(out / name), member->Data) << name;
            }
        }
        EXPECT_TRUE(caught) << "the program always finished before it was seen writing";
    }
}

// --- Writes the system refuses -------------------------------------------------

TEST_F(CliWriter, AFailingWriteNamesTheFileAndTheReasonAndKeepsTheOldFile)
{
    const Bytes small = Filler(1000, 1);
    const std::string archive = Archive(DatFromMembers({{Ascii("small.bin"), small}, {Ascii("big.bin"), Filler(1 << 20, 2)}}));
    const fs::path out = Dir / "out";
    fs::create_directory(out);
    const Bytes old = Ascii("the file that was there");
    WriteFile(out / "big.bin", old);
    // A limit on the size of any file the program writes (in blocks of 512
    // or 1024 bytes, as the shell counts), and its signal ignored, so the
    // write fails as on a full disk.
    const ProcessResult r = RunProcess({"/bin/sh", "-c", "ulimit -f 64 && trap '' XFSZ && exec \"$0\" \"$@\"", Cli,
                                        "extract", archive, "-o", out.string()},
                                       Limit);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "big.bin: cannot write file \"" + (out / "big.bin").string() + "\": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadFile(out / "small.bin"), small);
    EXPECT_EQ(ReadFile(out / "big.bin"), old);
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"big.bin", "small.bin"}));
}

} // namespace
