// portals: the portal table as the text window shows it, as CSV or as JSON.

#include "Command.h"
#include "Source.h"

#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/astbl.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace kelvandor::cli {

namespace {

struct PortalOptions {
    SourceOptions Source;
    // One of text, csv or json: the option's check refuses other values, and RunPortals treats
    // whatever is neither text nor csv as JSON.
    std::string Format = "text";
};

int RunPortals(const PortalOptions& o)
{
    TAsTbl table;
    // The default kind lets a bare archive path work: LoadSource then looks for the portal table
    // itself. A failure throws here, before any output.
    LoadSource(table, o.Source, TMemberKind::PortalTable);
    std::string out;
    if (o.Format == "text") {
        out = ToUtf8(PortalText(table));
    } else if (o.Format == "csv") {
        out = "MapID,X,Y\n";
        for (int32_t i = 0; i < table.Count(); ++i) {
            const TAsPortal p = table.Portals(i);
            out += std::to_string(p.MapID) + ',' + std::to_string(p.X) + ',' + std::to_string(p.Y) + '\n';
        }
    } else {
        // Starts as an explicit array so that an empty table prints [] and not null. The ordered
        // type keeps MapID, X, Y in the order of the CSV columns.
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int32_t i = 0; i < table.Count(); ++i) {
            const TAsPortal p = table.Portals(i);
            rows.push_back({{"MapID", p.MapID}, {"X", p.X}, {"Y", p.Y}});
        }
        out = rows.dump() + '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Output is buffered, so an error such as a full disk may show only at the flush; it then
    // becomes the exit code.
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

} // namespace

void AddPortalCommands(CLI::App& app, CommandList& commands)
{
    auto options = std::make_shared<PortalOptions>();
    CLI::App* cmd = app.add_subcommand(
        "portals", Tr("Print a portal table: a .tbl file, or an archive's Portals.tbl (or --member/--index)"));
    AddSourceOptions(cmd, options->Source);
    cmd->add_option("--format", options->Format, Tr("text (as the viewer shows it), csv or json"))
        ->check(CLI::IsMember({"text", "csv", "json"}));
    commands.push_back({cmd, [options] { return RunPortals(*options); }});
}

} // namespace kelvandor::cli
