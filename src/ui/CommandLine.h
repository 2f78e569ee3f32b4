#pragma once
// The viewer's command line, read here and nowhere else: the help and the
// version, and what its one file argument opens (an archive in the main
// window, or a sprite file or portal table in a preview window). Any other
// argument is ignored without a message.

#include <QString>
#include <QStringList>

namespace kelvandor::ui {

// Prints the help or the version when the first argument asks for one,
// without a display; true when it did, and the program then ends.
[[nodiscard]] bool AnswerHelpOrVersion(int argc, char** argv);

// argv after the program's name, in the system's encoding.
[[nodiscard]] QStringList ProgramArguments(int argc, char** argv);
// The arguments after the program's name that the application object has
// left: Qt takes its own options (-platform and the like) out.
[[nodiscard]] QStringList ApplicationArguments();

// The archive the main window opens: the first argument, made absolute (so
// messages name it in full), when it names an existing file, not a folder,
// whose name ends in ".dat"; empty when there is none.
[[nodiscard]] QString ArchiveArgument(const QStringList& arguments);

// The loose file a preview window opens: the first argument, as given, when
// it names an existing file, not a folder, of a kind a preview shows; empty
// when there is none.
[[nodiscard]] QString LooseFileArgument(const QStringList& arguments);

} // namespace kelvandor::ui
