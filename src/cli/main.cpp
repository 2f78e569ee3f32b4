// kelvandor-cli: the archive, sprite and portal tools of Kelvandor without
// a window.

#include "Command.h"

#include "Version.h"
#include "archive/Errors.h"

#include <iostream>

int main(int argc, char** argv)
{
    using namespace kelvandor::cli;
    CLI::App app{"Kelvandor: list, extract, inspect and repack the game's DAT archives", "kelvandor-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "kelvandor-cli " KELVANDOR_VERSION, "Print the version and exit");
    CommandList commands;
    AddArchiveCommands(app, commands);
    AddSpriteCommands(app, commands);
    AddPortalCommands(app, commands);
    AddExportCommands(app, commands);
    AddImportCommands(app, commands);
    AddPackCommands(app, commands);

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
    } catch (const kelvandor::Exception& e) {
        std::cerr << e.what() << '\n';
        return ExitFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return ExitFailure;
    }
    return ExitUsage;
}
