#pragma once
// The pieces every subcommand of kelvandor-cli shares.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kelvandor::cli {

// Exit statuses: 0 done, 1 a failure (message on stderr), 2 bad usage.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Command {
    CLI::App* Sub;
    std::function<int()> Run;
};
using CommandList = std::vector<Command>;

// Makes a path option absolute as it is parsed, so that every message names
// the file in full.
CLI::Option* AbsolutePath(CLI::Option* option);

// Prints every refusal, one a line, and that nothing was written; returns
// ExitFailure.
int ReportRefusals(const std::vector<std::string>& refusals);

// Gives the help's own words (its headings, the help option, the hint after
// a usage error) in the run's language; before any option or subcommand is
// added, which take them over.
void TranslateHelp(CLI::App& app);
// The headings of the subcommands and of their help options in the run's
// language; after the subcommands are added.
void GroupSubcommands(CLI::App& app);

void AddArchiveCommands(CLI::App& app, CommandList& commands);
void AddSpriteCommands(CLI::App& app, CommandList& commands);
void AddPortalCommands(CLI::App& app, CommandList& commands);
void AddExportCommands(CLI::App& app, CommandList& commands);
void AddImportCommands(CLI::App& app, CommandList& commands);
void AddPackCommands(CLI::App& app, CommandList& commands);
void AddDiffCommands(CLI::App& app, CommandList& commands);

} // namespace kelvandor::cli
