// The program entry: the application object, the main window first (its
// creation runs the command-line open), then the secondary windows, hidden.

#include "AppInfo.h"
#include "ArchivePreload.h"
#include "ErrorBoundary.h"
#include "LooseFile.h"
#include "Main.h"
#include "QuitSignals.h"
#include "TextForm.h"
#include "ypf.h"

#include "Version.h"

#include <QIcon>

#include <cstdio>
#include <memory>
#include <string_view>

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

} // namespace

int main(int argc, char** argv)
{
    using namespace kelvandor::ui;
    // Answered before the application object exists, so that they need no
    // display. Neither could name an archive: only names ending in ".dat" open.
    if (argc > 1) {
        const std::string_view first = argv[1];
        if (first == "--version") {
            std::fputs("kelvandor " KELVANDOR_VERSION "\n", stdout);
            return 0;
        }
        if (first == "--help") {
            std::fputs(HelpText, stdout);
            return 0;
        }
    }
    // A large archive named on the command line is read while the window
    // system starts.
    std::unique_ptr<TArchivePreload> preload = PreloadArchiveArgument(argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    LoadQtTranslations();
    QuitOnTerminationSignals();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvandor")));
    auto* frmDD = new TfrmDD(arguments, std::move(preload));
    // Owned by the main window, so they stay above it; hidden until used.
    auto* frmypf = new Tfrmypf(frmDD);
    auto* frmText = new TfrmText(frmDD);
    frmDD->SetPreviewWindows(frmypf, frmText);
    frmDD->show();
    // A sprite file or portal table named on the command line opens above
    // the empty main window.
    Guarded([&] { frmDD->LooseFiles()->OpenArgument(arguments); });
    const int rc = QApplication::exec();
    delete frmDD;
    return rc;
}
