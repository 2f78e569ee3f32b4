// The program entry: the application object, the main window first (its
// creation runs the command-line open), then the secondary windows, hidden.

#include "AppInfo.h"
#include "ArchivePreload.h"
#include "CommandLine.h"
#include "ErrorBoundary.h"
#include "LooseFile.h"
#include "Main.h"
#include "QuitSignals.h"
#include "TextForm.h"
#include "ypf.h"

#include <QIcon>

#include <memory>

int main(int argc, char** argv)
{
    using namespace kelvandor::ui;
    // Answered before the application object exists, so that they need no
    // display.
    if (AnswerHelpOrVersion(argc, argv))
        return 0;
    // A large archive named on the command line is read while the window
    // system starts.
    std::unique_ptr<TArchivePreload> preload = PreloadArchiveArgument(argc, argv);
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    LoadQtTranslations();
    QuitOnTerminationSignals();

    const QStringList arguments = ApplicationArguments();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvandor")));
    auto* frmDD = new TfrmDD(arguments, std::move(preload));
    // Owned by the main window, so they stay above it; hidden until used.
    auto* frmypf = new Tfrmypf(frmDD);
    auto* frmText = new TfrmText(frmDD);
    frmDD->SetPreviewWindows(frmypf, frmText);
    frmDD->show();
    // A sprite file or portal table named on the command line opens above
    // the empty main window.
    WithErrorBox([&] { frmDD->LooseFiles()->OpenArgument(arguments); });
    const int rc = RunEventLoop();
    delete frmDD;
    return rc;
}
