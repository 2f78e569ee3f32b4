// Planning a pack: the order file as list writes it, and the names a pack
// refuses because extraction would.

#include "archive/DatRepack.h"
#include "archive/Encodings.h"
#include "archive/Strings.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

namespace fs = std::filesystem;

struct OrderCase {
    const char* desc;
    std::string text;
    std::vector<std::u16string> names; // when it reads
    const char* refusal;               // part of the message when it does not, else nullptr
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.desc; }

class OrderFile : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderFile, GivesTheNamesListWroteOrRefusesTheLine)
{
    const OrderCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "order.txt", Ascii(c.text));
    std::vector<std::u16string> names;
    const std::optional<std::string> refusal = ThrownMessage([&] { names = ReadOrderFile(dir / "order.txt"); });
    if (c.refusal == nullptr) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_EQ(names, c.names);
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
}

std::string Lines(size_t count, const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderFile,
    ::testing::Values(
        OrderCase{"list's columns cut at the TAB, CR LF, empty lines skipped", "a\t0\t1\r\n\r\n\nb\n", {u"a", u"b"}, nullptr},
        OrderCase{"a byte order mark at the start only", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b", {u"a", u"\uFEFFb"}, nullptr},
        OrderCase{"slashes are folders as backslashes are", "d/e\\f\n", {u"d\\e\\f"}, nullptr},
        OrderCase{"the quoted form read back", "$'a\\033[2Jb.bin'\t0\t1\n$'x\\ny'\n$'$\\'q'\n", {u"a\x1B[2Jb.bin", u"x\ny", u"$'q"}, nullptr},
        OrderCase{"a line of 4096 bytes", std::string(4096, 'n') + "\n", {std::u16string(4096, u'n')}, nullptr},
        OrderCase{"a line of 4097 bytes", "a\n" + std::string(4097, 'n'), {}, "line 2: longer than 4096 bytes"},
        OrderCase{"a long line with no end", std::string(1 << 20, 'n'), {}, "line 1: longer than 4096 bytes"},
        OrderCase{"quoting never closed", "a\n\n$'abc\n", {}, "line 3: not a name as list writes it"},
        OrderCase{"text after the quoting", "$'a'b\n", {}, "line 1: not a name as list writes it"}));

TEST(OrderFileAcrossTheBuffer, KeepsEveryLineWhole)
{
    // 32767 lines "a" fill 65534 bytes; "bcd" crosses the 64 KiB read.
    TempDir dir;
    WriteFile(dir / "order.txt", Ascii(Lines(32767, "a") + "bcd\n"));
    const std::vector<std::u16string> names = ReadOrderFile(dir / "order.txt");
    ASSERT_EQ(names.size(), 32768u);
    EXPECT_EQ(names.back(), u"bcd");
    EXPECT_EQ(names[32766], u"a");
}

TEST(OrderFileKind, OnlyARegularFileIsRead)
{
    for (const char* path : {"/dev/zero", "/dev/null", "/"})
        EXPECT_EQ(ThrownMessage([&] { (void)ReadOrderFile(path); }), "\"" + std::string(path) + "\" is not a regular file");
    TempDir dir;
    EXPECT_NE(ThrownMessage([&] { (void)ReadOrderFile(dir / "missing.txt"); }).value_or("").find("No such file"),
              std::string::npos);
}

// One rule both ways: what extraction refuses is never packed, and two
// files that would be one member are named as such.
TEST(PackPlan, RefusesNamesExtractionWouldRefuseAndFilesThatBecomeOneName)
{
    TempDir dir;
    for (const char* name : {"..\\..\\evil.txt", "\\abs", "C:x.txt", "ok", "a\\b"})
        WriteFile(dir / name, {1});
    fs::create_directories(dir / "a");
    WriteFile(dir / "a" / "b", {2});
    const RepackPlan plan = PlanPack(ReadFolderToPack(dir.Path(), std::nullopt), {}, *GetEucKrEncoding());
    const std::string outside = ": extract would refuse this name: it leads outside the folder";
    std::vector<std::string> refusals = plan.Refusals;
    std::sort(refusals.begin(), refusals.end());
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "\"..\\..\\evil.txt\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"C:x.txt\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"\\abs\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"a\\b\": the files \"a/b\" and \"a\\b\" become this same member name",
                        }));
    EXPECT_TRUE(plan.Members.empty());
}

} // namespace
