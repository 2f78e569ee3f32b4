/*
 * Feeds hand-made tables to TAsTbl through a memory stream and checks the records, the errors and
 * the text that PortalText makes of them. A table is a 16-bit version, which must be 1, a 32-bit
 * count and that many records of three unsigned 16-bit fields, all little-endian. A load that
 * fails must leave the records already held as they were, so the failure tests begin with a loaded
 * table and look at it again afterwards.
 */
#include "archive/Errors.h"
#include "formats/astbl.h"

#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::ThrownMessage;

namespace {

struct Portal {
    uint16_t MapID, X, Y;
};

// The count is given apart from the records and is not checked against them, which is how the
// tests below make tables that promise more than they hold.
Bytes Table(uint16_t version, int32_t count, std::vector<Portal> portals, Bytes tail = {})
{
    ByteWriter w;
    w.U16(version).I32(count);
    for (const Portal& p : portals)
        w.U16(p.MapID).U16(p.X).U16(p.Y);
    w.Raw(tail);
    return w.Take();
}

// An exception from the load passes through to the caller, so this serves for tables that are
// expected to be good.
TAsTbl Loaded(const Bytes& bytes)
{
    TAsTbl table;
    TMemoryStream s(bytes);
    table.LoadFromStream(s);
    return table;
}

TEST(AsTbl, LoadsRecordsLittleEndianAsUnsigned)
{
    // Version 1, count 1, then 0x000A, 0x0014 and 0x001E, which are 10, 20 and 30, written out by
    // hand so that the byte order does not rest on ByteWriter.
    const Bytes example{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00};
    const TAsTbl one = Loaded(example);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(one.Portals(0).MapID, 10);
    EXPECT_EQ(one.Portals(0).X, 20);
    EXPECT_EQ(one.Portals(0).Y, 30);

    // 0xFFFF has to come back as 65535, not -1, and 0x1234 as 4660, which would be 13330 with its
    // bytes swapped.
    const TAsTbl two = Loaded(Table(1, 2, {{0xFFFF, 0x1234, 0}, {1, 2, 3}}, {9, 9, 9}));
    ASSERT_EQ(two.Count(), 2); // bytes after the last record are ignored
    EXPECT_EQ(two.Portals(0).MapID, 65535);
    EXPECT_EQ(two.Portals(0).X, 4660);
    EXPECT_EQ(two.Portals(1).Y, 3);

    EXPECT_EQ(Loaded(Table(1, 0, {})).Count(), 0);
}

struct FailCase {
    const char* desc;
    Bytes file;
    std::string message;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.desc; }

class AsTblDamaged : public ::testing::TestWithParam<FailCase> {};

TEST_P(AsTblDamaged, FailsAndKeepsTheRecordsHeld)
{
    // Five records, more than any case below supplies, so a partly replaced table would show in
    // the count or in the last record.
    TAsTbl table = Loaded(Table(1, 5, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}));
    TMemoryStream s(GetParam().file);
    EXPECT_EQ(ThrownMessage([&] { table.LoadFromStream(s); }), GetParam().message);
    ASSERT_EQ(table.Count(), 5);
    EXPECT_EQ(table.Portals(4).MapID, 5);
}

// Version 256 differs from 1 just in which byte is set, so it catches a swapped read. Count 3
// needs 18 record bytes and gets 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsTblDamaged,
    ::testing::Values(FailCase{"version bytes 00 01 are 256", Table(256, 0, {}), "未対応のファイルです"},
                      FailCase{"version 0", Table(0, 0, {}), "未対応のファイルです"},
                      FailCase{"empty file", {}, "ストリームからの読み取りエラー"},
                      FailCase{"ends inside the count", {1, 0, 1}, "ストリームからの読み取りエラー"},
                      FailCase{"count 3 with 12 record bytes", Table(1, 3, {{1, 2, 3}, {4, 5, 6}}), "ストリームからの読み取りエラー"},
                      FailCase{"negative count", Table(1, -1, {}), "範囲チェックエラー"},
                      // Fails at once instead of allocating for 2^31-1 records.
                      FailCase{"huge count", Table(1, INT32_MAX, {{1, 2, 3}}), "ストリームからの読み取りエラー"}));

TEST(AsTbl, ReloadingReplacesAllRecords)
{
    TAsTbl table = Loaded(Table(1, 5, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}));
    TMemoryStream s(Table(1, 2, {{7, 8, 9}, {10, 11, 12}}));
    table.LoadFromStream(s);
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Portals(1).Y, 12);
}

// Every prefix of a valid table: each fails with the read error and keeps
// the records held, until the last record is whole.
TEST(AsTbl, EveryCutTableFailsWithTheReadErrorOrLoadsWhole)
{
    // 2 + 4 + 3 * 6 = 24 bytes, so the cuts 0 to 23 must fail and 24 alone loads.
    const Bytes full = Table(1, 3, {{10, 20, 30}, {0xFFFF, 1, 2}, {7, 8, 9}});
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TAsTbl table = Loaded(Table(1, 1, {{5, 5, 5}}));
        TMemoryStream s(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        if (cut == full.size()) {
            table.LoadFromStream(s);
            ASSERT_EQ(table.Count(), 3);
            EXPECT_EQ(PortalText(table), u"10,20,30\r\n65535,1,2\r\n7,8,9\r\n");
            continue;
        }
        EXPECT_EQ(ThrownMessage([&] { table.LoadFromStream(s); }), "ストリームからの読み取りエラー");
        ASSERT_EQ(table.Count(), 1);
        EXPECT_EQ(table.Portals(0).MapID, 5);
    }
}

// The last line ends in CR LF too, and a table without records gives an empty text, not an empty
// line.
TEST(PortalText, OneCrLfLinePerRecordWithUnsignedFields)
{
    EXPECT_EQ(PortalText(Loaded(Table(1, 2, {{10, 20, 30}, {65535, 0, 7}}))), u"10,20,30\r\n65535,0,7\r\n");
    EXPECT_EQ(PortalText(Loaded(Table(1, 0, {}))), u"");
}

} // namespace
