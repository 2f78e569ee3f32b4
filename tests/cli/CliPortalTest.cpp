// kelvandor-cli portals, end to end.

#include "CliTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvandor::writers;
using kelvandor::testing::RunProcess;

namespace {

using kelvandor::testing::Cli;

// Member lists become DAT bytes here, and the base class turns those into a file whose path the
// tests pass on the command line.
class CliPortals : public kelvandor::testing::CliTest {
protected:
    // The qualified call is needed: this overload hides the base one of the same name.
    std::string Archive(const std::vector<DatMember>& members) { return CliTest::Archive(DatFromMembers(members)); }
};

TEST_F(CliPortals, TextIsTheTextWindowsText)
{
    // Without --member the table is found by name, ignoring case, and not by position: it comes
    // second and is spelt in capitals.
    const auto archive = Archive({{Ascii("a.ypf"), {1}}, {Ascii("PORTALS.TBL"), PortalTable({{10, 20, 30}, {65535, 0, 7}})}});
    const auto r = RunProcess({Cli, "portals", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Text has no heading and ends its lines in CRLF, while the CSV below has a heading and plain
    // LF.
    EXPECT_EQ(r.Out, "10,20,30\r\n65535,0,7\r\n");
}

TEST_F(CliPortals, CsvAndJsonFromATableFileOrANamedMember)
{
    WriteFile(Dir / "p.tbl", PortalTable({{1, 2, 3}}));
    auto r = RunProcess({Cli, "portals", (Dir / "p.tbl").string(), "--format", "csv"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "MapID,X,Y\n1,2,3\n");

    const auto archive = Archive({{Ascii("other.tbl"), PortalTable({{65535, 4, 5}})}});
    r = RunProcess({Cli, "portals", archive, "--member", "other.tbl", "--format", "json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(nlohmann::json::parse(r.Out), nlohmann::json::parse(R"([{"MapID":65535,"X":4,"Y":5}])"));
}

TEST_F(CliPortals, FailuresCarryTheirMessages)
{
    auto r = RunProcess({Cli, "portals", Archive({{Ascii("a.ypf"), {1}}})});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Portals.tbl"), std::string::npos);

    // Each message, then the member and what was wrong in it.
    std::string archive = Archive({{Ascii("Portals.tbl"), {2, 0, 0, 0, 0, 0}}});
    const std::string member = "  member \"Portals.tbl\" of archive \"" + archive + "\"\n";
    r = RunProcess({Cli, "portals", archive});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "unsupported file\n" + member + "  the file is version 2; a portal table is version 1\n");

    // The count promises 3 records of 6 bytes, 18 in all. After the 2-byte version and 4-byte
    // count only 12 remain, so the data ends at byte 18.
    archive = Archive({{Ascii("Portals.tbl"), ByteWriter().U16(1).I32(3).Zeros(12).Take()}});
    r = RunProcess({Cli, "portals", archive});
    EXPECT_EQ(r.Err, "stream read error\n" + member + "  the portal table ends at byte 18; 6 × 3 bytes are needed\n");

    // Exit code 2 is for a bad command line, 1 for a file that fails. No x.tbl is made here, so
    // the 2 comes from the format name.
    EXPECT_EQ(RunProcess({Cli, "portals", "x.tbl", "--format", "xml"}).ExitCode, 2);
}

} // namespace
