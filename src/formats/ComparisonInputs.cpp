/*
 * Turns an archive, a folder tree or a JSON snapshot into the containers a comparison reads, and
 * writes such containers back out as a snapshot. Opening settles the kind of path first, then
 * walks folders, parses snapshot text or loads one archive. Snapshot text passes a counting parse
 * before a document is built, and its fields are then read through small checked getters that
 * throw on the first bad value. Writing goes the other way by hand, piece by piece, so the key
 * order in the string literals is part of the format. Failures surface as exceptions, and those
 * about an input name its path.
 */
#include "ComparisonInputs.h"

#include "archive/Errors.h"
#include "platform/Paths.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/InputFiles.h"
#include "formats/JsonLimits.h"
#include "formats/MemberKind.h"
#include "formats/Sha256.h"

#include <algorithm>
#include <set>

namespace kelvandor {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// --- Opening sides ------------------------------------------------------------------

std::shared_ptr<TAsDat> LoadArchive(const fs::path& Path, TEncoding* Encoding)
{
    auto dat = std::make_shared<TAsDat>();
    // Set before loading, since the member names are decoded with it.
    dat->SetEncoding(Encoding);
    try {
        dat->LoadFromFile(Path);
    } catch (const Exception& e) {
        // Rethrown as a plain Exception so the message carries the path; the reader's own
        // exception type is lost here, and callers can catch only the base.
        throw Exception(Path.string() + ": " + e.what());
    }
    return dat;
}

bool IsLooseName(std::u16string_view Name)
{
    const std::u16string_view ext = ExtractFileExt(Name);
    return SameTextAscii(ext, u".ypf") || SameTextAscii(ext, u".tbl");
}

// Walks Folder through symbolic links, refusing a link that leads back into
// a folder on the way there.
class TFolderWalk {
public:
    TFolderWalk(const fs::path& Root, TEncoding* Encoding) : FRoot(Root), FEncoding(Encoding) { FLoose.Loose = true; FLoose.Folder = Root; }

    TComparisonInput Run()
    {
        Walk(FRoot, {});
        TComparisonInput input;
        input.Kind = TInputKind::Folder;
        input.Path = FRoot;
        // The walk goes folder by folder, which is not the order of the path strings. With a
        // folder "a" and a file "a.dat", the walk meets "a/x.dat" first, but '.' sorts before '/',
        // so "a.dat" comes first here.
        std::sort(FArchives.begin(), FArchives.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
        input.Containers = std::move(FArchives);
        if (!FLoose.FileNames.empty()) {
            // Names and sizes lie in two parallel vectors, so an index is sorted and both are
            // copied through it. Names {b.ypf, a.tbl} with sizes {10, 20} give the order {1, 0},
            // and a.tbl keeps its 20.
            std::vector<size_t> order(FLoose.FileNames.size());
            for (size_t k = 0; k < order.size(); ++k)
                order[k] = k;
            std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return FLoose.FileNames[a] < FLoose.FileNames[b]; });
            TComparisonContainer loose;
            loose.Loose = true;
            loose.Folder = FRoot;
            for (const size_t k : order) {
                loose.FileNames.push_back(FLoose.FileNames[k]);
                loose.FileSizes.push_back(FLoose.FileSizes[k]);
            }
            // The loose files form one container, placed after the archives, and there is none
            // when no loose file was found.
            input.Containers.push_back(std::move(loose));
        }
        // Counts containers, not members: a folder whose only archive holds no members still
        // passes.
        if (input.Containers.empty())
            throw Exception(TrFormat("{}: no .dat archive, .ypf or .tbl file under this folder", FRoot.string()));
        return input;
    }

private:
    // Chain holds the folders from the root down to this one and is passed by value, so each
    // branch has its own. A folder reached by two links side by side is walked twice; only one
    // that is its own ancestor is refused.
    void Walk(const fs::path& Folder, std::vector<os::FileIdentity> Chain)
    {
        const std::optional<os::FileIdentity> self = os::IdentityOf(Folder);
        if (!self || std::find(Chain.begin(), Chain.end(), *self) != Chain.end())
            throw Exception(TrFormat("{}: a symbolic link loop: this folder leads back into itself", Folder.string()));
        Chain.push_back(*self);
        std::vector<fs::path> entries;
        std::error_code error;
        // The entries are collected before any is followed, so the directory is closed again
        // before the walk goes deeper. A failing increment ends the loop and leaves its error for
        // the test below.
        for (fs::directory_iterator it(Folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error)
            throw Exception(Folder.string() + ": " + error.message());
        // Directory iteration has no defined order; sorting makes the walk, and so which bad entry
        // is reported first, repeatable.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            // Follows symbolic links, so a link to a folder is walked and a link to a file is
            // taken as that file.
            const fs::file_status status = fs::status(entry, error);
            if (error) {
                // A link to itself, or to something gone.
                if (error == std::errc::too_many_symbolic_link_levels)
                    throw Exception(TrFormat("{}: a symbolic link loop: {}", entry.string(), error.message()));
                error.clear();
                continue;
            }
            if (fs::is_directory(status)) {
                Walk(entry, Chain);
                continue;
            }
            if (!fs::is_regular_file(status))
                continue;
            const std::u16string relative = fs::relative(entry, FRoot).generic_u16string();
            const std::u16string name = entry.filename().u16string();
            if (IsArchiveName(name)) {
                TComparisonContainer archive;
                archive.Path = relative;
                // Loaded during the walk, so one archive that cannot be read ends the opening of
                // the whole folder.
                archive.Owned = LoadArchive(entry, FEncoding);
                // Points at the object the shared pointer holds, not into the container, so it
                // stays valid when containers are moved or sorted.
                archive.Archive = archive.Owned.get();
                FArchives.push_back(std::move(archive));
            } else if (IsLooseName(name)) {
                FLoose.FileNames.push_back(relative);
                FLoose.FileSizes.push_back(static_cast<int64_t>(fs::file_size(entry, error)));
            }
        }
    }

