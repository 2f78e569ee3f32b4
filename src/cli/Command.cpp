#include "Command.h"

#include "archive/EditDistance.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "platform/Paths.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvandor::cli {

CLI::Option* AbsolutePath(CLI::Option* option)
{
    return option->transform(
        [](std::string path) {
            return kelvandor::os::AbsolutePath(std::filesystem::path(path)).string();
        },
        "", "ABSOLUTE");
}

namespace {

// The word given where a command was wanted, and the command closest to
// it; the first of equally close ones in the order the help lists them.
std::string UnknownCommandText(const CLI::App& app, const std::string& word)
{
    std::string closest;
    size_t best = SIZE_MAX;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (const size_t d = EditDistance<char>(word, sub->get_name()); d < best) {
            best = d;
            closest = sub->get_name();
        }
    const std::string shown = NameInMessage(FromUtf8(word));
    return closest.empty() ? TrFormat("unknown command {}", shown)
                           : TrFormat("unknown command {}; the closest is \"{}\"", shown, closest);
}

// CLI11 words its usage errors in English. The common ones are said in the
// run's language; any other stays as CLI11 words it. app is the program
// whose arguments failed.
std::string UsageErrorText(const CLI::App& app, const CLI::Error& e)
{
    const std::string_view text = e.what();
    // By kind: an error's name is sometimes its subcommand's.
    const auto kind = static_cast<CLI::ExitCodes>(e.get_exit_code());
    const auto after = [&](std::string_view prefix) {
        return text.starts_with(prefix) ? std::optional(std::string(text.substr(prefix.size()))) : std::nullopt;
    };
    if (kind == CLI::ExitCodes::RequiredError && text == "A subcommand is required") {
        // A word no command has is left over where the command was wanted.
        const std::vector<std::string> left = app.remaining();
        const auto word = std::ranges::find_if(left, [](const std::string& a) { return !a.starts_with('-'); });
        if (word != left.end())
            return UnknownCommandText(app, *word);
        return std::string(Tr("A subcommand is required"));
    }
    if (kind == CLI::ExitCodes::RequiredError && text.ends_with(" is required"))
        return TrFormat("{} is required", text.substr(0, text.size() - std::string_view(" is required").size()));
    if (kind == CLI::ExitCodes::ExtrasError) {
        if (const auto rest = after("The following argument was not expected: "))
            return TrFormat("The following argument was not expected: {}", *rest);
        if (const auto rest = after("The following arguments were not expected: "))
            return TrFormat("The following arguments were not expected: {}", *rest);
    }
    if (kind == CLI::ExitCodes::ExcludesError) {
        if (const size_t at = text.find(" excludes "); at != std::string_view::npos)
            return TrFormat("{} excludes {}", text.substr(0, at), text.substr(at + 10));
    }
    return std::string(text);
}

} // namespace

void TranslateHelp(CLI::App& app)
{
    const auto formatter = app.get_formatter();
    formatter->label("Usage", Tr("Usage"));
    formatter->label("OPTIONS", Tr("OPTIONS"));
    formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
    formatter->label("Positionals", Tr("Positionals"));
    formatter->label("REQUIRED", Tr("REQUIRED"));
    formatter->label("Excludes", Tr("Excludes"));
    formatter->label("Needs", Tr("Needs"));
    app.option_defaults()->group(Tr("Options"));
    app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        return UsageErrorText(*failed, e) + "\n" + Tr("Run with --help for more information.") + "\n";
    });
}

void GroupSubcommands(CLI::App& app)
{
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        sub->group(Tr("Subcommands"));
        // A subcommand makes its help option before it takes over the
        // option defaults, so it would stand under a heading of its own.
        if (CLI::Option* help = sub->get_help_ptr())
            help->group(Tr("Options"));
    }
}

int ReportRefusals(const std::vector<std::string>& refusals)
{
    for (const std::string& line : refusals)
        std::cerr << line << '\n';
    std::cerr << TrPluralFormat("nothing written: {} refusal", "nothing written: {} refusals", refusals.size(),
                                refusals.size())
              << '\n';
    return ExitFailure;
}

} // namespace kelvandor::cli
