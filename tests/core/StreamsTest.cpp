/*
 * Holds the file, buffered file and memory streams to one behaviour for reading, writing, seeking
 * and copying. The tests write a known byte pattern to a temporary folder, move through it with a
 * stream and compare what arrives with the pattern. Failures are told apart by type: EReadFailure
 * carries the system's code and reason, while EReadError stands for data that ends early or a
 * position before the start. Many messages are matched whole, so a change of wording shows up
 * here.
 */
#include "archive/Errors.h"
#include "archive/Streams.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <numeric>
#include <unistd.h>

using namespace kelvandor;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

// Neighbouring bytes differ by 7, and i / 256 shifts each block of 256 by one more, so reading
// from a wrong place gives wrong bytes: index 1 holds 7, index 257 holds 1800 mod 256 = 8. The
// pattern repeats after 65536 bytes.
std::vector<uint8_t> Sequence(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
}

TEST(TFileStream, MissingFileGivesTheOpenErrorWithPathAndReason)
{
    TempDir dir;
    const auto path = dir / "missing.dat";
    EXPECT_EQ(ThrownMessage<EFOpenError>([&] { TFileStream s(path, TFileStream::Mode::OpenReadDenyWrite); }),
              "ファイル " + path.string() + " は開けません。 No such file or directory ");
}

TEST(TFileStream, CreateInAMissingFolderGivesTheCreateError)
{
    TempDir dir;
    const auto path = dir / "no" / "x.bin";
    EXPECT_EQ(ThrownMessage<EFCreateError>([&] { TFileStream s(path, TFileStream::Mode::Create); }),
              "ファイル \"" + path.string() + "\" を作成できません。No such file or directory");
}

TEST(TFileStream, CreateEmptiesAnExistingFile)
{
    TempDir dir;
    writers::WriteFile(dir / "f", Sequence(100));
    {
        // The enclosing block ends the stream's life before the file is read back.
        TFileStream s(dir / "f", TFileStream::Mode::Create);
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("ab", 2);
    }
    EXPECT_EQ(writers::ReadFile(dir / "f"), (std::vector<uint8_t>{'a', 'b'}));
}

// A read the system refuses says the system's reason, and says it apart
// from data that ends early, which keeps the stream's own text.
TEST(TFileStream, ARefusedReadSaysTheSystemsReasonAndAnEarlyEndSaysSo)
{
    TempDir dir;
    struct Case {
        const char* desc;
        int flags;
        std::filesystem::path path;
        int code;
        const char* reason;
    };
    writers::WriteFile(dir / "f", Sequence(10));
    // Both paths can be opened with these flags; it is the read that the system refuses, with
    // EISDIR for the folder and EBADF for the handle without read access.
    for (const Case& c : {Case{"a folder", O_RDONLY | O_DIRECTORY, dir.Path(), EISDIR, "Is a directory"},
                          Case{"a file open for writing only", O_WRONLY, dir / "f", EBADF, "Bad file descriptor"}}) {
        SCOPED_TRACE(c.desc);
        TFileStream s(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        uint8_t b = 0;
        try {
            s.ReadBuffer(&b, 1);
            ADD_FAILURE() << "the read succeeded";
        } catch (const EReadFailure& e) {
            EXPECT_EQ(std::string(e.what()), std::string("ファイルを読み取れません。") + c.reason);
            EXPECT_EQ(e.Cause().SystemCode, c.code);
            EXPECT_EQ(e.Cause().SystemReason, c.reason);
        }
    }
    TFileStream s(dir / "f", TFileStream::Mode::OpenReadDenyWrite);
    std::vector<uint8_t> got(11);
    EXPECT_EQ(ThrownMessage<EReadError>([&] { s.ReadBuffer(got.data(), 11); }), "ストリームからの読み取りエラー");
}

// Every stream moves alike for each origin; a position before the start is
// the read error, and an origin that is none of SeekOrigin's is refused
// without moving.
TEST(Seek, EveryStreamMovesFromEachOriginAndRefusesAnOriginOutsideTheThree)
{
    TempDir dir;
    const auto bytes = Sequence(100);
    writers::WriteFile(dir / "f", bytes);
    // Functions that open a stream, not streams: each case gets its own, so a position or buffer
    // left by the one before cannot affect it. The buffer of 16 bytes is shorter than the moves
    // from 30 to 5 and to 90.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<TStream>()>>> streams = {
        {"file", [&] { return std::make_unique<TFileStream>(dir / "f", TFileStream::Mode::OpenReadDenyWrite); }},
        {"buffered file", [&] { return std::make_unique<TBufferedFileStream>(dir / "f", 16); }},
        {"memory", [&] { return std::make_unique<TMemoryStream>(bytes); }},
    };
    struct Case {
        int64_t offset;
        SeekOrigin origin;
        int64_t at; // from position 30
    };
    for (const auto& [kind, open] : streams) {
        SCOPED_TRACE(kind);
        // With 100 bytes, -10 from the end is 90. Going 7 past the end gives 107, which is
        // allowed.
        for (const Case& c : {Case{5, SeekOrigin::Begin, 5}, Case{5, SeekOrigin::Current, 35}, Case{-5, SeekOrigin::Current, 25},
                              Case{-10, SeekOrigin::End, 90}, Case{7, SeekOrigin::End, 107}}) {
            const std::unique_ptr<TStream> s = open();
            s->SetPosition(30);
            EXPECT_EQ(s->Seek(c.offset, c.origin), c.at);
            EXPECT_EQ(s->Position(), c.at);
            uint8_t b = 0;
            // Reading a byte shows that the stream really moved and did not just report the
            // position; at 107 there is nothing to read.
            if (c.at < 100) {
                s->ReadBuffer(&b, 1);
                EXPECT_EQ(b, bytes[static_cast<size_t>(c.at)]);
            }
        }
        const std::unique_ptr<TStream> s = open();
        s->SetPosition(30);
        // 30 - 31 and 100 - 101 both give -1. One stream takes all four refusals, so the last
        // check shows that none of them moved it.
        EXPECT_THROW(s->Seek(-31, SeekOrigin::Current), EReadError);
        EXPECT_THROW(s->Seek(-101, SeekOrigin::End), EReadError);
        EXPECT_THROW(s->Seek(0, static_cast<SeekOrigin>(3)), EArgumentOutOfRange);
        EXPECT_THROW(s->Seek(0, static_cast<SeekOrigin>(-1)), EArgumentOutOfRange);
        EXPECT_EQ(s->Position(), 30);
    }
}

