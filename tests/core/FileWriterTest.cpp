// The one file writer: names checked against the chosen folder, no symbolic
// link followed on the way or at the name, missing folders made only when
// asked, a failure that leaves neither a half file nor a lost old one, a
// replaced file's mode kept, no input written over, temporaries gone when a
// signal ends the process; and inputs opened only when they are files.

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/Streams.h"
#include "platform/Folders.h"
#include "platform/Temporaries.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;
namespace fs = std::filesystem;

namespace {

// What lies in the chosen folder before the write, made by Plant.
enum class Plant { Nothing, OldFile, LinkAtName, LinkedFolderOnTheWay, FolderAtName };

// One row of the table below. fillFails and refusal choose between three endings: neither set
// means the write succeeds, fillFails means the fill's own exception comes out, and refusal alone
// means the writer itself throws EFCreateError. fillFails is asked first, so a refusal text in
// such a row would not be looked at.
struct WriteCase {
    const char* desc;
    Plant plant;
    const char* relative;
    TSubfolders subfolders;
    bool fillFails;
    // The outcome: the bytes at relative afterwards (nullptr: no file
    // there), and the reason a refusal's message carries.
    const char* expectedBytes;
    // Only a fragment, searched for inside the message; nullptr when the writer is not expected to
    // refuse.
    const char* refusal;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriteCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.desc; }

class FileWriterCases : public ::testing::TestWithParam<WriteCase> {
protected:
    // GoogleTest builds a new fixture for each row, so no row sees the files another one planted.
    TempDir Dir;
};

// The terminating zero is left out: "old" gives three bytes, not four.
Bytes AsBytes(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

TEST_P(FileWriterCases, WritesWholeFilesInsideTheFolderOrNothing)
{
    const WriteCase& c = GetParam();
    // The chosen folder is a child of Dir, so that the victim file and the elsewhere folder lie
    // outside it but still where the test can look at them.
    const fs::path root = Dir / "out";
    fs::create_directories(root);
    // Made for every row, also those that plant no link, so the checks at the end need no case
    // distinction.
    WriteFile(Dir / "victim", AsBytes("victim"));
    fs::create_directories(Dir / "elsewhere");
    switch (c.plant) {
    case Plant::Nothing:
        break;
    case Plant::OldFile:
        fs::create_directories((root / c.relative).parent_path());
        WriteFile(root / c.relative, AsBytes("old"));
        break;
    case Plant::LinkAtName:
        fs::create_symlink(Dir / "victim", root / c.relative);
        break;
    case Plant::LinkedFolderOnTheWay:
        // The link is always called sub, so a row with this plant needs a relative name that
        // starts with "sub/".
        fs::create_directory_symlink(Dir / "elsewhere", root / "sub");
        break;
    case Plant::FolderAtName:
        fs::create_directories(root / c.relative);
        break;
    }

    const TOutputFolder folder(root);
    const auto write = [&] {
        folder.WriteFile(c.relative, c.subfolders, [&](TStream& s) {
            // Bytes go out before the throw, so a failing fill leaves a partly written file that
            // the writer has to get rid of.
            s.WriteBuffer("new", 3);
            if (c.fillFails)
                throw EReadError();
        });
    };
    if (c.refusal == nullptr && !c.fillFails) {
        write();
    } else if (c.fillFails) {
        // The exception of the fill must arrive with its own type, not wrapped into the writer's
        // EFCreateError.
        EXPECT_THROW(write(), EReadError);
    } else {
        // An empty optional means that no EFCreateError came. ASSERT leaves the test there, before
        // the message is dereferenced.
        const std::optional<std::string> message = ThrownMessage<EFCreateError>(write);
        ASSERT_TRUE(message) << "not refused";
        // The message has to show the full path, although the writer was only given the name
        // relative to its folder.
        EXPECT_NE(message->find((root / c.relative).string()), std::string::npos) << *message;
        EXPECT_NE(message->find(c.refusal), std::string::npos) << *message;
    }

    // For the nullptr rows symlink_status looks at the entry itself. A status that follows links
    // would see the planted link at a.bin as the regular file victim and fail a correct refusal.
    if (c.expectedBytes != nullptr)
        EXPECT_EQ(ReadFile(root / c.relative), AsBytes(c.expectedBytes));
    else
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root / c.relative)));
    // Nothing reached through a link, and no temporary file left behind.
    EXPECT_EQ(ReadFile(Dir / "victim"), AsBytes("victim"));
    // Catches a write through the linked sub folder, and also a folder made there: "sub/x/a.bin"
    // with Create would leave x in elsewhere if the link were followed.
    EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
    // The walk goes into subfolders too, since a temporary may lie beside its target rather than
    // at the top.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".~kelvandor-"), std::string::npos) << entry.path();
}