    fs::path FRoot;
    TEncoding* FEncoding;
    std::vector<TComparisonContainer> FArchives;
    TComparisonContainer FLoose;
};

// --- Snapshots: JSON ----------------------------------------------------------------

// Nesting and string lengths counted while the text is parsed, before
// anything is built from it.
class TSnapshotLimits : public TJsonDepthLimit {
public:
    // Returning false makes the parser stop at once, so the rest of an oversized text is not read.
    bool string(string_t& Value) override { return Fits(Value); }
    bool key(string_t& Value) override { return Fits(Value); }
    [[nodiscard]] bool TooLong() const { return FTooLong; }

private:
    bool Fits(const string_t& Value)
    {
        // Stays set once a string is too long, so the caller can tell this refusal from a syntax
        // error. A string of exactly 4096 bytes passes; 4097 does not.
        FTooLong = FTooLong || Value.size() > MaxSnapshotString;
        return !FTooLong;
    }
    bool FTooLong = false;
};

// A required field of an object, of the kind Is tells.
const Json& Field(const Json& Object, const char* Name, bool (Json::*Is)() const noexcept)
{
    // The tests run in this order because indexing a const object by a key it lacks is undefined
    // in the library. The reference returned points into Object, which must outlive it.
    if (!Object.is_object() || !Object.contains(Name) || !(Object[Name].*Is)())
        throw Exception(TrFormat("\"{}\" is missing or of the wrong kind", Name));
    return Object[Name];
}

// Both bounds are included. A number written with a fraction, such as 3.0, is not an integer to
// the library and is refused by Field.
int64_t Integer(const Json& Object, const char* Name, int64_t Low, int64_t High)
{
    const Json& value = Field(Object, Name, &Json::is_number_integer);
    const auto v = value.get<int64_t>();
    if (v < Low || v > High)
        throw Exception(TrFormat("\"{}\" is {}, outside {} to {}", Name, v, Low, High));
    return v;
}

// Uppercase digits are refused rather than folded, so a given digest has a single accepted
// spelling.
std::string Hex(const Json& Object, const char* Name, size_t Digits)
{
    const std::string text = Field(Object, Name, &Json::is_string).get<std::string>();
    if (text.size() != Digits || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw Exception(TrFormat("\"{}\" is not {} lowercase hexadecimal digits", Name, Digits));
    return text;
}

// A member's record as one line of JSON, keys in sorted order, written
// without building a document: a snapshot holds a million of them.
void AppendMember(std::string& Out, std::u16string_view Name, int64_t Size, const std::string& Sha256,
                  const std::optional<TSpriteSummary>& Sprite)
{
    // Only the name goes through the library, for its escaping; bytes that are not valid UTF-8 are
    // replaced instead of throwing. The hash is inserted as it is and must hold nothing that needs
    // escaping.
    Out += "{\"name\": " + Json(ToUtf8(Name)).dump(-1, ' ', false, Json::error_handler_t::replace) + ", \"sha256\": \"" + Sha256 +
           "\", \"size\": " + std::to_string(Size);
    if (Sprite) {
        Out += ", \"sprite\": ";
        AppendSpriteSummary(Out, *Sprite);
    }
    Out += '}';
}

TRecordedMember MemberFromJson(const Json& Value)
{
    TRecordedMember m;
    m.Name = FromUtf8(Field(Value, "name", &Json::is_string).get<std::string>());
    m.Size = Integer(Value, "size", 0, UINT32_MAX);
    m.Sha256 = Hex(Value, "sha256", 64);
    // Optional, because a sprite that could not be read is recorded without a summary.
    if (Value.contains("sprite"))
        m.Sprite = SpriteSummaryFromJson(Value["sprite"]);
    return m;
}

} // namespace

