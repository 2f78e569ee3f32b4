// kelvandor-cli: the archive, sprite and portal tools of Kelvandor without
// a window.

#include "Command.h"
#include "Terminal.h"

#include "Version.h"
#include "archive/Errors.h"
#include "archive/Translation.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <iostream>

namespace {

// The command line speaks its user's language: English, or Japanese when the
// locale's messages are Japanese. The catalogues lie beside the program in
// the build folder, and under share/locale once installed.
void ChooseMessageLanguage()
{
    using namespace kelvandor;
    const MessageLanguage language =
        MessageLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    const std::filesystem::path bin = os::ExecutableFolder();
    const std::filesystem::path relative = std::filesystem::path(CatalogueName(language)) / "LC_MESSAGES" / "kelvandor.mo";
    std::filesystem::path folder = bin / "locale";
    std::error_code error;
    if (!std::filesystem::exists(folder / relative, error))
        folder = bin.parent_path() / "share" / "locale";
    UseMessageLanguage(language, folder);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kelvandor;
    using namespace kelvandor::cli;
    ChooseMessageLanguage();
    // Converts what reaches the terminal until main returns.
    const TerminalCharset terminal(LocaleCharset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
    CLI::App app{Tr("Kelvandor: list, extract, inspect and repack the game's DAT archives"), "kelvandor-cli"};
    TranslateHelp(app);
    app.require_subcommand(1);
    app.set_version_flag("--version", "kelvandor-cli " KELVANDOR_VERSION, Tr("Print the version and exit"));
    CommandList commands;
    AddArchiveCommands(app, commands);
    AddSpriteCommands(app, commands);
    AddPortalCommands(app, commands);
    AddExportCommands(app, commands);
    AddImportCommands(app, commands);
    AddPackCommands(app, commands);
    AddDiffCommands(app, commands);
    GroupSubcommands(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? ExitOk : ExitUsage;
    }
    try {
        for (const Command& command : commands)
            if (command.Sub->parsed())
                return command.Run();
    } catch (const std::exception& e) {
        // The message, then what the core knows of its cause.
        std::cerr << MessageWithDetails(e) << '\n';
        return ExitFailure;
    }
    return ExitUsage;
}