constexpr const char* LinkRefusal = "シンボリックリンクはたどりません";

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterCases,
    ::testing::Values(
        WriteCase{"a new file", Plant::Nothing, "a.bin", TSubfolders::MustExist, false, "new", nullptr},
        WriteCase{"an old file is replaced", Plant::OldFile, "a.bin", TSubfolders::MustExist, false, "new", nullptr},
        WriteCase{"a failing fill keeps the old file", Plant::OldFile, "a.bin", TSubfolders::MustExist, true, "old", nullptr},
        WriteCase{"a failing fill leaves no file", Plant::Nothing, "a.bin", TSubfolders::MustExist, true, nullptr, nullptr},
        WriteCase{"a missing folder is made when asked", Plant::Nothing, "sub/deeper/a.bin", TSubfolders::Create, false, "new", nullptr},
        WriteCase{"a missing folder is an error otherwise", Plant::Nothing, "sub/a.bin", TSubfolders::MustExist, false, nullptr, "No such file"},
        WriteCase{"a link at the name", Plant::LinkAtName, "a.bin", TSubfolders::MustExist, false, nullptr, LinkRefusal},
        WriteCase{"a link to a folder on the way", Plant::LinkedFolderOnTheWay, "sub/a.bin", TSubfolders::MustExist, false, nullptr, LinkRefusal},
        WriteCase{"a link on the way, folders made", Plant::LinkedFolderOnTheWay, "sub/x/a.bin", TSubfolders::Create, false, nullptr, LinkRefusal},
        WriteCase{"a folder at the name", Plant::FolderAtName, "a.bin", TSubfolders::MustExist, false, nullptr, "directory"}));

// Each name would land outside out if it were simply joined: "a/../../x" goes into a, back to out
// and then up to dir/x. Create is passed so that a missing folder cannot be the reason for the
// refusal.
TEST(FileWriter, NamesThatLeadOutsideAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    const TOutputFolder folder(dir / "out");
    for (const char* relative : {"../x", "a/../../x", "/tmp/kelvandor-absolute", ""}) {
        EXPECT_THROW(folder.WriteFile(relative, TSubfolders::Create, Bytes{1}), EUnsafeName) << relative;
    }
    // Looks from dir, one level above out, because that is where "../x" would appear. FilesUnder
    // lists files and not folders, so out itself does not show up.
    EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{});
    // Joining an absolute path replaces the left side altogether, so this file would lie outside
    // dir and needs a look of its own.
    EXPECT_FALSE(fs::exists("/tmp/kelvandor-absolute"));

    // Archive member names are UTF-16 and may use backslashes, so they are checked by
    // CheckedMemberPath, which tells the kind of problem as well as its text.
    for (const auto& [name, problem, text] :
         {std::tuple{u"", TNameProblem::Empty, "名前が空です"}, std::tuple{u"..\\x", TNameProblem::Escapes, "フォルダーの外を指す名前です"}}) {
        try {
            (void)CheckedMemberPath(name);
            // Reached only if nothing was thrown; FAIL returns from the whole test.
            FAIL();
        } catch (const EUnsafeName& e) {
            EXPECT_EQ(e.Problem(), problem);
            EXPECT_STREQ(e.what(), text);
        }
    }
    // On POSIX a backslash is an ordinary character in a file name. The comparison holds only if
    // the name was split there into the folder chr and the file body.ypf.
    EXPECT_EQ(CheckedMemberPath(u"chr\\body.ypf"), fs::path("chr") / "body.ypf");
}