TComparisonInput OpenComparisonInput(const fs::path& Path, TEncoding* Encoding)
{
    std::error_code error;
    const fs::file_status status = fs::status(Path, error);
    // Other errors, a missing path among them, pass through here and are reported by whichever
    // reader is tried below.
    if (error == std::errc::too_many_symbolic_link_levels)
        throw Exception(TrFormat("{}: a symbolic link loop: {}", Path.string(), error.message()));
    // Tested before the extension, so a folder named "x.json" is walked as a folder.
    if (fs::is_directory(status))
        return TFolderWalk(Path, Encoding).Run();
    // Refused before anything opens it, since opening a FIFO can block until a writer appears.
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw Exception(TrFormat("{}: not a regular file, a folder or a snapshot", Path.string()));
    if (SameTextAscii(ExtractFileExt(Path.u16string()), u".json"))
        return ReadSnapshot(ReadInputFile(Path, TInputFileKind::Snapshot), Path);
    // Kind keeps its default, Archive, and the container's Path stays empty, as for an archive
    // compared alone.
    TComparisonInput input;
    input.Path = Path;
    TComparisonContainer archive;
    archive.Owned = LoadArchive(Path, Encoding);
    archive.Archive = archive.Owned.get();
    input.Containers.push_back(std::move(archive));
    return input;
}

Json ParseCheckedJson(const std::vector<uint8_t>& Text, const std::string& What)
{
    TSnapshotLimits limits;
    if (const std::string refusal = CheckJsonText(Text, limits); !refusal.empty()) {
        // The limits are asked first, because a parse they stopped also comes back as a refusal
        // and would otherwise get the general message.
        if (limits.TooDeep())
            throw Exception(TrFormat("{}: nested more than {} levels deep", What, MaxJsonDepth));
        if (limits.TooLong())
            throw Exception(TrFormat("{}: a string longer than {} bytes", What, MaxSnapshotString));
        throw Exception(What + ": " + refusal);
    }
    // Read once already: the text is JSON within the limits.
    return Json::parse(Text.begin(), Text.end());
}

// Keys must be written in byte order by hand: definitions, header, palette, and inside the header
// Field_000C, HasPalette, Height, Width. A new key has to go in at its sorted place, and
// SpriteSummaryFromJson must learn to read it.
void AppendSpriteSummary(std::string& Out, const TSpriteSummary& Summary)
{
    const auto number = [&Out](int64_t v) { Out += std::to_string(v); };
    Out += "{\"definitions\": [";
    for (size_t d = 0; d < Summary.Definitions.size(); ++d) {
        const TDefinitionSummary& def = Summary.Definitions[d];
        Out += d == 0 ? "{\"animations\": [" : ", {\"animations\": [";
        for (size_t a = 0; a < def.Animations.size(); ++a) {
            Out += a == 0 ? "{\"frames\": " : ", {\"frames\": ";
            number(def.Animations[a].Frames);
            Out += ", \"hash\": \"" + def.Animations[a].Hash + "\"}";
        }
        Out += "], \"images\": [";
        for (size_t i = 0; i < def.Images.size(); ++i) {
            const TImageSummary& image = def.Images[i];
            Out += i == 0 ? "{\"bounds\": [" : ", {\"bounds\": [";
            for (size_t k = 0; k < image.Bounds.size(); ++k) {
                if (k > 0)
                    Out += ", ";
                number(image.Bounds[k]);
            }
            Out += "], \"hash\": \"" + image.Hash + "\"}";
        }
        Out += "]}";
    }
    Out += "], \"header\": {\"Field_000C\": ";
    number(Summary.Field_000C);
    Out += std::string(", \"HasPalette\": ") + (Summary.HasPalette ? "true" : "false") + ", \"Height\": ";
    number(Summary.Height);
    Out += ", \"Width\": ";
    number(Summary.Width);
    Out += '}';
    // Left out without a palette; the reader asks for this key only when HasPalette is true.
    if (Summary.HasPalette) {
        Out += ", \"palette\": [";
        for (size_t k = 0; k < Summary.Palette.size(); ++k) {
            if (k > 0)
                Out += ", ";
            number(Summary.Palette[k]);
        }
        Out += ']';
    }
    Out += '}';
}

