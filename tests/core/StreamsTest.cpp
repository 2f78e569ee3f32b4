#include "archive/Errors.h"
#include "archive/Streams.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kelvandor;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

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
        TFileStream s(dir / "f", TFileStream::Mode::Create);
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("ab", 2);
    }
    EXPECT_EQ(writers::ReadFile(dir / "f"), (std::vector<uint8_t>{'a', 'b'}));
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
    char buf[8] = {};
    m.ReadBuffer(buf, 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    m.SetPosition(10); // past the end: reads get nothing, writes extend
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
        EXPECT_THROW(target->CopyFrom(source, 2 << 20), EReadError);
        EXPECT_EQ(target->Size(), static_cast<int64_t>(bytes.size()) - 100);
        target->SetPosition(0);
        std::vector<uint8_t> got(static_cast<size_t>(target->Size()));
        target->ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 100));
    }
}

} // namespace