// The order matters: the folder object is made first, then its directory is renamed and a link put
// at the old path. Bytes that arrive in moved show that the object holds on to the directory it
// opened and does not look up the path again.
TEST(FileWriter, TheChosenFolderStaysTheOneWrittenIntoWhenItsPathIsMoved)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    const TOutputFolder folder(dir / "out");
    fs::rename(dir / "out", dir / "moved");
    // The target elsewhere is never made, so the link dangles, and the last check can simply ask
    // whether elsewhere has come into being.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out");
    folder.WriteFile("a.bin", TSubfolders::MustExist, Bytes{1, 2});
    EXPECT_EQ(ReadFile(dir / "moved" / "a.bin"), (Bytes{1, 2}));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(FileWriter, SubfoldersAreWalkedWithoutFollowingLinks)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "link");
    const TOutputFolder folder(dir / "out");
    // The link is tried as the last part of the path and then as a part on the way, where Create
    // would otherwise make x inside elsewhere.
    EXPECT_THROW((void)folder.Subfolder("link", TSubfolders::Create), EFCreateError);
    EXPECT_THROW((void)folder.Subfolder(fs::path("link") / "x", TSubfolders::Create), EFCreateError);
    // One call makes both missing levels. The result is a folder in its own right: names given to
    // it are relative to a/b.ypf, while its Path still tells the whole way.
    const TOutputFolder made = folder.Subfolder(fs::path("a") / "b.ypf", TSubfolders::Create);
    made.WriteFile("sprite.json", TSubfolders::MustExist, Bytes{'{', '}'});
    EXPECT_EQ(made.Path(), dir / "out" / "a" / "b.ypf");
    EXPECT_EQ(ReadFile(dir / "out" / "a" / "b.ypf" / "sprite.json"), (Bytes{'{', '}'}));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(FileWriter, ANamedFileIsReplacedWholeOrKeptAndErrorsNameItsWholePath)
{
    TempDir dir;
    const fs::path target = dir / "picture.png";
    WriteFile(target, {1});
    WriteNamedFile(target, Bytes{2, 3});
    EXPECT_EQ(ReadFile(target), (Bytes{2, 3}));
    // The fill has already written a byte when it throws, so the target keeps {2, 3} only if that
    // byte went somewhere else than into the target.
    EXPECT_THROW(WriteNamedFile(target, [](TStream& s) {
                     s.WriteBuffer("x", 1);
                     throw EWriteError();
                 }),
                 EWriteError);
    EXPECT_EQ(ReadFile(target), (Bytes{2, 3}));
    EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{"picture.png"});

    const fs::path missing = dir / "no" / "x.png";
    const std::optional<std::string> missingFolder = ThrownMessage<EFCreateError>([&] { WriteNamedFile(missing, Bytes{1}); });
    ASSERT_TRUE(missingFolder) << "not refused";
    EXPECT_NE(missingFolder->find("\"" + missing.string() + "\""), std::string::npos) << *missingFolder;

    // A relative name is shown made whole.
    const fs::path here = fs::current_path();
    // The working directory belongs to the whole process and is set back at the end of the test.
    // The checks in between are therefore EXPECT and not ASSERT: an ASSERT would return early and
    // leave later tests in this folder. value_or keeps an empty optional from being dereferenced.
    fs::current_path(dir.Path());
    const std::optional<std::string> relative =
        ThrownMessage<EFCreateError>([] { WriteNamedFile(fs::path("no") / "y.png", Bytes{1}); });
    EXPECT_TRUE(relative) << "not refused";
    EXPECT_NE(relative.value_or("").find((dir / "no" / "y.png").string()), std::string::npos) << relative.value_or("");
    fs::current_path(here);
}