Json SpriteSummaryJson(const TSpriteSummary& Summary)
{
    std::string text;
    AppendSpriteSummary(text, Summary);
    // Parsed back from the text so that both forms come from one writer and cannot drift apart.
    return Json::parse(text);
}

TSpriteSummary SpriteSummaryFromJson(const Json& Value)
{
    TSpriteSummary s;
    const Json& header = Field(Value, "header", &Json::is_object);
    s.Width = static_cast<uint16_t>(Integer(header, "Width", 0, UINT16_MAX));
    s.Height = static_cast<uint16_t>(Integer(header, "Height", 0, UINT16_MAX));
    s.Field_000C = static_cast<int32_t>(Integer(header, "Field_000C", INT32_MIN, INT32_MAX));
    s.HasPalette = Field(header, "HasPalette", &Json::is_boolean).get<bool>();
    if (s.HasPalette) {
        const Json& palette = Field(Value, "palette", &Json::is_array);
        // The entry count must match exactly, as the summary's palette is filled index by index.
        if (palette.size() != s.Palette.size())
            throw Exception(TrFormat("\"palette\" has {} entries, not {}", palette.size(), s.Palette.size()));
        for (size_t k = 0; k < s.Palette.size(); ++k) {
            if (!palette[k].is_number_integer() || palette[k].get<int64_t>() < 0 || palette[k].get<int64_t>() > UINT16_MAX)
                throw Exception(TrFormat("\"palette\" entry {} is no RGB565 word", k));
            s.Palette[k] = palette[k].get<uint16_t>();
        }
    }
    for (const Json& d : Field(Value, "definitions", &Json::is_array)) {
        // The reference stays valid because no further definition is added until this one is
        // filled.
        TDefinitionSummary& def = s.Definitions.emplace_back();
        for (const Json& i : Field(d, "images", &Json::is_array)) {
            const Json& bounds = Field(i, "bounds", &Json::is_array);
            // Checked as a whole before any element is read below, so the four conversions cannot
            // meet a wrong type or a short array.
            if (bounds.size() != 4 || !std::all_of(bounds.begin(), bounds.end(), [](const Json& v) {
                    return v.is_number_integer() && v.get<int64_t>() >= INT16_MIN && v.get<int64_t>() <= INT16_MAX;
                }))
                throw Exception(Tr("\"bounds\" is not four 16-bit numbers"));
            def.Images.push_back({{bounds[0].get<int32_t>(), bounds[1].get<int32_t>(), bounds[2].get<int32_t>(), bounds[3].get<int32_t>()},
                                  Hex(i, "hash", 32)});
        }
        for (const Json& a : Field(d, "animations", &Json::is_array))
            def.Animations.push_back({static_cast<int32_t>(Integer(a, "frames", 0, UINT16_MAX)), Hex(a, "hash", 32)});
    }
    return s;
}

