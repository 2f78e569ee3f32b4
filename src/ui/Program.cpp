// The program entry: the application object, the main window first (its
// creation runs the command-line open), then the secondary windows, hidden.

#include "AppInfo.h"
#include "ErrorBoundary.h"
#include "Main.h"
#include "TextForm.h"
#include "ypf.h"

#include <QIcon>

int main(int argc, char** argv)
{
    using namespace kelvandor::ui;
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle());
    LoadQtTranslations();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvandor")));
    auto* frmDD = new TfrmDD(arguments);
    // Owned by the main window, so they stay above it; hidden until used.
    auto* frmypf = new Tfrmypf(frmDD);
    auto* frmText = new TfrmText(frmDD);
    frmDD->SetPreviewWindows(frmypf, frmText);
    frmDD->show();
    const int rc = QApplication::exec();
    delete frmDD;
    return rc;
}