// Gives the permission, set-id and sticky bits without the file type: a regular file with st_mode
// 0100640 yields 0640. If stat fails, the zeroed struct makes the result 0 and the EXPECT reports
// the path.
mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(FileWriter, AReplacedFileKeepsItsModeAndLosesItsOtherLinks)
{
    // 0444 has no write bit even for the owner, yet the file can be replaced, because putting
    // another file under the name needs rights on the folder and not on the old file.
    const mode_t modes[] = {0600, 0640, 0604, 0444, 0755, 0700};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const fs::path target = dir / "private.bin";
        WriteFile(target, {1});
        // chmod is not subject to the creation mask, so the file has exactly this mode, whatever
        // mask the test runs under.
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        // Both names now stand for one file. Writing in place would change what other-name.bin
        // holds; replacing leaves it alone and gives target a file with a link count of 1.
        fs::create_hard_link(target, dir / "other-name.bin");
        WriteNamedFile(target, Bytes{2});
        EXPECT_EQ(ReadFile(target), Bytes{2});
        EXPECT_EQ(ModeOf(target), mode);
        // Replaced, not rewritten in place: the other name keeps the old file.
        EXPECT_EQ(ReadFile(dir / "other-name.bin"), Bytes{1});
        EXPECT_EQ(fs::hard_link_count(target), 1u);
    }

    // A new file gets what the creation mask leaves of read and write for all.
    TempDir dir;
    // umask can be read only by setting it, so a value is put in and the old one restored at once.
    // With a mask of 022 the new file is expected to have 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    WriteNamedFile(dir / "new.bin", Bytes{1});
    EXPECT_EQ(ModeOf(dir / "new.bin"), 0666 & ~mask);
}

