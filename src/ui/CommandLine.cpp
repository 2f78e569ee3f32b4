/*
 * Works out what the program was started to do. AnswerHelpOrVersion looks at the raw argv;
 * ArchiveArgument and LooseFileArgument take a list, either from ProgramArguments, which needs no
 * application object, or from ApplicationArguments, which does. Both judge the first entry alone
 * and answer with an empty string when it is not theirs to open.
 */
#include "CommandLine.h"

#include "LooseFile.h"
#include "Paths.h"

#include "Version.h"
#include "formats/MemberKind.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <string_view>

namespace kelvandor::ui {

namespace {

constexpr const char* HelpText =
    "Usage: kelvandor [ARCHIVE.dat | SPRITE.ypf | Portals.tbl]\n"
    "Kelvandor: a viewer for the game's .dat archives, their .ypf sprites and the portal table.\n"
    "\n"
    "Opens the main window. ARCHIVE.dat, when it names an existing file whose name ends in .dat\n"
    "(in any case), is opened in it. SPRITE.ypf, an existing file whose name ends in .ypf, opens\n"
    "in the sprite viewer, and an existing file named Portals.tbl in the text window, above the\n"
    "empty main window; both are reloaded whenever the file changes on disk. Any other argument\n"
    "is ignored without a message.\n"
    "\n"
    "Options:\n"
    "  --help          Print this help and exit\n"
    "  --version       Print the version and exit\n";

bool IsExistingFile(const QString& path)
{
    // QFileInfo follows symbolic links: a link to a folder is refused, and a link whose target is
    // gone does not exist.
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

} // namespace

bool AnswerHelpOrVersion(int argc, char** argv)
{
    // Neither could name an archive: only names ending in ".dat" open.
    if (argc < 2)
        return false;
    // Later arguments are not looked at: for "a.dat --help" this returns false and the program
    // starts as usual.
    const std::string_view first = argv[1];
    if (first == "--version") {
        std::fputs("kelvandor " KELVANDOR_VERSION "\n", stdout);
        return true;
    }
    if (first == "--help") {
        std::fputs(HelpText, stdout);
        return true;
    }
    return false;
}

QStringList ProgramArguments(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program's name, so an argc of 0 or 1 gives an empty list.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList ApplicationArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

QString ArchiveArgument(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    // Made absolute before the checks, so the path tested is the very one returned: "a.dat"
    // started from /data is tested and returned as "/data/a.dat".
    const QString first = QString::fromStdU16String(os::AbsolutePath(ToPath(arguments.first())).u16string());
    if (!IsExistingFile(first) || !IsArchiveName(first.toStdU16String()))
        return {};
    return first;
}

QString LooseFileArgument(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    const QString& first = arguments.first();
    if (!IsExistingFile(first) || LooseFileKind(first) == TMemberKind::Other)
        return {};
    return first;
}

} // namespace kelvandor::ui
