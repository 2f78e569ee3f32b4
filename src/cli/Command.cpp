#include "Command.h"

#include "archive/EditDistance.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "platform/Paths.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <regex>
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

// A value the user typed, as messages show every user-given string:
// quoted, with no control character raw.
std::string Typed(std::string_view value)
{
    return NameInMessage(FromUtf8(value));
}

// The option of that name, in the parsed command first, then the program.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name)
{
    for (const CLI::App* sub : app.get_subcommands())
        if (const CLI::Option* option = sub->get_option_no_throw(name))
            return option;
    return app.get_option_no_throw(name);
}

// CLI11 words its usage errors in English, with what the user typed as it
// was typed. Each is said again in the run's language, by its kind, from
// the parts CLI11 put in its text (option names, which are ours, as they
// are; values the user typed quoted). app is the program whose arguments
// failed.
std::string UsageErrorText(const CLI::App& app, const CLI::Error& e)
{
    const std::string text = e.what();
    // By kind: an error's name is sometimes its subcommand's.
    const auto kind = static_cast<CLI::ExitCodes>(e.get_exit_code());
    std::smatch m;
    const auto matches = [&](const char* pattern) { return std::regex_match(text, m, std::regex(pattern)); };
    switch (kind) {
    case CLI::ExitCodes::RequiredError:
        if (text == "A subcommand is required") {
            // A word no command has is left over where the command was wanted.
            const std::vector<std::string> left = app.remaining();
            const auto word = std::ranges::find_if(left, [](const std::string& a) { return !a.starts_with('-'); });
            if (word != left.end())
                return UnknownCommandText(app, *word);
            return std::string(Tr("A subcommand is required"));
        }
        if (matches("(.+) is required"))
            return TrFormat("{} is required", m.str(1));
        break;
    case CLI::ExitCodes::ExtrasError: {
        // The words no option or command took: the program's and its command's.
        const std::vector<std::string> left = app.remaining(true);
        if (left.empty())
            break;
        std::string shown;
        for (const std::string& word : left)
            shown += (shown.empty() ? "" : " ") + Typed(word);
        if (std::ranges::all_of(left, [](const std::string& a) { return a.size() > 1 && a.starts_with('-'); }))
            return TrPluralFormat("unknown option {}", "unknown options {}", left.size(), shown);
        return TrPluralFormat("The following argument was not expected: {}", "The following arguments were not expected: {}",
                              left.size(), shown);
    }
    case CLI::ExitCodes::ExcludesError:
        if (matches("(.+) excludes (.+)"))
            return TrFormat("{} excludes {}", m.str(1), m.str(2));
        break;
    case CLI::ExitCodes::RequiresError:
        if (matches("(.+) requires (.+)"))
            return TrFormat("{0} requires {1}", m.str(1), m.str(2));
        break;
    case CLI::ExitCodes::ConversionError:
        if (matches("Could not convert: (.+?) = (.*)")) {
            const CLI::Option* option = FindOption(app, m.str(1));
            const std::string type = option != nullptr ? option->get_type_name() : std::string();
            if (type == "INT" || type == "UINT")
                return TrFormat("{0}: {1} is not a whole number it takes", m.str(1), Typed(m.str(2)));
            return TrFormat("{0}: {1} is not a value it takes", m.str(1), Typed(m.str(2)));
        }
        if (matches("The value (.*) is not an allowed value for (.+)"))
            return TrFormat("{0}: {1} is not a value it takes", m.str(2), Typed(m.str(1)));
        break;
    case CLI::ExitCodes::ValidationError:
        // A value a set does not hold; the rest are our own checks' texts,
        // already in the run's language and quoting what they echo.
        if (matches("(.+?): (.*) not in \\{(.*)\\}")) {
            std::string set = m.str(3);
            for (size_t at = 0; (at = set.find(',', at)) != std::string::npos; at += 2)
                set.replace(at, 1, ", ");
            return TrFormat("{0}: {1} is not one of {2}", m.str(1), Typed(m.str(2)), set);
        }
        return text;
    case CLI::ExitCodes::ArgumentMismatch:
        if (matches("(.+): (\\d+) required .* missing"))
            return TrPluralFormat("{1} needs {0} value", "{1} needs {0} values", std::stoul(m.str(2)), m.str(2), m.str(1));
        if (matches("(.+): At (?:least|Most) \\d+ required but received \\d+") ||
            matches("Expected (?:exactly|at least) \\d+ arguments to (.+), got \\d+"))
            return TrFormat("{} was given the wrong number of values", m.str(1));
        break;
    default:
        break;
    }
    // A kind our options never meet: said by its name, not in CLI11's words.
    return TrFormat("the arguments could not be read ({})", e.get_name());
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