TEST(FileWriter, AFileTheProcessHasReadIsNeverWrittenOverWhateverItsName)
{
    struct Case {
        const char* desc;
        // Makes the file an input in one particular way. The streams are temporaries or locals of
        // the lambdas, so the file is closed again before the write: the refusal cannot rest on an
        // open handle.
        void (*read)(const fs::path&);
        bool throughLink; // written at a second name of the input
    };
    const Case cases[] = {
        {"read whole, closed before the write",
         [](const fs::path& p) { TFileStream(p, TFileStream::Mode::OpenReadDenyWrite); }, false},
        {"read through a buffer", [](const fs::path& p) { TBufferedFileStream stream(p); }, false},
        {"reached through a hard link",
         [](const fs::path& p) { TFileStream(p, TFileStream::Mode::OpenReadDenyWrite); }, true},
        {"opened as a file that may have gone",
         [](const fs::path& p) { os::Close(os::OpenRegularReadDenyWrite(p)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        TempDir dir;
        const fs::path input = dir / "input.ypf";
        WriteFile(input, {7, 7});
        c.read(input);
        // The second name is made only after the read, so it was never opened itself. The writer
        // has to recognise the file behind it, not the path.
        const fs::path target = c.throughLink ? dir / "alias.png" : input;
        if (c.throughLink)
            fs::create_hard_link(input, target);
        try {
            WriteNamedFile(target, Bytes{1});
            ADD_FAILURE() << "written over";
        } catch (const EFCreateError& e) {
            // The message names the path that was to be written, so in the hard link case it shows
            // alias.png and not input.ypf.
            EXPECT_EQ(std::string(e.what()),
                      "ファイル \"" + target.string() + "\" を作成できません。読み込んだファイルの上には書き込みません");
        }
        // The filling itself may open the input: checked again before the
        // file is put in place.
        const fs::path late = dir / "late.bin";
        // Nothing has read late.bin when WriteNamedFile starts, so a check at the start alone
        // would let it pass. The fill then opens it, and the write must still be refused.
        WriteFile(late, {5});
        EXPECT_THROW(WriteNamedFile(late, [&](TStream& s) {
                         TFileStream source(late, TFileStream::Mode::OpenReadDenyWrite);
                         s.CopyFrom(source, 1);
                     }),
                     EFCreateError);
        EXPECT_EQ(ReadFile(input), (Bytes{7, 7}));
        EXPECT_EQ(ReadFile(late), Bytes{5});
        // Another file beside it is written as ever.
        WriteNamedFile(dir / "output.png", Bytes{3});
        EXPECT_EQ(ReadFile(dir / "output.png"), Bytes{3});
        // Kept in the sorted order FilesUnder gives, hence alias.png goes in at the front. The
        // list also shows that the refused writes left no temporary behind.
        std::vector<std::string> expected{"input.ypf", "late.bin", "output.png"};
        if (c.throughLink)
            expected.insert(expected.begin(), "alias.png");
        EXPECT_EQ(FilesUnder(dir.Path()), expected);
    }
}

// What a name in the folder holds, weighed against bytes about to be
// written there; a file only compared is no input, so it may be replaced.
TEST(FileWriter, ComparesWhatANameHoldsWithoutMakingItAnInput)
{
    TempDir dir;
    WriteFile(dir / "same", {1, 2, 3});
    WriteFile(dir / "other", {1, 2, 4});
    WriteFile(dir / "longer", {1, 2, 3, 4});
    WriteFile(dir / "empty", {});
    std::filesystem::create_symlink(dir / "same", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    const TOutputFolder folder(dir.Path());
    using E = TOutputFolder::TExisting;
    // The rows cover what comparing bytes alone would miss: longer starts with the same three
    // bytes, empty matches only an empty buffer, and link is NotAFile although the file it points
    // to holds exactly these bytes.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        E existing;
    };
    for (const Case& c : {Case{"missing", {1}, E::None}, Case{"same", {1, 2, 3}, E::Same}, Case{"other", {1, 2, 3}, E::Different},
                          Case{"longer", {1, 2, 3}, E::Different}, Case{"empty", {}, E::Same}, Case{"empty", {0}, E::Different},
                          Case{"link", {1, 2, 3}, E::NotAFile}, Case{"folder", {}, E::NotAFile}})
        EXPECT_EQ(folder.Compare(c.name, c.bytes), c.existing) << c.name;
    // other was compared just above. Had that counted as reading an input, this write would be
    // refused with EFCreateError.
    folder.WriteFile("other", TSubfolders::MustExist, std::vector<uint8_t>{9});
    EXPECT_EQ(ReadFile(dir / "other"), Bytes{9});
}

TEST(FileWriter, InputsAreOpenedOnlyWhenTheyAreFiles)
{
    TempDir dir;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[1]);
    // What `<(...)` hands over, and a FIFO nobody writes: both refused at
    // once rather than read or waited on.
    const fs::path shellPipe = "/dev/fd/" + std::to_string(pipe[0]);
    // A plain blocking open of a FIFO for reading waits until somebody opens it for writing.
    // Nobody does here, so such an open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* reason;
    };
    // What is neither a file nor a folder gets the program's own text; a folder and a missing name
    // get the system's reason.
    const Case cases[] = {
        {dir / "fifo", "通常のファイルではありません"},
        {shellPipe, "通常のファイルではありません"},
        {"/dev/null", "通常のファイルではありません"},
        {dir.Path(), std::strerror(EISDIR)},
        {dir / "missing", std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            TFileStream stream(c.path, TFileStream::Mode::OpenReadDenyWrite);
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "ファイル " + c.path.string() + " は開けません。 " + c.reason + " ");
        }
        // The lower-level call reports the same five paths by an invalid handle instead of an
        // exception.
        EXPECT_EQ(os::OpenRegularReadDenyWrite(c.path), os::InvalidHandle);
    }
    ::close(pipe[0]);
}

