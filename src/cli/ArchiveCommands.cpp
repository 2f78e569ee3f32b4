// list and extract: the archive's members as text or JSON, and their bytes
// written into a folder.

#include "Command.h"
#include "Progress.h"
#include "Source.h"

#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/asdat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>

namespace kelvandor::cli {

namespace {

struct ListOptions {
    std::string Archive;
    bool Json = false;
    std::string Encoding = "euc-kr";
};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 15];
    }
    return text;
}

int RunList(const ListOptions& options)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(options.Encoding));
    dat.LoadFromFile(options.Archive);
    // Raw names are read from the file a block at a time, and only for
    // blocks that hold a name which did not decode cleanly.
    constexpr int32_t RawBlock = 4096;
    std::vector<std::vector<uint8_t>> raw;
    int32_t rawFirst = -1;
    int64_t unclean = 0;
    std::string out;
    if (options.Json)
        out += "[";
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const TAsDatItem item = dat.Items(i);
        const std::string name = ToUtf8(item.FileName);
        const bool clean = DecodedCleanly(item.FileName);
        unclean += clean ? 0 : 1;
        if (options.Json) {
            nlohmann::json row = {{"index", i}, {"name", name}, {"offset", item.Offset}, {"size", item.Size}};
            if (!clean) {
                if (rawFirst < 0 || i >= rawFirst + RawBlock) {
                    rawFirst = i - i % RawBlock;
                    raw = dat.RawNames(rawFirst, std::min(RawBlock, dat.Count() - rawFirst));
                }
                row["clean"] = false;
                row["raw"] = Hex(raw[static_cast<size_t>(i - rawFirst)]);
            }
            out += (i == 0 ? "\n" : ",\n") + row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else {
            out += name + '\t' + std::to_string(item.Offset) + '\t' + std::to_string(item.Size) + '\n';
        }
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (options.Json)
        out += dat.Count() == 0 ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (unclean > 0)
        std::fprintf(stderr, "%lld of %d names did not decode cleanly as %s; another --encoding may suit them%s\n",
                     static_cast<long long>(unclean), dat.Count(), FindNameEncoding(dat.Encoding())->Key,
                     options.Json ? "" : " (--json shows their bytes)");
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

struct ExtractOptions {
    std::string Archive;
    std::string Folder;
    std::vector<std::string> Names;
    std::string Encoding = "euc-kr";
};

int RunExtract(const ExtractOptions& options)
{
    TAsDat dat;
    dat.SetEncoding(EncodingNamed(options.Encoding));
    dat.LoadFromFile(options.Archive);

    std::vector<int32_t> chosen;
    int status = ExitOk;
    if (options.Names.empty()) {
        for (int32_t i = 0; i < dat.Count(); ++i)
            chosen.push_back(i);
    } else {
        for (const std::string& wanted : options.Names) {
            const std::u16string name = FromUtf8(wanted);
            bool found = false;
            for (int32_t i = 0; i < dat.Count(); ++i)
                if (dat.NameOf(i) == name) {
                    chosen.push_back(i);
                    found = true;
                }
            if (!found) {
                std::cerr << "no member named \"" << wanted << "\"\n";
                status = ExitFailure;
            }
        }
    }

    const TOutputFolder root(options.Folder, true);
    Progress progress(chosen.size());
    std::set<std::filesystem::path> written;
    for (int32_t index : chosen) {
        const TAsDatItem item = dat.Items(index);
        const std::string shown = ToUtf8(item.FileName);
        try {
            const std::filesystem::path relative = CheckedMemberPath(item.FileName);
            if (!written.insert(relative).second)
                progress.Say("member " + std::to_string(index) + " \"" + shown + "\" replaces an earlier member of the same name");
            root.WriteFile(relative, TSubfolders::Create, [&item](TStream& file) { item.SaveToStream(file); });
        } catch (const EUnsafeName& e) {
            progress.Say("skipped member " + std::to_string(index) + " \"" + shown + "\": " + e.what());
            status = ExitFailure;
            continue;
        } catch (const std::exception& e) {
            progress.Say(shown + ": " + e.what());
            status = ExitFailure;
            continue;
        }
        progress.Step(item.Size);
    }
    return status;
}

} // namespace

void AddArchiveCommands(CLI::App& app, CommandList& commands)
{
    auto list = std::make_shared<ListOptions>();
    CLI::App* listCmd = app.add_subcommand("list", "List the members of an archive: NAME<TAB>OFFSET<TAB>SIZE");
    listCmd->add_option("ARCHIVE", list->Archive, "the .dat archive")->required();
    listCmd->add_flag("--json", list->Json, "print a JSON array; names that did not decode cleanly get \"clean\": false and their bytes in hex as \"raw\"");
    AddEncodingOption(listCmd, list->Encoding);
    commands.push_back({listCmd, [list] { return RunList(*list); }});

    auto extract = std::make_shared<ExtractOptions>();
    CLI::App* extractCmd = app.add_subcommand("extract", "Write members, all or the named ones, into a folder");
    extractCmd->add_option("ARCHIVE", extract->Archive, "the .dat archive")->required();
    extractCmd->add_option("-o,--output", extract->Folder, "the folder to write into")->required();
    extractCmd->add_option("NAME", extract->Names, "member names (all members when none)");
    AddEncodingOption(extractCmd, extract->Encoding);
    commands.push_back({extractCmd, [extract] { return RunExtract(*extract); }});
}

} // namespace kelvandor::cli
