#include "archive/Errors.h"
#include "archive/MemberReads.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

// Members read together are the bytes of each read alone, back to back,
// whether they lie together (one read of their span) or far apart.
TEST(ReadMembers, AreEachMembersBytesInTheOrderAsked)
{
    TempDir dir;
    // a, an empty b and c lie together; d lies 200000 bytes further on.
    Bytes tail;
    for (uint8_t fill : {1, 3})
        tail.insert(tail.end(), fill == 1 ? 10 : 300, fill);
    tail.insert(tail.end(), 200000, 0xEE);
    for (uint8_t b : {7, 8, 9})
        tail.push_back(b);
    const uint32_t base = 4 + 36 * 5;
    const auto path = dir / "a.dat";
    WriteFile(path, DatFromEntries({{base, Ascii("a")}, {base + 10, Ascii("b")}, {base + 10, Ascii("c")},
                                    {base + 310 + 200000, Ascii("d")}, {base + 310 + 200003, {}}},
                                   tail));
    TAsDat dat;
    dat.LoadFromFile(path);
    auto alone = [&](std::initializer_list<int32_t> members) {
        Bytes bytes;
        for (int32_t m : members) {
            Bytes one(dat.SizeOf(m));
            EXPECT_EQ(dat[m].ReadRange(0, one.data(), static_cast<int64_t>(one.size())),
                      static_cast<int64_t>(one.size()));
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        return bytes;
    };
    const struct {
        const char* desc;
        std::vector<int32_t> members;
        Bytes expected;
    } cases[] = {
        {"together, in order", {0, 1, 2}, alone({0, 1, 2})},
        {"together, backwards", {2, 0}, alone({2, 0})},
        {"far apart", {0, 3, 2}, alone({0, 3, 2})},
        {"one empty member", {1}, {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(ReadMembers(dat, c.members), c.expected);
    }
    EXPECT_EQ(ReadMembers(dat, std::vector<int32_t>{3}), (Bytes{7, 8, 9}));
    EXPECT_THROW((void)ReadMembers(dat, std::vector<int32_t>{0, 4}), EArgumentOutOfRange);

    // The file cut inside c: the read error, together or apart.
    std::filesystem::resize_file(path, base + 200);
    EXPECT_EQ(ReadMembers(dat, std::vector<int32_t>{0}), alone({0}));
    EXPECT_THROW((void)ReadMembers(dat, std::vector<int32_t>{0, 2}), EReadError);
    EXPECT_THROW((void)ReadMembers(dat, std::vector<int32_t>{3, 0}), EReadError);
}

} // namespace