// Runs body in a child process and returns what it wrote to the pipe it is
// given and how it ended.
std::pair<std::string, int> InChild(const std::function<void(int)>& body)
{
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    // The read below ends only when every write end of the pipe is closed, so the parent must give
    // up its own copy after the fork; otherwise it would wait for itself.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // The child leaves through _exit right after the body. It must not return into the test,
        // nor run exit handlers or flush output buffers copied from the parent.
        body(pipe[1]);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    // Reads to the end before waiting for the child: a child that says more than the pipe holds
    // would block in write while the parent blocked in waitpid.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The status is the raw one from waitpid, to be taken apart with WIFEXITED and its kin.
    return {said, status};
}

TEST(FileWriter, ANamedTemporaryIsRemovedWhenASignalEndsTheProcess)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        // Lets the parent hold back the signal until the child has its temporary. A signal sent
        // earlier could end the child before there was anything to remove.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const os::Handle folder = os::OpenFolder(dir.Path(), false).H;
            const os::Temporary temporary = os::CreateNamedTemporary(folder, ".~kelvandor-");
            const char state = temporary.File != os::InvalidHandle ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &state, 1);
            // The child has no way out of its own, so only the signal can end it, and no ordinary
            // clean-up at the end of a scope can remove the file.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char state = 0;
        // If the child dies early, the pipe closes and read returns 0, so the test fails here and
        // does not hang.
        ASSERT_EQ(::read(ready[0], &state, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(state, 'y');
        // The temporary must be seen under a name first, or the empty folder at the end would
        // prove nothing.
        EXPECT_EQ(FilesUnder(dir.Path()).size(), 1u);
        ::kill(pid, signal);
        // The folder is looked at only after the child has been reaped, when its clean-up is sure
        // to be over.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Ended by the signal itself, as without the clean-up.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{});
    }
}

TEST(FileWriter, AFailingWriteNamesTheFileAndTheSystemsReason)
{
    struct Case {
        const char* desc;
        bool copied; // from another file, inside the kernel; else from memory
    };
    for (const Case& c : {Case{"bytes from memory", false}, Case{"bytes copied from a file", true}}) {
        SCOPED_TRACE(c.desc);
        TempDir dir;
        const fs::path source = dir / "source.bin";
        // Written in the parent, where no limit holds. Its 65536 bytes are sixteen times the 4096
        // the child may write to a file, so both ways of writing run into the limit.
        WriteFile(source, Bytes(65536, 9));
        const fs::path target = dir / "target.bin";
        WriteFile(target, {1});
        // Done in a child because the size limit and the ignored signal hold for a whole process,
        // and an ordinary process cannot raise a lowered hard limit again.
        const auto [said, status] = InChild([&](int out) {
            // The limit on a file's size fails the write as a full disk
            // does, once its signal is ignored.
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            // Stays as it is if nothing is thrown, so the comparison with the expected message
            // then fails. The limit applies to files and not to pipes, so the message still gets
            // through to the parent.
            std::string message = "written";
            try {
                if (c.copied)
                    WriteNamedFile(target, [&](TStream& s) {
                        TFileStream from(source, TFileStream::Mode::OpenReadDenyWrite);
                        s.CopyFrom(from, 65536);
                    });
                else
                    WriteNamedFile(target, Bytes(65536, 9));
            } catch (const std::exception& e) {
                message = e.what();
            }
            [[maybe_unused]] const ssize_t n = ::write(out, message.data(), message.size());
        });
        // A normal exit shows that the child was not ended by SIGXFSZ and that the failure came
        // back as an error.
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(said, "ファイル \"" + target.string() + "\" に書き込めません。" + std::strerror(EFBIG));
        EXPECT_EQ(ReadFile(target), Bytes{1});
        EXPECT_EQ(FilesUnder(dir.Path()), (std::vector<std::string>{"source.bin", "target.bin"}));
    }
}

