// What a member is, by its name: one rule for the preview, the exports and
// the command line.

#include "formats/MemberKind.h"

#include <gtest/gtest.h>

using namespace kelvandor;

namespace {

struct KindCase {
    const char* desc;
    std::u16string name;
    TMemberKind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.desc; }

class MemberKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(MemberKinds, FollowTheNameOnly)
{
    EXPECT_EQ(MemberKind(GetParam().name), GetParam().kind);
}

// The kind hangs on the end of the whole name: .ypf counts in any ASCII case, but neither with
// more after it nor as part of a folder. The portal table is matched as a whole name, so a folder
// before it makes it Other. U+FF59, a fullwidth y, is not folded to the ASCII letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberKinds,
    ::testing::Values(KindCase{"a sprite", u"a.ypf", TMemberKind::Sprite},
                      KindCase{"the extension's case folded", u"chr\\BODY.YpF", TMemberKind::Sprite},
                      KindCase{"Hangul before the extension", u"\uC2AC\uB77C\uC784.ypf", TMemberKind::Sprite},
                      KindCase{"a folder named like a sprite", u"a.ypf\\b", TMemberKind::Other},
                      KindCase{"an extension with more after it", u"a.ypf2", TMemberKind::Other},
                      KindCase{"only non-ASCII letters are not folded", u"a.\uFF59pf", TMemberKind::Other},
                      KindCase{"the portal table", u"Portals.tbl", TMemberKind::PortalTable},
                      KindCase{"the portal table, case folded", u"PORTALS.TBL", TMemberKind::PortalTable},
                      KindCase{"a portal table in a folder is not it", u"maps\\Portals.tbl", TMemberKind::Other},
                      KindCase{"another table", u"Items.tbl", TMemberKind::Other},
                      KindCase{"no name", u"", TMemberKind::Other}));

TEST(MemberKind, ArchivesAreNamedDat)
{
    // A path in front does not matter and case is folded, but the name must end in .dat with its
    // dot: data.dat.bak fails on the ending, dat on the missing dot.
    EXPECT_TRUE(IsArchiveName(u"data.dat"));
    EXPECT_TRUE(IsArchiveName(u"/games/DATA.DAT"));
    EXPECT_FALSE(IsArchiveName(u"data.dat.bak"));
    EXPECT_FALSE(IsArchiveName(u"dat"));
}

} // namespace
