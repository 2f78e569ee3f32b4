// kelvandor-cli speaks one language a run: English, or Japanese when the
// locale's messages are Japanese, its own texts and the core's alike.

#include "CliTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include "archive/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iconv.h>
#include <tuple>

using namespace kelvandor::writers;
using kelvandor::testing::Cli;
using kelvandor::testing::EnvironmentChanges;
using kelvandor::testing::RunProcess;

namespace {

enum class Language { English, Japanese };

struct LocaleCase {
    const char* desc;
    // An entry of the form NAME=value sets a variable and a bare NAME takes it away, so "LC_ALL"
    // and "LC_ALL=" are two different starting points: absent, and present but empty.
    EnvironmentChanges environment;
    Language expected;
};
// GoogleTest finds this overload through the argument's namespace and prints a failing parameter
// by its description. Without it the struct would be dumped as raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.desc; }

// A command whose stderr says one thing, in each language. DIR stands for
// the scratch folder; a message that ends in the system's reason for a
// failure is compared up to that reason.
struct MessageCase {
    const char* desc;
    std::vector<std::string> args;
    int exitCode;
    // The whole of stderr, final newline included, since it is compared exactly. That holds for
    // English even when the message ends in a system reason, which is why "No such file or
    // directory" is spelt out in the table.
    std::string english;
    std::string japanese;
    // Matters only when Japanese is expected; the Japanese text then stops just before the reason.
    bool endsInSystemReason = false;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.desc; }

// The rows follow the usual order of precedence: LC_ALL, then LC_MESSAGES, then LANG, with an
// empty value counting as unset. Each row mentions all three, so that a setting inherited from
// whoever runs the tests cannot decide the outcome. LANGUAGE is given only where a row is about
// it.
const LocaleCase Locales[] = {
    {"LANG=C", {"LC_ALL", "LC_MESSAGES", "LANG=C"}, Language::English},
    {"nothing set", {"LC_ALL", "LC_MESSAGES", "LANG"}, Language::English},
    {"LANG Japanese, a locale not installed", {"LC_ALL", "LC_MESSAGES", "LANG=ja_JP.UTF-8"}, Language::Japanese},
    {"LC_ALL Japanese over LANG=C", {"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES", "LANG=C"}, Language::Japanese},
    {"LC_MESSAGES Japanese over LANG=C", {"LC_ALL", "LC_MESSAGES=ja_JP.UTF-8", "LANG=C"}, Language::Japanese},
    {"LC_ALL=C over a Japanese LANG", {"LC_ALL=C", "LC_MESSAGES", "LANG=ja_JP.UTF-8"}, Language::English},
    {"an empty LC_ALL leaves a Japanese LANG", {"LC_ALL=", "LC_MESSAGES", "LANG=ja_JP.UTF-8"}, Language::Japanese},
    {"LANGUAGE alone does not choose", {"LC_ALL", "LC_MESSAGES", "LANG=C", "LANGUAGE=ja"}, Language::English},
    {"a Japanese LANGUAGE under a Japanese LANG", {"LC_ALL", "LC_MESSAGES", "LANG=ja_JP.UTF-8", "LANGUAGE=ja"},
     Language::Japanese},
};

// The rows depend on the files SetUp writes, down to their numbers: data.dat has two members, so
// --index 99 is answered with "2 members", and a change to a file there needs a change here. Exit
// code 2 stands for a command line that is wrong in itself, such as --size 0x0; exit code 1 for a
// request that fails once it is carried out, such as a definition the sprite lacks.
const MessageCase Messages[] = {
    {"a missing archive",
     {"list", "DIR/missing.dat"},
     1,
     "cannot open file \"DIR/missing.dat\": No such file or directory\n",
     "ファイル \"DIR/missing.dat\" を開けません。",
     true},
    {"a member name leading outside the folder",
     {"extract", "DIR/data.dat", "-o", "DIR/out"},
     1,
     "skipped member 0 \"..\\x\": the name leads outside the folder\n",
     "メンバー 0 \"..\\x\" を飛ばしました: フォルダーの外を指す名前です\n"},
    // Kept inside the folder, but a colon names a drive or a stream on
    // Windows: said so, not as a name leading outside.
    {"a member name holding a colon",
     {"extract", "DIR/colon.dat", "-o", "DIR/out"},
     1,
     "skipped member 0 \"time 12:30.txt\": the name holds a colon, which names a drive or a stream on Windows\n",
     "メンバー 0 \"time 12:30.txt\" を飛ばしました: Windows ではドライブかストリームを指すコロンを含む名前です\n"},
    {"removing a member the archive lacks",
     {"replace", "DIR/data.dat", "-o", "DIR/new.dat", "--remove", "gone"},
     1,
     "\"gone\": no member of that name to remove\nnothing written: 1 refusal\n",
     "\"gone\": 除く名前のメンバーがありません\n何も書き出していません: 拒否 1 件\n"},
    // The core says what is wrong; the command line adds how its options
    // get past it, in the same language.
    {"replacing a member nothing comes close to",
     {"replace", "DIR/data.dat", "-o", "DIR/new.dat", "--set", "zzz=DIR/s.ypf"},
     1,
     "no member named \"zzz\" (--add NAME=FILE adds a member)\nnothing written: 1 refusal\n",
     "\"zzz\" という名前のメンバーはありません (メンバーを追加するには --add NAME=FILE)\n何も書き出していません: 拒否 1 件\n"},
    {"a member named twice",
     {"replace", "DIR/data.dat", "-o", "DIR/new.dat", "--set", "kept.bin=DIR/s.ypf", "--remove", "kept.bin"},
     1,
     "\"kept.bin\": named more than once in --set, --add and --remove\nnothing written: 1 refusal\n",
     "\"kept.bin\": --set、--add、--remove で 2 回以上指定されています\n何も書き出していません: 拒否 1 件\n"},
    {"importing a folder that is not there",
     {"import", "DIR/nothing", "--onto", "DIR/s.ypf", "-o", "DIR/new.ypf"},
     1,
     "the folder \"DIR/nothing\" does not exist\n",
     "フォルダー \"DIR/nothing\" がありません\n"},
    {"a sprite cut short",
     {"info", "DIR/cut.ypf"},
     1,
     "stream read error\n  file: \"DIR/cut.ypf\"\n  definition 0, image 0: 2 bytes are needed from byte 28, but the data ends at byte 28\n",
     "ストリームからの読み取りエラー\n  ファイル: \"DIR/cut.ypf\"\n  定義 0 の画像 0: バイト 28 から 2 バイトが必要ですが、データはバイト 28 で終わっています\n"},
    // Besides its message, a damaged input's error says which file, and
    // what was read there and where.
    {"an empty archive",
     {"list", "DIR/empty.dat"},
     1,
     "stream read error\n  file: \"DIR/empty.dat\"\n  the file is empty\n",
     "ストリームからの読み取りエラー\n  ファイル: \"DIR/empty.dat\"\n  ファイルが空です\n"},
    {"an archive whose count is too large for the file",
     {"list", "DIR/huge.dat"},
     1,
     "stream read error\n  file: \"DIR/huge.dat\"\n  the index ends at byte 40; 36 × 1,000,000 bytes are needed\n",
     "ストリームからの読み取りエラー\n  ファイル: \"DIR/huge.dat\"\n  インデックスはバイト 40 で終わっています。36 × 1,000,000 バイトが必要です\n"},
    {"a member index past the archive's count",
     {"info", "DIR/data.dat", "--index", "99"},
     1,
     "argument out of range\n  file: \"DIR/data.dat\"\n  there is no member 99: the archive has 2 members\n",
     "引数が範囲外です\n  ファイル: \"DIR/data.dat\"\n  メンバー 99 はありません。アーカイブのメンバーは 2 個です\n"},
    {"a portal table given to render",
     {"render", "DIR/portals.dat", "--member", "Portals.tbl", "--def", "0", "--image", "0", "-o", "DIR/x.png"},
     1,
     "\"Portals.tbl\" is a portal table, not a sprite: the portals command reads it\n",
     "\"Portals.tbl\" はポータル テーブルで、スプライトではありません: portals コマンドで読めます\n"},
    // A word no command has is named, with the command closest to it.
    {"a misspelt command",
     {"extarct", "DIR/data.dat"},
     2,
     "unknown command \"extarct\"; the closest is \"extract\"\nRun with --help for more information.\n",
     "\"extarct\" というコマンドはありません。いちばん近いのは \"extract\" です\n詳しくは --help を付けて実行してください。\n"},
    {"an unknown command",
     {"frobnicate"},
     2,
     "unknown command \"frobnicate\"; the closest is \"replace\"\nRun with --help for more information.\n",
     "\"frobnicate\" というコマンドはありません。いちばん近いのは \"replace\" です\n詳しくは --help を付けて実行してください。\n"},
    {"an archive without a member named",
     {"info", "DIR/data.dat"},
     1,
     "DIR/data.dat is an archive: name a member with --member or --index\n",
     "DIR/data.dat はアーカイブです: --member か --index でメンバーを指定してください\n"},
    {"a size that is not WxH",
     {"render", "DIR/s.ypf", "--def", "0", "--image", "0", "--size", "0x0", "-o", "DIR/x.png"},
     2,
     "--size must be WxH, each from 1 to 16384\n",
     "--size は WxH の形で、それぞれ 1 から 16384 までです\n"},
    {"a definition the sprite lacks",
     {"render", "DIR/s.ypf", "--def", "3", "--image", "0", "-o", "DIR/x.png"},
     1,
     "no definition 3: the file has 1\n",
     "定義 3 はありません: ファイルの定義は 1 個です\n"},
};

// Kana, CJK ideographs and punctuation, full-width forms.
bool HasJapanese(const std::string& text)
{
    // The ranges below are code points, so the bytes are first turned into UTF-16, where the
    // characters looked for take one unit each. Halves of surrogate pairs lie outside the ranges
    // and do not count.
    const std::u16string wide = kelvandor::FromUtf8(text);
    // One such character is enough. The test therefore proves that an English text has none, but
    // not that a Japanese one is fully translated. The "×" in the huge.dat message is U+00D7,
    // outside the ranges, so that text still passes as English.
    return std::any_of(wide.begin(), wide.end(), [](char16_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

// Used on the arguments and on the expected message alike, so both name the same path. Texts where
// DIR is meant literally, such as "DIR is required" in UsageErrors, must not pass through here.
std::string InDir(std::string text, const std::string& dir)
{
    // The search resumes after the inserted path, not inside it. With "/tmp/DIR1" put in for the
    // DIR of "DIR/x", the next search starts at 9, so the DIR within the path is not replaced
    // again and the loop ends.
    for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos; at += dir.size())
        text.replace(at, 3, dir);
    return text;
}

// The parameter pairs a message with a locale, so SetUp builds the same set of scratch files
// afresh for each pair.
class CliLanguage : public kelvandor::testing::CliTest,
                    public ::testing::WithParamInterface<std::tuple<MessageCase, LocaleCase>> {
protected:
    void SetUp() override
    {
        // The first name gives extract one member to skip, as member 0; the second gives --set and
        // --remove a real name to collide on. The order matters because the expected message holds
        // the number.
        Archive(DatFromMembers({{Ascii("..\\x"), {1, 2}}, {Ascii("kept.bin"), {3}}}));
        YpfFile sprite;
        // One definition holding one default image: --def 0 --image 0 exists, while --def 3 is
        // answered with "the file has 1".
        sprite.Definitions = {{.ImageDefs = {{}}}};
        Bytes bytes = YpfBytes(sprite);
        Write(bytes, "s.ypf");
        // Runs only after the whole sprite has been written as s.ypf. Half the length is 28 bytes,
        // the very place where image 0's first two bytes would be read, and the message quotes
        // that 28. Any change to the sprite's size moves it.
        bytes.resize(bytes.size() / 2);
        Write(bytes, "cut.ypf");
        Write({}, "empty.dat");
        Write(DatFromMembers({{Ascii("Portals.tbl"), PortalTable({{1, 2, 3}})}}), "portals.dat");
        // The count claims 1,000,000 entries but only one entry's 36 bytes follow. The file is 4 +
        // 36 = 40 bytes long, hence "the index ends at byte 40".
        Write(ByteWriter().I32(1000000).Zeros(36).Take(), "huge.dat");
        // Kept in an archive of its own: inside data.dat it would add a second skipped line to the
        // extract row, which compares the whole of stderr.
        Write(DatFromMembers({{Ascii("time 12:30.txt"), {1}}}), "colon.dat");
    }
};

TEST_P(CliLanguage, SaysItAllInTheLocalesLanguage)
{
    const auto& [message, locale] = GetParam();
    const std::string dir = Dir.Path().string();
    std::vector<std::string> argv{Cli};
    for (const std::string& a : message.args)
        argv.push_back(InDir(a, dir));
    const auto r = RunProcess(argv, locale.environment);
    EXPECT_EQ(r.ExitCode, message.exitCode) << r.Err;
    const bool japanese = locale.expected == Language::Japanese;
    const std::string expected = InDir(japanese ? message.japanese : message.english, dir);
    // The system words its reason in Japanese only if that locale is installed on the machine, so
    // the text after the prefix may be in either language. The checks are the prefix, the closing
    // newline and, through the count, that everything stays on one line.
    if (message.endsInSystemReason && japanese) {
        EXPECT_EQ(r.Err.substr(0, expected.size()), expected) << r.Err;
        EXPECT_TRUE(r.Err.ends_with("\n")) << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    } else {
        EXPECT_EQ(r.Err, expected);
    }
    // After an exact match this tests the table itself: a Japanese text pasted into the English
    // column would pass the comparison and fail here.
    EXPECT_EQ(HasJapanese(r.Err), japanese) << r.Err;
}

// Combine runs every message under every locale, so a new row in either table is multiplied by the
// length of the other.
INSTANTIATE_TEST_SUITE_P(Cli, CliLanguage, ::testing::Combine(::testing::ValuesIn(Messages), ::testing::ValuesIn(Locales)));

// The help and the usage errors: their headings and CLI11's own words too.
TEST(CliHelp, SpeaksTheLocalesLanguage)
{
    const EnvironmentChanges english = {"LC_ALL", "LC_MESSAGES", "LANG=C"};
    const EnvironmentChanges japanese = {"LC_ALL", "LC_MESSAGES", "LANG=ja_JP.UTF-8"};

    auto r = RunProcess({Cli, "--help"}, english);
    EXPECT_EQ(r.ExitCode, 0);
    // The samples come from different places: the usage line, a heading, the help option's own
    // description and a command's description. A source left untranslated shows up on its own.
    for (const char* text : {"Usage: ", "Subcommands:\n", "Print this help message and exit", "Show a sprite file's header"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    EXPECT_FALSE(HasJapanese(r.Out)) << r.Out;

    r = RunProcess({Cli, "--help"}, japanese);
    EXPECT_EQ(r.ExitCode, 0);
    for (const char* text : {"使い方: ", "サブコマンド:\n", "このヘルプを表示して終了します",
                             "スプライト ファイルのヘッダー、定義、画像、アニメーションを表示します"})
        EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
    // Latin letters as such cannot be ruled out in the Japanese help, because option and command
    // names stay as they are. The check is for an English heading left behind.
    EXPECT_EQ(r.Out.find("Usage"), std::string::npos) << r.Out;

    // A subcommand's help option stands with its other options, under one heading.
    r = RunProcess({Cli, "list", "--help"}, japanese);
    EXPECT_EQ(r.ExitCode, 0);
    const size_t heading = r.Out.find("オプション:\n");
    EXPECT_NE(heading, std::string::npos) << r.Out;
    // Looks for a second heading past the first. If the first was missing, the expectation above
    // has failed without stopping the test, and npos + 1 wraps to 0, so this simply searches the
    // whole text.
    EXPECT_EQ(r.Out.find("オプション:\n", heading + 1), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Options"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("このヘルプを表示して終了します"), std::string::npos) << r.Out;

    r = RunProcess({Cli, "list"}, japanese);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "ARCHIVE は必須です\n詳しくは --help を付けて実行してください。\n");
    r = RunProcess({Cli, "list"}, english);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "ARCHIVE is required\nRun with --help for more information.\n");
    r = RunProcess({Cli, "list", "a.dat", "b.dat"}, japanese);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "予期しない引数です: \"b.dat\"\n詳しくは --help を付けて実行してください。\n");
}

// Every command's usage errors, the option parser's own among them, in
// each language; a value the user typed quoted, a control character never
// raw. Nothing here needs a file: each fails before any is read.
struct UsageCase {
    const char* desc;
    std::vector<std::string> args;
    // Only the first line, without its newline. The test appends the "Run with --help" line, which
    // every usage error ends with, in the matching language.
    std::string english;
    std::string japanese;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.desc; }

// Must stand above UsageErrors: globals of one source file are initialised from top to bottom, and
// the table joins this string into its texts while it is being built.
const std::string Encodings = "euc-kr, cp949, shift-jis, gbk, utf-8";

// Where an argument holds the escape byte, the message must show it in the shell's $'...' form:
// byte 0x1B is octal 033, so four printable characters, \033, take its place. An ordinary value is
// put in plain double quotes. 99999999999 is above the largest 32-bit number, 4294967295, and gets
// the same answer as "abc".
const UsageCase UsageErrors[] = {
    {"no command", {}, "A subcommand is required", "サブコマンドが必要です"},
    {"list without its archive", {"list"}, "ARCHIVE is required", "ARCHIVE は必須です"},
    {"list with a second archive", {"list", "a.dat", "b.dat"}, "The following argument was not expected: \"b.dat\"",
     "予期しない引数です: \"b.dat\""},
    {"an argument with a terminal control", {"list", "a.dat", "\x1B[2J"},
     "The following argument was not expected: $'\\033[2J'", "予期しない引数です: $'\\033[2J'"},
    {"an unknown option", {"list", "--frob", "a.dat"}, "unknown option \"--frob\"", "不明なオプションです: \"--frob\""},
    {"extract without -o", {"extract", "a.dat"}, "--output is required", "--output は必須です"},
    {"-o with no value", {"extract", "a.dat", "-o"}, "--output needs 1 value", "--output には値が 1 個必要です"},
    {"an index that is no number", {"info", "a.dat", "--index", "abc"}, "--index: \"abc\" is not a whole number it takes",
     "--index: \"abc\" は指定できる整数ではありません"},
    {"an index past 32 bits", {"info", "a.dat", "--index", "99999999999"},
     "--index: \"99999999999\" is not a whole number it takes", "--index: \"99999999999\" は指定できる整数ではありません"},
    {"a member by name and by index", {"info", "a.dat", "--member", "x", "--index", "1"}, "--member excludes --index",
     "--member と --index は同時に指定できません"},
    {"an encoding with a terminal control", {"info", "a.dat", "--encoding", "\x1B[2J"},
     "--encoding: unknown encoding $'\\033[2J': use one of " + Encodings,
     "--encoding: 不明なエンコーディング $'\\033[2J': 次のいずれかを指定してください: " + Encodings},
    {"render without a definition", {"render", "s.ypf", "--image", "0", "-o", "x.png"}, "--def is required",
     "--def は必須です"},
    {"a definition that is no number", {"render", "s.ypf", "--def", "x", "--image", "0", "-o", "x.png"},
     "--def: \"x\" is not a whole number it takes", "--def: \"x\" は指定できる整数ではありません"},
    {"a format not in the set", {"portals", "a.dat", "--format", "xml"}, "--format: \"xml\" is not one of text, csv, json",
     "--format: \"xml\" は text, csv, json のどれでもありません"},
    {"a contact sheet without --all-sprites", {"export", "a.dat", "--contact-sheet", "x.png"},
     "--contact-sheet requires --all-sprites", "--contact-sheet は --all-sprites と一緒に指定してください"},
    {"a matte with a terminal control", {"export", "s.ypf", "-o", "out", "--gif", "--matte", "\x1B[2J"},
     "--matte: $'\\033[2J' is not a colour: give it as #RRGGBB, for example #FFFFFF",
     "--matte: $'\\033[2J' は色ではありません: #FFFFFF のように #RRGGBB で指定してください"},
    {"export writing nothing", {"export", "s.ypf"}, "-o/--output or --contact-sheet is required",
     "-o/--output か --contact-sheet が必要です"},
    {"import without its folder", {"import"}, "DIR is required", "DIR は必須です"},
    {"pack without -o", {"pack", "d"}, "--output is required", "--output は必須です"},
    {"a replacement that is no NAME=FILE", {"replace", "a.dat", "-o", "n.dat", "--set", "bad"},
     "--set: expected NAME=FILE: \"bad\"", "--set: NAME=FILE の形で指定してください: \"bad\""},
    {"diff with one side", {"diff", "a.dat"}, "NEW is required", "NEW は必須です"},
    {"snapshot without -o", {"snapshot", "a.dat"}, "--output is required", "--output は必須です"},
    {"apply told both ways", {"apply", "m.zip", "a.dat", "-o", "n.dat", "--skip-conflicts", "--mod-wins"},
     "--skip-conflicts excludes --mod-wins", "--skip-conflicts と --mod-wins は同時に指定できません"},
};

// Needs no scratch folder, so it does not build on CliTest. The bool in the parameter is true for
// Japanese.
class CliUsage : public ::testing::TestWithParam<std::tuple<UsageCase, bool>> {};

TEST_P(CliUsage, IsToldInTheLocalesLanguage)
{
    const auto& [usage, japanese] = GetParam();
    std::vector<std::string> argv{Cli};
    argv.insert(argv.end(), usage.args.begin(), usage.args.end());
    const auto r = RunProcess(argv, japanese ? EnvironmentChanges{"LC_ALL", "LC_MESSAGES", "LANG=ja_JP.UTF-8"}
                                             : EnvironmentChanges{"LC_ALL", "LC_MESSAGES", "LANG=C"});
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Err, japanese ? usage.japanese + "\n詳しくは --help を付けて実行してください。\n"
                              : usage.english + "\nRun with --help for more information.\n");
    EXPECT_EQ(HasJapanese(r.Err), japanese) << r.Err;
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUsage, ::testing::Combine(::testing::ValuesIn(UsageErrors), ::testing::Bool()),
                         [](const auto& info) {
                             // Combine varies its last generator fastest and Bool gives false
                             // first, so index 2k is row k in English and 2k + 1 the same row in
                             // Japanese: index 5 becomes "2_ja". The suffix keeps the two apart,
                             // as GoogleTest requires unique names. A further generator would
                             // break the division by 2.
                             return std::to_string(info.index / 2) + (std::get<1>(info.param) ? "_ja" : "_en");
                         });

// The text in another character set, as iconv gives it.
std::string Converted(const std::string& text, const char* charset)
{
    const iconv_t converter = iconv_open(charset, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << charset;
    // Twice the input is ample for the sets used here: a kana takes 3 bytes in UTF-8 and 2 in
    // EUC-JP or Shift_JIS, and ASCII takes one in each.
    std::string out(text.size() * 2, '\0');
    char* in = const_cast<char*>(text.data());
    size_t left = text.size(), room = out.size();
    char* at = out.data();
    // A character the target set lacks makes iconv fail, so callers must already have written "?"
    // in its place. Both sets used here carry no shift state; a stateful one would need a further
    // call to flush it.
    EXPECT_NE(iconv(converter, &in, &left, &at, &room), static_cast<size_t>(-1)) << text;
    iconv_close(converter);
    // room is what iconv left unused, so the difference is what it wrote. One kanji of 3 bytes
    // gets a buffer of 6, fills 2, leaves 4, and the result is 2 bytes long.
    out.resize(out.size() - room);
    return out;
}

// Under a locale of another character set, the messages come out in it;
// the locale need not be installed, only named. A character the set lacks
// shows as "?".
TEST(CliCharset, MessagesComeInTheLocalesCharacterSet)
{
    const struct {
        const char* desc;
        const char* lang;
        const char* charset;
    } locales[] = {{"EUC-JP", "LANG=ja_JP.EUC-JP", "EUC-JP"}, {"Shift_JIS", "LANG=ja_JP.SJIS", "SHIFT_JIS"}};
    for (const auto& locale : locales) {
        SCOPED_TRACE(locale.desc);
        // LC_CTYPE is cleared as well, since it outranks LANG in choosing the character set; left
        // over from outside, it could override the one under test.
        const EnvironmentChanges environment{"LC_ALL", "LC_MESSAGES", "LC_CTYPE", locale.lang};
        auto r = RunProcess({Cli, "list"}, environment);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Err, Converted("ARCHIVE は必須です\n詳しくは --help を付けて実行してください。\n", locale.charset));

        r = RunProcess({Cli, "list", "a.dat", "\xEB\xB6\x88\xEA\xBD\x83.ypf"}, environment);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(r.Err, Converted("予期しない引数です: \"??.ypf\"\n詳しくは --help を付けて実行してください。\n", locale.charset));

        r = RunProcess({Cli, "--help"}, environment);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_NE(r.Out.find(Converted("使い方: ", locale.charset)), std::string::npos) << r.Out;
    }
    // UTF-8, however it is spelt, is left as it is.
    const auto r = RunProcess({Cli, "list"}, {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG=ja_JP.utf8"});
    EXPECT_EQ(r.Err, "ARCHIVE は必須です\n詳しくは --help を付けて実行してください。\n");
}

} // namespace