TEST(FileWriter, AnOutputTreeWritesEveryFileWhereItsNameSaysAndKeepsNoLinkedFolder)
{
    TempDir dir;
    // out does not exist yet, so the tree has to make it as well as the folders below it.
    OutputTree tree(dir / "out", true, TSubfolders::Create);
    // More folders than the tree keeps open, visited twice in turn, so
    // handles are dropped and opened again.
    std::vector<std::string> expected;
    // The rounds are the outer loop, so each folder comes up again only after the 39 others.
    for (int round = 0; round < 2; ++round)
        for (int folder = 0; folder < 40; ++folder) {
            const fs::path relative = fs::path("f" + std::to_string(folder)) / ("m" + std::to_string(round));
            tree.WriteFile(relative, [&](TStream& s) {
                // Gives each file its own byte from 0 to 79, so a file put into the wrong folder
                // is noticed: f3/m1 holds 3 * 2 + 1 = 7.
                const uint8_t byte = static_cast<uint8_t>(folder * 2 + round);
                s.WriteBuffer(&byte, 1);
            });
            expected.push_back(relative.generic_string());
        }
    tree.WriteFile("top.bin", [](TStream& s) { s.WriteBuffer("t", 1); });
    expected.push_back("top.bin");
    for (int folder = 0; folder < 40; ++folder)
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(ReadFile(dir / "out" / ("f" + std::to_string(folder)) / ("m" + std::to_string(round))),
                      Bytes{static_cast<uint8_t>(folder * 2 + round)});
    // The files were written in number order, but by name f10 comes before f2.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(dir / "out"), expected);

    // A folder kept open stays the one written into when its path is
    // swapped for a link; one walked anew refuses the link.
    fs::create_directories(dir / "elsewhere");
    // f39 was the last folder visited, so its handle is still held and the write follows the
    // directory to moved.
    fs::rename(dir / "out" / "f39", dir / "out" / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "f39");
    tree.WriteFile(fs::path("f39") / "late", [](TStream& s) { s.WriteBuffer("l", 1); });
    EXPECT_EQ(ReadFile(dir / "out" / "moved" / "late"), Bytes{'l'});
    // f0 was last visited 39 folders before f39, so its handle has been dropped. The tree must
    // look it up by name again and meets the link. Further writes to other folders before the f39
    // step could upset this difference.
    fs::rename(dir / "out" / "f0", dir / "out" / "moved0");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "f0");
    EXPECT_THROW(tree.WriteFile(fs::path("f0") / "late", [](TStream& s) { s.WriteBuffer("l", 1); }), EFCreateError);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(FileWriter, AnOutputTreeThatMakesNoFoldersNamesTheFileAMissingFolderStops)
{
    TempDir dir;
    fs::create_directories(dir / "out" / "there");
    OutputTree tree(dir / "out", false, TSubfolders::MustExist);
    tree.WriteFile(fs::path("there") / "a.bin", [](TStream& s) { s.WriteBuffer("a", 1); });
    // What fails is the folder missing, before b.bin comes into play, yet the message must name
    // the whole path of the file that could not be written.
    const std::optional<std::string> message = ThrownMessage<EFCreateError>(
        [&] { tree.WriteFile(fs::path("missing") / "b.bin", [](TStream& s) { s.WriteBuffer("b", 1); }); });
    ASSERT_TRUE(message);
    EXPECT_NE(message->find((dir / "out" / "missing" / "b.bin").string()), std::string::npos) << *message;
    EXPECT_EQ(FilesUnder(dir.Path()), (std::vector<std::string>{"out/there/a.bin"}));
}

} // namespace
