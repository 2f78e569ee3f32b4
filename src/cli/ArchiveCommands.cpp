// list and extract: the archive's members as text or JSON, and their bytes
// written into a folder.

#include "Command.h"
#include "Progress.h"
#include "Source.h"

#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/MemberList.h"
#include "archive/MemberSave.h"
#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Translation.h"
#include "archive/asdat.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace kelvandor::cli {

namespace {

struct ListOptions {
    std::string Archive;
    bool Json = false;
    std::string Encoding = "euc-kr";
};

void AppendHex(const std::vector<uint8_t>& bytes, std::string& out)
{
    static constexpr char Digits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
    }
}

// A JSON string of UTF-8 text, escaped as nlohmann::json writes it with
// ensure_ascii off: quote and backslash, the short escapes \b \t \n \f \r,
// \u00xx for the other control characters; every other byte as it is.
void AppendJsonString(std::string_view utf8, std::string& out)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += Digits[(c >> 4) & 15];
                out += Digits[c & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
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
    // Lines gather in one buffer that goes out a megabyte at a time; a line
    // makes no string of its own.
    constexpr size_t FlushAt = 1 << 20;
    std::string out;
    out.reserve(FlushAt + 4096);
    std::string name;
    if (options.Json)
        out += "[";
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const std::u16string_view decoded = dat.NameView(i);
        const bool clean = dat.NameIsClean(i);
        unclean += clean ? 0 : 1;
        if (options.Json) {
            // One object a line, its keys in order as nlohmann::json sorts them.
            name.clear();
            AppendUtf8(decoded, name);
            out += i == 0 ? "\n{" : ",\n{";
            if (!clean)
                out += "\"clean\":false,";
            out += "\"index\":";
            AppendDecimal(static_cast<uint64_t>(i), out);
            out += ",\"name\":";
            AppendJsonString(name, out);
            out += ",\"offset\":";
            AppendDecimal(dat.OffsetOf(i), out);
            if (!clean) {
                if (rawFirst < 0 || i >= rawFirst + RawBlock) {
                    rawFirst = i - i % RawBlock;
                    raw = dat.RawNames(rawFirst, std::min(RawBlock, dat.Count() - rawFirst));
                }
                out += ",\"raw\":\"";
                AppendHex(raw[static_cast<size_t>(i - rawFirst)], out);
                out += '"';
            }
            out += ",\"size\":";
            AppendDecimal(dat.SizeOf(i), out);
            out += '}';
        } else {
            AppendMemberLine(dat, i, out);
        }
        if (out.size() >= FlushAt) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    if (options.Json)
        out += dat.Count() == 0 ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (unclean > 0)
    {
        const std::string line =
            options.Json ? TrFormat("{} of {} names did not decode cleanly as {}; another --encoding may suit them",
                                    unclean, dat.Count(), FindNameEncoding(dat.Encoding())->Key)
                         : TrFormat("{} of {} names did not decode cleanly as {}; another --encoding may suit them "
                                    "(--json shows their bytes)",
                                    unclean, dat.Count(), FindNameEncoding(dat.Encoding())->Key);
        std::cerr << line << '\n';
    }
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
            const size_t before = chosen.size();
            // Every member of that name: twins are all written, the later replacing the earlier.
            for (int32_t i = FindMemberNamed(dat, name); i >= 0; i = FindMemberNamed(dat, name, i + 1))
                chosen.push_back(i);
            if (chosen.size() == before) {
                std::cerr << NoMemberNamed(dat, name) << "\n";
                status = ExitFailure;
            }
        }
    }

    // One run reads the archive through one handle, opened and locked once,
    // and writes through the folders it keeps open: a member then costs the
    // calls of its own file only.
    TFileStream archive(dat.OpenArchiveFile());
    OutputTree tree(options.Folder, true, TSubfolders::Create);
    const TMemberSavePlan plan = PlanMemberSave(dat, chosen);
    Progress progress(plan.Members.size());
    for (const TMemberSave& save : plan.Members) {
        const TAsDatItem item = dat.Items(save.Member);
        if (save.Refused()) {
            progress.Say(TrFormat("skipped member {} {}: {}", save.Member, NameInMessage(item.FileName),
                                  NameProblemText(save.Problem)));
            status = ExitFailure;
            continue;
        }
        if (save.Replaces)
            progress.Say(TrFormat("member {} {} replaces an earlier member of the same name", save.Member,
                                  NameInMessage(item.FileName)));
        try {
            tree.WriteFile(save.Path, [&](TStream& file) { item.SaveToStream(file, archive); });
        } catch (const std::exception& e) {
            progress.Say(QuotedName(item.FileName) + ": " + MessageWithDetails(e));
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
    CLI::App* listCmd = app.add_subcommand(
        "list", Tr("List the members of an archive: NAME<TAB>OFFSET<TAB>SIZE; a name holding a control character, or "
                   "beginning with $', is shown in the shell's $'...' quoting"));
    AbsolutePath(listCmd->add_option("ARCHIVE", list->Archive, Tr("the .dat archive")))->required();
    listCmd->add_flag("--json", list->Json, Tr("print a JSON array; names that did not decode cleanly get \"clean\": false and their bytes in hex as \"raw\""));
    AddEncodingOption(listCmd, list->Encoding);
    commands.push_back({listCmd, [list] { return RunList(*list); }});

    auto extract = std::make_shared<ExtractOptions>();
    CLI::App* extractCmd = app.add_subcommand("extract", Tr("Write members, all or the named ones, into a folder"));
    AbsolutePath(extractCmd->add_option("ARCHIVE", extract->Archive, Tr("the .dat archive")))->required();
    AbsolutePath(extractCmd->add_option("-o,--output", extract->Folder, Tr("the folder to write into")))->required();
    extractCmd->add_option("NAME", extract->Names, Tr("member names (all members when none)"));
    AddEncodingOption(extractCmd, extract->Encoding);
    commands.push_back({extractCmd, [extract] { return RunExtract(*extract); }});
}

} // namespace kelvandor::cli
