/*
 * Pins down the text of hex dump rows: how one row is laid out, which rows of an archive member
 * are returned for a requested range, and how many rows a size needs. The layout cases call the
 * formatter on bytes in memory. The range test writes a small archive to a temporary folder, loads
 * it and compares the dump with rows the same formatter builds, so it relies on the layout cases
 * for the exact text.
 */
#include "archive/Errors.h"
#include "archive/HexRows.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

struct RowCase {
    const char* desc;
    uint64_t offset;
    Bytes bytes;
    const char* expected;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.desc; }

class HexRowText : public ::testing::TestWithParam<RowCase> {};

TEST_P(HexRowText, LaysOutOffsetBytesAndText)
{
    const RowCase& c = GetParam();
    // The function needs its namespace here because the fixture class of the same name hides it.
    EXPECT_EQ(kelvandor::HexRowText(c.offset, c.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexRowText,
    ::testing::Values(
        RowCase{"a full row of text",
                0,
                Ascii("0123456789ABCDEF"),
                "00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF"},
        RowCase{"control and high bytes are dots, digits upper case",
                0x1F0,
                {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xAB, 0xFF, 0x0A, 0x09, 0x2E, 0x41, 0x5C, 0x7A, 0xC0, 0x01},
                "000001F0  00 1F 20 7E 7F 80 AB FF  0A 09 2E 41 5C 7A C0 01  .. ~.......A\\z.."},
        RowCase{"a short last row keeps the width with blanks",
                0xFFFFFFF0,
                Ascii("abc"),
                "FFFFFFF0  61 62 63                                          abc             "},
        RowCase{"eight bytes end before the middle gap",
                16,
                Ascii("12345678"),
                "00000010  31 32 33 34 35 36 37 38                           12345678        "},
        RowCase{"no bytes at all", 32, {},
                "00000020                                                                    "}));

class HexRows : public ::testing::Test {
protected:
    TempDir Dir;
};

TEST_F(HexRows, AreReadForTheRowsAskedOnlyAndClippedToTheMember)
{
    // Member "a" holds 40 bytes 0..39, three rows; the file ends 5 bytes
    // into member "b", which claims 20.
    Bytes a(40);
    // The values run from 0x30 to 0x57, so no two rows hold the same bytes and a wrong row cannot
    // pass.
    std::iota(a.begin(), a.end(), uint8_t{0x30});
    Bytes tail = a;
    const Bytes hello = Ascii("hello");
    tail.insert(tail.end(), hello.begin(), hello.end());
    const auto path = Dir / "a.dat";
    // A member's size is the distance to the next offset: 152 - 112 = 40 and 172 - 152 = 20. The
    // unnamed third entry only marks the end.
    WriteFile(path, DatFromEntries({{112, Ascii("a")}, {152, Ascii("b")}, {172, {}}}, tail));
    TAsDat dat;
    dat.LoadFromFile(path);

    auto row = [&](int64_t n) {
        const int64_t start = n * HexBytesPerRow;
        const int64_t length = std::min<int64_t>(HexBytesPerRow, 40 - start);
        return kelvandor::HexRowText(static_cast<uint64_t>(start),
                                     std::span<const uint8_t>(a.data() + start, static_cast<size_t>(length))) +
               "\n";
    };
    EXPECT_EQ(HexRowCount(dat.SizeOf(0)), 3);
    EXPECT_EQ(kelvandor::HexRows(dat[0], 0, 3), row(0) + row(1) + row(2));
    EXPECT_EQ(kelvandor::HexRows(dat[0], 1, 100), row(1) + row(2));
    EXPECT_EQ(kelvandor::HexRows(dat[0], 2, 1), row(2));
    EXPECT_EQ(kelvandor::HexRows(dat[0], 3, 5), "");
    EXPECT_EQ(kelvandor::HexRows(dat[0], 0, 0), "");
    // A negative first row is raised to 0 without using up the count, so one row still comes back.
    EXPECT_EQ(kelvandor::HexRows(dat[0], -4, 1), row(0));

    // Where the file ends inside the member the cells are blank.
    EXPECT_EQ(kelvandor::HexRows(dat[1], 0, 2), kelvandor::HexRowText(0, Ascii("hello")) + "\n" +
                                                     kelvandor::HexRowText(16, {}) + "\n");

    // The bytes are read from the file at the call, so a kept item fails once the file is gone.
    const TAsDatItem kept = dat[0];
    std::filesystem::remove(path);
    EXPECT_THROW((void)kelvandor::HexRows(kept, 0, 1), EDatNotFound);
}

TEST(HexRowCount, CountsAShortLastRow)
{
    EXPECT_EQ(HexRowCount(0), 0);
    EXPECT_EQ(HexRowCount(1), 1);
    EXPECT_EQ(HexRowCount(16), 1);
    EXPECT_EQ(HexRowCount(17), 2);
    // Rounding up by adding 15 in 32 bits would wrap to 14 and give 0 rows.
    EXPECT_EQ(HexRowCount(0xFFFFFFFF), 0x10000000);
}

} // namespace