TComparisonInput ReadSnapshot(const std::vector<uint8_t>& Text, const fs::path& Path)
{
    const std::string where = Path.string();
    const Json root = ParseCheckedJson(Text, where);
    if (!root.is_object() || !root.contains("format") || root["format"] != SnapshotFormat)
        throw Exception(TrFormat("{} is not a snapshot", where));
    if (!root.contains("version") || !root["version"].is_number_integer())
        throw Exception(TrFormat("{} is not a snapshot: it gives no version", where));
    // Judged before the other fields, so a later format is reported as such and not as a malformed
    // file. Version 2 against 1 stops here.
    if (root["version"].get<int64_t>() > SnapshotVersion)
        throw Exception(TrFormat("{} is a snapshot of format version {}; this program reads version {}: a later program wrote it",
                                 where, root["version"].get<int64_t>(), SnapshotVersion));
    TComparisonInput input;
    input.Kind = TInputKind::Snapshot;
    input.Path = Path;
    // The field getters know only the field's name; the catch adds which file it was in.
    try {
        const std::string kind = Field(root, "kind", &Json::is_string).get<std::string>();
        if (kind != "archive" && kind != "folder")
            throw Exception(Tr("\"kind\" is neither \"archive\" nor \"folder\""));
        input.OfFolder = kind == "folder";
        for (const Json& a : Field(root, "archives", &Json::is_array)) {
            TComparisonContainer c;
            c.Recorded = true;
            c.Path = FromUtf8(Field(a, "path", &Json::is_string).get<std::string>());
            for (const Json& m : Field(a, "members", &Json::is_array))
                c.Members.push_back(MemberFromJson(m));
            input.Containers.push_back(std::move(c));
        }
        // Absent when there were no loose files. An empty list still makes a container, with no
        // members.
        if (root.contains("files")) {
            TComparisonContainer c;
            c.Recorded = true;
            c.Loose = true;
            for (const Json& m : Field(root, "files", &Json::is_array))
                c.Members.push_back(MemberFromJson(m));
            input.Containers.push_back(std::move(c));
        }
    } catch (const Exception& e) {
        throw Exception(TrFormat("{} is not a snapshot: {}", where, e.what()));
    }
    return input;
}

void WriteSnapshot(const TComparisonInput& Input, const std::function<void(const std::string&)>& Write)
{
    // A snapshot's members are only recorded, so there are no bytes to hash.
    if (Input.Kind == TInputKind::Snapshot)
        throw EArgumentOutOfRange();
    // Written by hand around the members, each member by the library: a
    // million members need not sit in one document. The keys come in the
    // order the library sorts them.
    TInputReader reader(Input);
    const auto member = [&](const TComparisonContainer& c, int32_t i) {
        // The index is worked out from the address, so c must be a reference to an element of
        // Input.Containers; a copy would give a meaningless number. The third container gives 2.
        const auto container = static_cast<int32_t>(&c - Input.Containers.data());
        std::optional<TSpriteSummary> sprite;
        std::string sha256;
        if (c.KindOf(i) == TMemberKind::Sprite) {
            // A sprite is held whole because parsing needs all of it, and the same bytes serve for
            // the hash. Other members are hashed in pieces.
            const std::vector<uint8_t> bytes = reader.Bytes(container, i);
            sha256 = Sha256Hex(bytes);
            try {
                TAsYpf ypf;
                TMemoryStream stream(bytes);
                ypf.LoadFromStream(stream);
                // Assigned only once loading and summarizing have both succeeded, so a failure
                // leaves it unset while the hash taken above is kept.
                sprite = SummarizeSprite(ypf);
            } catch (const Exception&) {
                // Recorded by its bytes alone, as the comparison would take it.
            }
        } else {
            const std::unique_ptr<TDigest> digest = MakeSha256();
            reader.Visit(container, i, [&digest](std::span<const uint8_t> piece) { digest->Update(piece.data(), piece.size()); });
            sha256 = digest->Hex();
        }
        std::string line;
        AppendMember(line, c.NameOf(i), c.SizeOf(i), sha256, sprite);
        return line;
    };
    const auto members = [&](const TComparisonContainer& c) {
        Write("[");
        // The separator goes before each member, so none trails the last. No members give "[]".
        for (int32_t i = 0; i < c.Count(); ++i)
            Write((i == 0 ? "\n    " : ",\n    ") + member(c, i));
        Write(c.Count() == 0 ? "]" : "\n  ]");
    };
    Write("{\n\"archives\": [");
    // A flag and not the index, since loose containers are skipped and the first archive need not
    // be container 0.
    bool first = true;
    for (const TComparisonContainer& c : Input.Containers) {
        if (c.Loose)
            continue;
        Write(std::string(first ? "\n" : ",\n") + "  {\"members\": ");
        members(c);
        Write(", \"path\": " + Json(ToUtf8(c.Path)).dump() + "}");
        first = false;
    }
    Write(first ? "],\n" : "\n],\n");
    for (const TComparisonContainer& c : Input.Containers)
        if (c.Loose) {
            Write("\"files\": ");
            members(c);
            // The comma can be written without a test because "format" always follows.
            Write(",\n");
        }
    Write(std::string("\"format\": \"") + SnapshotFormat + "\",\n\"kind\": \"" +
          (Input.Kind == TInputKind::Folder ? "folder" : "archive") + "\",\n\"version\": " + std::to_string(SnapshotVersion) + "\n}\n");
}

} // namespace kelvandor