// A handle that cannot seek at all says why, as a refused read does.
TEST(Seek, AHandleThatCannotSeekSaysTheSystemsReason)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    // The read end of a pipe can be wrapped like a file; the move itself is what fails, with
    // ESPIPE.
    TFileStream s(ends[0]);
    try {
        s.SetPosition(1);
        ADD_FAILURE() << "the seek succeeded";
    } catch (const EReadFailure& e) {
        EXPECT_EQ(std::string(e.what()), "ファイルを読み取れません。Illegal seek");
        EXPECT_EQ(e.Cause().SystemCode, ESPIPE);
    }
}

TEST(TBufferedFileStream, ReadsLikeTheFileAcrossBufferEdgesAndSeeks)
{
    TempDir dir;
    const auto bytes = Sequence(100000);
    writers::WriteFile(dir / "f", bytes);
    TBufferedFileStream s(dir / "f", 1000);
    EXPECT_EQ(s.Size(), 100000);
    std::vector<uint8_t> got(bytes.size());
    // Small reads crossing buffer boundaries, then a large one bypassing it.
    int64_t pos = 0;
    // With a buffer of 1000, 3 + 997 ends exactly on an edge, 1 starts the next buffer, 1500 is
    // longer than one, and 2 follows from 2501. The 50000 after the loop reach 52503, which leaves
    // 47497 for the last read.
    for (int64_t n : {3, 997, 1, 1500, 2}) {
        s.ReadBuffer(got.data() + pos, n);
        pos += n;
    }
    s.ReadBuffer(got.data() + pos, 50000);
    pos += 50000;
    s.ReadBuffer(got.data() + pos, static_cast<int64_t>(bytes.size()) - pos);
    EXPECT_EQ(got, bytes);
    EXPECT_THROW(s.ReadBuffer(got.data(), 1), EReadError);

    s.SetPosition(12345);
    uint8_t b = 0;
    s.ReadBuffer(&b, 1);
    EXPECT_EQ(b, bytes[12345]);
    // The read left the position at 12346, so two back is 12344.
    s.Seek(-2, SeekOrigin::Current);
    s.ReadBuffer(&b, 1);
    EXPECT_EQ(b, bytes[12344]);
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), EReadError);
}

TEST(TMemoryStream, GrowsOnWriteAndFailsShortReads)
{
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    m.SetPosition(1);
    // Zeroed and longer than the text, so the four bytes read are followed by the terminator
    // EXPECT_STREQ needs.
    char buf[8] = {};
    m.ReadBuffer(buf, 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    m.SetPosition(10); // past the end: reads get nothing, writes extend
    // Read returns how much it got, where ReadBuffer throws if it cannot deliver everything asked
    // for.
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_THROW(m.Seek(-11, SeekOrigin::Current), EReadError);
}

// Copies between every pair of stream kinds, with the source ending early.
TEST(CopyFrom, CopiesExactlyAndLeavesWhatWasCopiedWhenTheSourceEnds)
{
    TempDir dir;
    const auto bytes = Sequence(3 << 20);
    writers::WriteFile(dir / "src", bytes);
    for (bool fileTarget : {false, true}) {
        SCOPED_TRACE(fileTarget ? "file target" : "memory target");
        TFileStream source(dir / "src", TFileStream::Mode::OpenReadDenyWrite);
        source.SetPosition(100);
        std::unique_ptr<TStream> target;
        if (fileTarget)
            target = std::make_unique<TFileStream>(dir / "dst", TFileStream::Mode::Create);
        else
            target = std::make_unique<TMemoryStream>();
        target->CopyFrom(source, 2 << 20);
        EXPECT_EQ(source.Position(), 100 + (2 << 20));
        EXPECT_EQ(target->Size(), 2 << 20);
        // After the first copy 3145728 - 100 - 2097152 = 1048476 bytes remain, fewer than asked.
        // They still reach the target before the error, which brings it to 3145628 bytes.
        EXPECT_THROW(target->CopyFrom(source, 2 << 20), EReadError);
        EXPECT_EQ(target->Size(), static_cast<int64_t>(bytes.size()) - 100);
        // The copies left the target's position at its end, so it has to go back before the
        // contents can be read.
        target->SetPosition(0);
        std::vector<uint8_t> got(static_cast<size_t>(target->Size()));
        target->ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100));
    }
}

} // namespace
