/*
 * Checks the little-endian integer readers and the reading of record counts, using streams held in
 * memory. Each case carries its bytes and the expected outcome, and the tests look at the stream
 * position as well as the value, since a reader must consume exactly its own width. Counts are
 * tested further for being negative or larger than the remaining bytes allow.
 */
#include "archive/Errors.h"
#include "archive/StrmHelper.h"

#include "ThrownMessage.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using kelvandor::testing::ThrownMessage;

namespace {

TMemoryStream StreamOf(std::vector<uint8_t> bytes)
{
    return TMemoryStream(std::move(bytes));
}

struct WidthCase {
    const char* desc;
    std::vector<uint8_t> bytes;
    // Both expectations are 64 bits wide, so one struct serves the 1, 2 and 4 byte readers without
    // losing a sign or a high bit.
    int64_t asSigned;
    uint64_t asUnsigned;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.desc; }

class ReaderWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ReaderWidths, SignedAndUnsignedReadTheSameBytes)
{
    const WidthCase& c = GetParam();
    // Reading moves the position, so each reader gets its own stream over the same bytes.
    auto s1 = StreamOf(c.bytes);
    auto s2 = StreamOf(c.bytes);
    // The number of bytes picks the pair of readers. A case of 3 bytes would read nothing and fail
    // the position checks below.
    switch (c.bytes.size()) {
    case 1:
        EXPECT_EQ(ReadInt8(s1), c.asSigned);
        EXPECT_EQ(ReadUInt8(s2), c.asUnsigned);
        break;
    case 2:
        EXPECT_EQ(ReadInt16(s1), c.asSigned);
        EXPECT_EQ(ReadUInt16(s2), c.asUnsigned);
        break;
    case 4:
        EXPECT_EQ(ReadInt32(s1), c.asSigned);
        EXPECT_EQ(ReadUInt32(s2), c.asUnsigned);
        break;
    }
    EXPECT_EQ(s1.Position(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(s2.Position(), static_cast<int64_t>(c.bytes.size()));
}

// The low byte comes first: 34 12 is 0x1234, or 4660, and 01 02 00 00 is 0x0201, or 513.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderWidths,
    ::testing::Values(WidthCase{"byte 80", {0x80}, -128, 128},
                      WidthCase{"byte 7F", {0x7F}, 127, 127},
                      WidthCase{"FF FF", {0xFF, 0xFF}, -1, 65535},
                      WidthCase{"34 12 little-endian", {0x34, 0x12}, 4660, 4660},
                      WidthCase{"00 80", {0x00, 0x80}, -32768, 32768},
                      WidthCase{"FF FF FF FF", {0xFF, 0xFF, 0xFF, 0xFF}, -1, 4294967295u},
                      WidthCase{"01 02 00 00", {0x01, 0x02, 0x00, 0x00}, 513, 513},
                      WidthCase{"00 00 00 80", {0x00, 0x00, 0x00, 0x80}, INT32_MIN, 2147483648u}));

TEST(StrmHelper, ShortDataFailsWithTheReadErrorAndConsumesWhatWasThere)
{
    auto s = StreamOf({0x42});
    EXPECT_EQ(ThrownMessage<EReadError>([&] { (void)ReadInt16(s); }), "ストリームからの読み取りエラー");
    // The failed read does not rewind: the single byte present has been consumed.
    EXPECT_EQ(s.Position(), 1);

    auto t = StreamOf({0x42});
    EXPECT_EQ(ReadUInt8(t), 0x42);
    EXPECT_EQ(t.Position(), t.Size());
    EXPECT_THROW((void)ReadUInt8(t), EReadError);
    auto u = StreamOf({1, 2, 3});
    EXPECT_THROW((void)ReadUInt32(u), EReadError);
}

struct CountCase {
    const char* desc;
    std::vector<uint8_t> bytes; // the count, then what follows it
    int64_t recordSize;
    int32_t count;              // -1: fails
    // Empty in the cases that succeed, where it is not compared.
    std::string message;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.desc; }

class ReadCounts : public ::testing::TestWithParam<CountCase> {};

// The count is read, then judged against the bytes after it, not the file's
// length: a count read in the middle of a file must fit what is left.
TEST_P(ReadCounts, JudgeTheCountAgainstTheBytesLeft)
{
    const CountCase& c = GetParam();
    auto s = StreamOf({9, 9}); // bytes before the count do not count
    // Moves past the two leading bytes so that the write appends to them instead of overwriting
    // them.
    s.Seek(0, SeekOrigin::End);
    s.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    // Back to the first byte of the count; reading its 4 bytes then ends at position 6.
    s.SetPosition(2);
    if (c.count >= 0) {
        EXPECT_EQ(ReadCount(s, c.recordSize, "records"), c.count);
        EXPECT_EQ(s.Position(), 6); // only the count was read
        return;
    }
    EXPECT_EQ(ThrownMessage([&] { (void)ReadCount(s, c.recordSize, "records"); }), c.message);
}

// Two records of 6 bytes need 12 bytes, so 11 fail. 2^31-1 records of 36 bytes need 77309411292,
// which in 32 bits would wrap to -36 and seem to fit. Negative counts give the range error whether
// or not bytes follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCounts,
    ::testing::Values(
        CountCase{"count 0 with nothing after it", {0, 0, 0, 0}, 36, 0, ""},
        CountCase{"two 6-byte records exactly", {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2, ""},
        CountCase{"more bytes than the records need", {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 6, 1, ""},
        CountCase{"one byte short", {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6, -1, "ストリームからの読み取りエラー"},
        CountCase{"2^31-1 records of 36 bytes", {0xFF, 0xFF, 0xFF, 0x7F, 0}, 36, -1, "ストリームからの読み取りエラー"},
        CountCase{"negative", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6}, 6, -1, "範囲チェックエラー"},
        CountCase{"most negative", {0, 0, 0, 0x80}, 6, -1, "範囲チェックエラー"},
        CountCase{"ends inside the count", {1, 0, 0}, 6, -1, "ストリームからの読み取りエラー"}));

} // namespace
