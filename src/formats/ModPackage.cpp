/*
 * Carries the differences between two archives as a zip and lays them onto an archive that may
 * have changed since. A comparison becomes a list of members, each with its new bytes and the hash
 * of what it replaces; the list is written as mod.json plus numbered entries, and read back only
 * once entry names and sizes have been checked. Applying weighs the hash of what the archive holds
 * against both recorded hashes, which tells an untouched member from a conflict. Sprites changed
 * on both sides are merged part by part where no part clashes. The outcome is a plan; the archive
 * itself is not altered here.
 */
#include "ModPackage.h"

#include "archive/DatWriter.h"
#include "archive/NameQuoting.h"
#include "archive/SafePath.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/ComparisonInputs.h"
#include "formats/JsonLimits.h"
#include "formats/Sha256.h"
#include "formats/YpfEncode.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <set>

namespace kelvandor {

using Json = nlohmann::json;

namespace {

// --- Zips through libzip -----------------------------------------------------------

struct TZipError {
    zip_error_t Error;
    // A zip_error_t must be initialised before libzip fills it, and finalised because it can own
    // the text it hands out.
    TZipError() { zip_error_init(&Error); }
    ~TZipError() { zip_error_fini(&Error); }
    // The text is copied into the returned string, so it outlives Error, which owns libzip's own
    // copy.
    [[nodiscard]] std::string Text() { return zip_error_strerror(&Error); }
};

// The time every entry carries, so a package of the same members is the
// same bytes: the earliest a zip can hold (1980-01-01).
constexpr time_t EntryTime = 315532800;

// The entry is named by the member's place in the package, so the member's own name, with its
// folders or odd characters, never becomes a path in the zip. Removed members count too: with
// member 0 removed, the first entry is members/1.bin.
std::string FileOf(size_t k)
{
    return "members/" + std::to_string(k) + ".bin";
}

// A sprite that does not load gives no summary rather than an error: the member still travels in
// the package, but ApplyModPackage cannot merge it and treats a change on both sides as a
// conflict.
std::optional<TSpriteSummary> SummaryOf(const std::vector<uint8_t>& Bytes)
{
    try {
        TAsYpf ypf;
        TMemoryStream stream(Bytes);
        ypf.LoadFromStream(stream);
        return SummarizeSprite(ypf);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

} // namespace

// A move has no form of its own in a package: it is split into the removal of the old name and the
// addition of the new one. A member moved from a.ypf to b.ypf gives Removed a.ypf with its base
// hash, then Added b.ypf with its bytes.
TModPackage MakeModPackage(const TComparison& Comparison, const TComparisonInput& Original, const TComparisonInput& Modded)
{
    TModPackage package;
    TInputReader original(Original), modded(Modded);
    const auto removed = [&](const TMemberDiff& m, const std::u16string& name) {
        TModMember member;
        member.Name = name;
        member.Change = TChange::Removed;
        member.BaseSize = m.OldSize;
        // The comparison may already carry the old hash; the original's bytes are read only when
        // it does not.
        member.BaseSha256 = m.OldSha256.empty() ? Sha256Hex(original.Bytes(m.OldContainer, m.OldIndex)) : m.OldSha256;
        package.Members.push_back(std::move(member));
    };
    for (const TMemberDiff& m : Comparison.Members) {
        if (m.Change == TChange::Removed || m.Change == TChange::Moved)
            removed(m, m.Change == TChange::Moved ? m.From : m.Name);
        // A moved member goes on from here, to be written a second time under its new name.
        if (m.Change == TChange::Removed)
            continue;
        TModMember member;
        member.Name = m.Name;
        // Whatever is neither Removed nor Changed is Added at this point, the second half of a
        // move included.
        member.Change = m.Change == TChange::Changed ? TChange::Changed : TChange::Added;
        member.Bytes = modded.Bytes(m.NewContainer, m.NewIndex);
        member.Sha256 = Sha256Hex(member.Bytes);
        if (member.Change == TChange::Changed) {
            // Size, hash and summary are all taken from the same bytes, so they describe one base.
            // The summary stands in for the original sprite when merging, so the package need not
            // hold the original's bytes.
            const std::vector<uint8_t> base = original.Bytes(m.OldContainer, m.OldIndex);
            member.BaseSize = static_cast<int64_t>(base.size());
            member.BaseSha256 = Sha256Hex(base);
            if (m.Kind == TMemberKind::Sprite)
                member.BaseSprite = SummaryOf(base);
        }
        package.Members.push_back(std::move(member));
    }
    return package;
}

// The entries borrow their bytes: libzip reads them only in zip_close, so the JSON text and
// Package must stay alive and unchanged until then.
std::vector<uint8_t> ModPackageZip(const TModPackage& Package)
{
    Json members = Json::array();
    for (size_t k = 0; k < Package.Members.size(); ++k) {
        const TModMember& m = Package.Members[k];
        Json member = {{"name", ToUtf8(m.Name)}, {"change", ChangeKey(m.Change)}};
        // A negative BaseSize means there is no base. The key is written as null even so, because
        // ReadModPackage asks for "base" in every member.
        member["base"] = m.BaseSize >= 0 ? Json{{"size", m.BaseSize}, {"sha256", m.BaseSha256}} : Json(nullptr);
        if (m.Change != TChange::Removed) {
            member["file"] = FileOf(k);
            member["size"] = m.Bytes.size();
            member["sha256"] = m.Sha256;
        }
        if (m.BaseSprite)
            member["sprite"] = SpriteSummaryJson(*m.BaseSprite);
        members.push_back(std::move(member));
    }
    // Text that is not valid UTF-8 is written with replacement characters; the default handler of
    // dump would throw instead.
    const std::string json =
        Json{{"format", ModFormat}, {"version", ModVersion}, {"members", members}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    TZipError error;
    // An empty source in memory, which libzip grows as it writes the archive.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error.Error);
    if (buffer == nullptr)
        throw Exception("zip: " + error.Text());
    // Kept past zip_close, which writes the archive into it.
    zip_source_keep(buffer);
    // Gives back the reference taken by zip_source_keep. Each way out after a successful open has
    // to call it once, in addition to closing or discarding the zip, which drops the zip's own
    // reference.
    const auto freeBuffer = [buffer] { zip_source_free(buffer); };
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error.Error);
    if (zip == nullptr) {
        freeBuffer();
        throw Exception("zip: " + error.Text());
    }
    // Once zip_file_add succeeds the zip owns the source; until then it is still ours to free. A
    // failure tears down the zip and the buffer before throwing, so the caller has nothing to
    // release.
    const auto add = [&](const std::string& name, const void* data, size_t size) {
        zip_source_t* source = zip_source_buffer(zip, data, size, 0);
        const zip_int64_t index = source != nullptr ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source != nullptr)
                zip_source_free(source);
            // Copied first, since the message belongs to the zip that the next line destroys.
            const std::string text = zip_strerror(zip);
            zip_discard(zip);
            freeBuffer();
            throw Exception("zip: " + text);
        }
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), EntryTime, 0);
    };
    add(ModJsonName, json.data(), json.size());
    for (size_t k = 0; k < Package.Members.size(); ++k)
        if (Package.Members[k].Change != TChange::Removed)
            add(FileOf(k), Package.Members[k].Bytes.data(), Package.Members[k].Bytes.size());
    // A successful zip_close frees the zip, but a failed one leaves it open, so only the failure
    // path discards it.
    if (zip_close(zip) != 0) {
        const std::string text = zip_strerror(zip);
        zip_discard(zip);
        freeBuffer();
        throw Exception("zip: " + text);
    }
    // Stays empty if opening, sizing or reading the buffer fails, and a short read empties it
    // again, so the one check after the release covers every failure. A finished package is never
    // empty, as it holds at least mod.json.
    std::vector<uint8_t> bytes;
    zip_stat_t stat;
    if (zip_source_open(buffer) == 0) {
        if (zip_source_stat(buffer, &stat) == 0) {
            bytes.resize(static_cast<size_t>(stat.size));
            if (zip_source_read(buffer, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
                bytes.clear();
        }
        zip_source_close(buffer);
    }
    freeBuffer();
    if (bytes.empty())
        throw Exception(Tr("zip: the package could not be read back from memory"));
    return bytes;
}

namespace {

// A zip opened from bytes held in memory, closed with it.
class TZipReader {
public:
    // Zip is borrowed, not copied: it must outlive the reader. Opening hands the source over to
    // the zip; when opening fails it is freed here, because the destructor does not run for an
    // object whose constructor threw.
    TZipReader(const std::vector<uint8_t>& Zip, const std::string& Where) : FWhere(Where)
    {
        TZipError error;
        zip_source_t* source = zip_source_buffer_create(Zip.data(), Zip.size(), 0, &error.Error);
        if (source != nullptr)
            FZip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error.Error);
        if (FZip == nullptr) {
            if (source != nullptr)
                zip_source_free(source);
            throw Exception(TrFormat("{}: not a zip package: {}", Where, error.Text()));
        }
    }
    // Discarding closes without writing anything back. Copying is forbidden below because two
    // readers would each discard the same zip.
    ~TZipReader() { zip_discard(FZip); }
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // Every entry's name and size are checked before any is read.
    void CheckEntries()
    {
        // Has and Read know only the entries recorded here, so this has to run before either of
        // them.
        const zip_int64_t count = zip_get_num_entries(FZip, 0);
        int64_t total = 0;
        for (zip_int64_t k = 0; k < count; ++k) {
            zip_stat_t stat;
            if (zip_stat_index(FZip, static_cast<zip_uint64_t>(k), 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0)
                throw Exception(TrFormat("{}: entry {} cannot be read: {}", FWhere, k, zip_strerror(FZip)));
            const std::string name = stat.name;
            if (!MemberRelativePath(FromUtf8(name)))
                throw Exception(TrFormat("{}: the entry {} leads outside the package (absolute, a drive or a \"..\" step); "
                                         "nothing was written",
                                         FWhere, NameInMessage(FromUtf8(name))));
            // These are the sizes the zip claims. They are enough to refuse an entry before
            // inflating it; Read later checks that the data really has the claimed length.
            const auto size = static_cast<int64_t>(stat.size), stored = static_cast<int64_t>(stat.comp_size);
            total += size;
            // Cast back to unsigned, a size beyond int64_t is refused instead of passing as
            // negative. The ratio counts only above 1 MiB, so small, very regular files pass, and
            // a stored size of 0 is taken as 1: 2 MiB from 0 bytes is a ratio of 2097152, with no
            // division by zero.
            if (static_cast<uint64_t>(size) > DatMaxBytes || total > MaxModBytes ||
                (size > (int64_t{1} << 20) && size / std::max<int64_t>(stored, 1) > MaxInflation))
                throw Exception(TrFormat("{}: the entry {} inflates from {} to {} bytes: a zip bomb; nothing was written", FWhere,
                                         NameInMessage(FromUtf8(name)), stored, size));
            FSizes[name] = size;
        }
    }

    [[nodiscard]] bool Has(const std::string& Name) const { return FSizes.count(Name) != 0; }

    // The size recorded by CheckEntries is held against Limit before the buffer is allocated, so
    // the limit also bounds the memory used.
    std::vector<uint8_t> Read(const std::string& Name, int64_t Limit)
    {
        const auto at = FSizes.find(Name);
        if (at == FSizes.end())
            throw Exception(TrFormat("{}: no entry {}", FWhere, Name));
        if (at->second > Limit)
            throw Exception(TrFormat("{}: {} holds {} bytes, more than {}", FWhere, Name, at->second, Limit));
        zip_file_t* file = zip_fopen(FZip, Name.c_str(), 0);
        if (file == nullptr)
            throw Exception(FWhere + ": " + Name + ": " + zip_strerror(FZip));
        std::vector<uint8_t> bytes(static_cast<size_t>(at->second));
        const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
        uint8_t extra;
        // Asking for one byte more does two things: it finds data longer than claimed, and it
        // takes libzip to the end of the entry, where the checksum is compared. A mismatch found
        // there shows as a failed zip_fclose, which is why its result counts too.
        const bool more = got == static_cast<zip_int64_t>(bytes.size()) && zip_fread(file, &extra, 1) > 0;
        const bool closed = zip_fclose(file) == 0;
        if (got != static_cast<zip_int64_t>(bytes.size()) || more || !closed)
            throw Exception(TrFormat("{}: {} is damaged (its size or checksum does not match)", FWhere, Name));
        return bytes;
    }

private:
    std::string FWhere;
    zip_t* FZip = nullptr;
    // Inflated size of each entry by name, as the zip claims it.
    std::map<std::string, int64_t> FSizes;
};

// The result refers into Object, which must outlive it. The check comes first because looking up
// an absent key in a const object is undefined in nlohmann's JSON. A key holding null counts as
// present.
const Json& Field(const Json& Object, const char* Name)
{
    if (!Object.is_object() || !Object.contains(Name))
        throw Exception(TrFormat("\"{}\" is missing", Name));
    return Object[Name];
}

// Anything but text becomes an empty string and fails the length check. Capitals are refused
// because the digests are later compared as plain text.
std::string Sha(const Json& Value)
{
    const std::string text = Value.is_string() ? Value.get<std::string>() : std::string();
    if (text.size() != 64 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw Exception(Tr("a SHA-256 is not 64 lowercase hexadecimal digits"));
    return text;
}

} // namespace

// Checks run from the outside in: entry names and sizes, then format and version, then the
// members. No member is looked at in a package whose format or version is not accepted.
TModPackage ReadModPackage(const std::vector<uint8_t>& Zip, const std::string& Where)
{
    TZipReader zip(Zip, Where);
    zip.CheckEntries();
    if (!zip.Has(ModJsonName))
        throw Exception(TrFormat("{} is not a mod package: it holds no {}", Where, ModJsonName));
    const Json root = ParseCheckedJson(zip.Read(ModJsonName, MaxModJsonBytes), Where + ": " + ModJsonName);
    if (!root.is_object() || !root.contains("format") || root["format"] != ModFormat)
        throw Exception(TrFormat("{} is not a mod package", Where));
    // Any integer up to ModVersion passes; a missing or non-integer version is refused with the
    // same message as a later one.
    if (!root.contains("version") || !root["version"].is_number_integer() || root["version"].get<int64_t>() > ModVersion)
        throw Exception(TrFormat("{} is a mod package of a later format version than {}, which this program reads", Where, ModVersion));
    TModPackage package;
    try {
        const Json& members = Field(root, "members");
        if (!members.is_array())
            throw Exception(Tr("\"members\" is not a list"));
        // Each entry may serve one member only. CheckEntries counts an entry once towards the
        // total, so one named by many members would be held in memory many times over.
        std::set<std::string> files;
        for (const Json& m : members) {
            TModMember member;
            const Json& name = Field(m, "name");
            const Json& change = Field(m, "change");
            if (!name.is_string() || !change.is_string())
                throw Exception(Tr("a member's \"name\" or \"change\" is not text"));
            member.Name = FromUtf8(name.get<std::string>());
            const std::string what = change.get<std::string>();
            // Unchanged serves as the mark for any word not known here. That includes a move,
            // which a package writes as a removal and an addition.
            member.Change = what == "added" ? TChange::Added : what == "removed" ? TChange::Removed : what == "changed" ? TChange::Changed : TChange::Unchanged;
            if (member.Change == TChange::Unchanged)
                throw Exception(TrFormat("\"change\" is {}, not added, removed or changed", TextInMessage(CutForMessage(what))));
            // The key must be there even for an added member, though its content is read only for
            // the other two changes.
            const Json& base = Field(m, "base");
            if (member.Change != TChange::Added) {
                const Json& size = Field(base, "size");
                if (!size.is_number_integer() || size.get<int64_t>() < 0 || size.get<int64_t>() > static_cast<int64_t>(DatMaxBytes))
                    throw Exception(Tr("a member's base size is no member size"));
                member.BaseSize = size.get<int64_t>();
                member.BaseSha256 = Sha(Field(base, "sha256"));
            }
            if (m.contains("sprite"))
                member.BaseSprite = SpriteSummaryFromJson(m["sprite"]);
            if (member.Change != TChange::Removed) {
                const Json& file = Field(m, "file");
                if (!file.is_string() || !files.insert(file.get<std::string>()).second)
                    throw Exception(Tr("a member's \"file\" is not text, or named twice"));
                member.Sha256 = Sha(Field(m, "sha256"));
                member.Bytes = zip.Read(file.get<std::string>(), static_cast<int64_t>(DatMaxBytes));
                // Ties the entry to the record: ApplyModPackage later trusts Sha256 to speak for
                // Bytes when it decides that an archive already has the mod's version.
                if (Sha256Hex(member.Bytes) != member.Sha256)
                    throw Exception(TrFormat("{}: its bytes are not those mod.json records", file.get<std::string>()));
            }
            package.Members.push_back(std::move(member));
        }
    } catch (const Exception& e) {
        // Faults found among the members do not name the package; they are thrown again with Where
        // in front.
        throw Exception(TrFormat("{} is not a mod package: {}", Where, e.what()));
    }
    return package;
}

// --- Merging sprites ----------------------------------------------------------------

namespace {

// What one version changed against the base, with images and animations as definition and index
// pairs. The sets are ordered, as the intersection in Both requires.
struct TChangedParts {
    std::set<std::pair<int32_t, int32_t>> Images, Animations;
    std::set<int32_t> Palette;
    bool Structure = false; // definitions, images or animations added or removed
    bool Header = false;
};

TChangedParts PartsOf(const TSpriteDiff& Diff)
{
    TChangedParts parts;
    parts.Header = !Diff.Header.empty();
    for (const TPaletteEntryDiff& p : Diff.Palette)
        parts.Palette.insert(p.Index);
    for (const TDefinitionDiff& d : Diff.Definitions) {
        // Any change other than Changed means a part came or went, after which the same index may
        // mean different parts in the two files.
        parts.Structure = parts.Structure || d.Change != TChange::Changed;
        for (const TImageDiff& i : d.Images) {
            parts.Structure = parts.Structure || i.Change != TChange::Changed;
            parts.Images.insert({d.Index, i.Index});
        }
        for (const TAnimationDiff& a : d.Animations) {
            parts.Structure = parts.Structure || a.Change != TChange::Changed;
            parts.Animations.insert({d.Index, a.Index});
        }
    }
    return parts;
}

// The parts both sides touched: {1, 3} and {3, 5} give 3.
template <class T>
std::vector<T> Both(const std::set<T>& a, const std::set<T>& b)
{
    std::vector<T> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// For a message: the pairs (0, 2) and (1, 5) become "0/2, 1/5".
std::string Pairs(const std::vector<std::pair<int32_t, int32_t>>& Items)
{
    std::string text;
    for (const auto& [d, i] : Items)
        text += (text.empty() ? "" : ", ") + std::to_string(d) + "/" + std::to_string(i);
    return text;
}

} // namespace

// A three-way merge in which the base is known only by its summary. On refusal Conflict says why
// and Merged is left alone; on success Merged is appended to, so it should come in empty.
std::optional<std::vector<uint8_t>> MergeSprites(const TSpriteSummary& Base, const std::vector<uint8_t>& Mod,
                                                 const std::vector<uint8_t>& Updated, std::string& Conflict, std::string& Merged)
{
    TAsYpf mod, updated;
    try {
        TMemoryStream a(Mod), b(Updated);
        mod.LoadFromStream(a);
        updated.LoadFromStream(b);
    } catch (const Exception& e) {
        Conflict = TrFormat("the sprites cannot be merged: {}", e.what());
        return std::nullopt;
    }
    const TSpriteSummary modSummary = SummarizeSprite(mod), updatedSummary = SummarizeSprite(updated);
    // Ours is what the mod changed against the base, theirs what the update changed against the
    // same base.
    const TChangedParts ours = PartsOf(CompareSprites(Base, modSummary)), theirs = PartsOf(CompareSprites(Base, updatedSummary));
    // This has to come before any indexing below: with no part added or removed on either side, an
    // index from the mod is taken to name the same part in the updated file.
    if (ours.Structure || theirs.Structure) {
        Conflict = Tr("definitions, images or animations were added or removed, which does not merge");
        return std::nullopt;
    }
    // Only the mod's header matters here. The merge starts from the updated file's bytes, so a
    // header the update changed is kept as it is.
    if (ours.Header) {
        Conflict = Tr("the mod changed the sprite's header, which does not merge");
        return std::nullopt;
    }
    // All kinds of clash are gathered before refusing, so the message names them together. A part
    // both sides changed clashes even if they changed it alike.
    std::vector<std::string> clashes;
    if (const auto images = Both(ours.Images, theirs.Images); !images.empty())
        clashes.push_back(TrFormat("images {} (definition/image)", Pairs(images)));
    if (const auto animations = Both(ours.Animations, theirs.Animations); !animations.empty())
        clashes.push_back(TrFormat("animations {} (definition/animation)", Pairs(animations)));
    if (const auto entries = Both(ours.Palette, theirs.Palette); !entries.empty())
        clashes.push_back(TrFormat("{} palette entries", entries.size()));
    if (!clashes.empty()) {
        std::string text;
        for (const std::string& c : clashes)
            text += (text.empty() ? "" : "; ") + c;
        Conflict = text;
        return std::nullopt;
    }

    // The mod's changes onto the updated file, in the order import makes
    // them: the palette, then each definition's frames and images.
    std::vector<uint8_t> bytes = Updated;
    YpfPatcher patcher(updated, bytes);
    for (const int32_t k : ours.Palette)
        patcher.SetPaletteEntry(static_cast<size_t>(k), mod.Header().Palette[static_cast<size_t>(k)]);
    // Built alongside the patches as the summary the result must have: the update's, with each
    // part the mod changed replaced by the mod's. If the mod changed image 0/2 and the update
    // image 1/0, it holds the mod's 0/2 and the update's 1/0.
    TSpriteSummary expected = updatedSummary;
    for (const int32_t k : ours.Palette)
        expected.Palette[static_cast<size_t>(k)] = modSummary.Palette[static_cast<size_t>(k)];
    for (int32_t d = 0; d < updated.Count(); ++d) {
        for (const auto& [dd, a] : ours.Animations) {
            if (dd != d)
                continue;
            const TAsYpfAnimationDef &from = mod.Definitions(d).AnimationDefs[static_cast<size_t>(a)],
                                     &onto = updated.Definitions(d).AnimationDefs[static_cast<size_t>(a)];
            // Frames are patched in place, one by one, so both lists must have the same length.
            // The update did not touch this animation, or it would have clashed above, so a
            // difference here is the mod's doing.
            if (from.Frames.size() != onto.Frames.size() || from.Unknown1 != onto.Unknown1) {
                Conflict = TrFormat("the mod added or removed frames of animation {} of definition {}, which does not merge", a, d);
                return std::nullopt;
            }
            for (size_t f = 0; f < from.Frames.size(); ++f) {
                if (from.Frames[f].ImageDefIndex != onto.Frames[f].ImageDefIndex)
                    patcher.SetFrameImage(d, static_cast<size_t>(a), f, from.Frames[f].ImageDefIndex);
                if (from.Frames[f].Time != onto.Frames[f].Time)
                    patcher.SetFrameTime(d, static_cast<size_t>(a), f, from.Frames[f].Time);
            }
            expected.Definitions[static_cast<size_t>(d)].Animations[static_cast<size_t>(a)] =
                modSummary.Definitions[static_cast<size_t>(d)].Animations[static_cast<size_t>(a)];
        }
        for (const auto& [dd, i] : ours.Images) {
            if (dd != d)
                continue;
            const TAsYpfImageDef &from = mod.Definitions(d).ImageDefs[static_cast<size_t>(i)],
                                 &onto = updated.Definitions(d).ImageDefs[static_cast<size_t>(i)];
            // The pixels are encoded below in the mod's form, raw or run-length, while the updated
            // image keeps its own flags; the two must agree for the result to be readable.
            if (from.Flags != onto.Flags) {
                Conflict = TrFormat("image {} of definition {} is stored another way in the mod, which does not merge", i, d);
                return std::nullopt;
            }
            const TImageRaster raster = ImageRaster(mod, d, i);
            if (!raster.Problem.empty()) {
                Conflict = TrFormat("image {} of definition {}: {}", i, d, raster.Problem);
                return std::nullopt;
            }
            if (from.StartX != onto.StartX || from.StartY != onto.StartY || from.EndX != onto.EndX || from.EndY != onto.EndY)
                patcher.SetBounds(d, i, static_cast<int16_t>(from.StartX), static_cast<int16_t>(from.StartY),
                                  static_cast<int16_t>(from.EndX), static_cast<int16_t>(from.EndY));
            // With equal hashes the pixels are not encoded again and the updated file's data stays
            // in use, as when only the bounds moved.
            const TImageSummary &was = updatedSummary.Definitions[static_cast<size_t>(d)].Images[static_cast<size_t>(i)],
                                &now = modSummary.Definitions[static_cast<size_t>(d)].Images[static_cast<size_t>(i)];
            // A raw image without pixel data draws nothing: only its bounds move.
            if (was.Hash != now.Hash && !(from.IsRaw() && !from.HasPixelData())) {
                // Values stay empty for an image without pixel data, which then goes to the
                // encoder with its alpha alone.
                YpfImagePixels pixels{raster.Width(), raster.Height(), raster.Alpha, {}};
                if (from.HasPixelData())
                    pixels.Values = raster.Values;
                // Taken from the updated file, since that is where the encoded pixels will live.
                const bool palette = updated.Header().HasPalette;
                if (!patcher.Append(d, i, from.IsRaw() ? EncodeRaw(pixels, palette) : EncodeRunLength(pixels, palette))) {
                    // Patches may already have been made by now, here and at the refusals above,
                    // but only to the local copy, which is dropped with them.
                    Conflict = Tr("the image block would pass the 2 GiB its offsets can reach");
                    return std::nullopt;
                }
            }
            expected.Definitions[static_cast<size_t>(d)].Images[static_cast<size_t>(i)] = now;
        }
    }
    // Read back: every image and animation must be the mod's where it
    // changed them and the update's elsewhere.
    try {
        TAsYpf result;
        TMemoryStream stream(bytes);
        result.LoadFromStream(stream);
        // The whole summary is compared, not just the patched parts, so a patch that disturbed
        // something else is caught as well.
        if (!(SummarizeSprite(result) == expected)) {
            Conflict = Tr("the merged sprite would not draw as both versions mean it to");
            return std::nullopt;
        }
    } catch (const Exception& e) {
        Conflict = TrFormat("the merged sprite cannot be read back: {}", e.what());
        return std::nullopt;
    }
    // Tells what was taken from the mod, for instance "images 0/2, 0/3, 4 palette entries"; kinds
    // without changes are left out.
    std::vector<std::string> parts;
    if (!ours.Images.empty())
        parts.push_back(TrFormat("images {}", Pairs({ours.Images.begin(), ours.Images.end()})));
    if (!ours.Animations.empty())
        parts.push_back(TrFormat("animations {}", Pairs({ours.Animations.begin(), ours.Animations.end()})));
    if (!ours.Palette.empty())
        parts.push_back(TrFormat("{} palette entries", ours.Palette.size()));
    for (const std::string& p : parts)
        Merged += (Merged.empty() ? "" : ", ") + p;
    return bytes;
}

// --- Applying -----------------------------------------------------------------------

TModApplication ApplyModPackage(const TModPackage& Package, const TAsDat& Dat, TConflictChoice Choice)
{
    TModApplication out;
    // Several indexes can stand under one name, because names that differ only in the case of A to
    // Z fold together: Hero.ypf and HERO.ypf share an entry.
    std::map<std::u16string, std::vector<int32_t>> byName;
    for (int32_t i = 0; i < Dat.Count(); ++i)
        byName[FoldedAscii(Dat.NameView(i))].push_back(i);
    // Changes are only collected here and planned together at the end. Dat is not altered
    // meanwhile, so every member is judged against the archive as it was and the indexes stay
    // valid.
    std::map<int32_t, std::vector<uint8_t>> replaced;
    std::vector<int32_t> removed;
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> added;
    const auto bytesOf = [&Dat](int32_t i) {
        TMemoryStream stream;
        Dat.Items(i).SaveToStream(stream);
        return stream.TakeBytes();
    };
    // Members are judged one at a time, so the two halves of a move can fare differently: the new
    // name may be added while the removal of the old one conflicts.
    for (const TModMember& m : Package.Members) {
        const std::string shown = NameInMessage(m.Name);
        const auto at = byName.find(FoldedAscii(m.Name));
        const std::vector<int32_t> held = at != byName.end() ? at->second : std::vector<int32_t>{};
        // What the mod does to this member, taken when it applies cleanly
        // or when the mod wins a conflict.
        const auto take = [&](const std::string& line) {
            // The archive decides the form: a removal of something absent does nothing, a change
            // to something absent becomes an addition, and where several members share the name
            // only the first is touched.
            if (m.Change == TChange::Removed) {
                if (!held.empty())
                    removed.push_back(held.front());
            } else if (held.empty()) {
                added.emplace_back(m.Name, m.Bytes);
            } else {
                replaced[held.front()] = m.Bytes;
            }
            out.Applied.push_back(line);
        };
        const auto conflict = [&](const std::string& why) {
            const std::string line = shown + ": " + why;
            // Recorded whatever the choice. Under Refuse nothing more happens here and the loop
            // goes on, so the caller gets the full list of conflicts at once.
            out.Conflicts.push_back(line);
            if (Choice == TConflictChoice::ModWins)
                take(TrFormat("{}: the mod's version, over the conflict", shown));
            else if (Choice == TConflictChoice::SkipThem)
                out.Skipped.push_back(TrFormat("{}: left as the archive has it (a conflict)", shown));
        };
        // With several candidates there is no telling which one the mod was made from, so no hash
        // is compared.
        if (held.size() > 1) {
            conflict(TrFormat("the archive holds {} members of this name", held.size()));
            continue;
        }
        const std::string now = held.empty() ? std::string() : Sha256Hex(bytesOf(held.front()));
        // The current hash settles each case: equal to the base, the update left the member alone
        // and the mod's change applies; equal to the mod's, the work is already done; anything
        // else is a conflict, or a merge for sprites. Applying the same package twice therefore
        // skips its members the second time.
        switch (m.Change) {
        case TChange::Added:
            if (held.empty())
                take(TrFormat("{}: added", shown));
            else if (now == m.Sha256)
                out.Skipped.push_back(TrFormat("{}: already as the mod has it", shown));
            else
                conflict(Tr("the archive has another member of this name"));
            break;
        case TChange::Removed:
            if (held.empty())
                out.Skipped.push_back(TrFormat("{}: already gone", shown));
            else if (now == m.BaseSha256)
                take(TrFormat("{}: removed", shown));
            else
                conflict(Tr("the mod removes it, and the update changed it"));
            break;
        default:
            if (held.empty()) {
                conflict(Tr("the mod changes it, and the update removed it"));
            } else if (now == m.BaseSha256) {
                take(TrFormat("{}: changed", shown));
            } else if (now == m.Sha256) {
                out.Skipped.push_back(TrFormat("{}: already as the mod has it", shown));
            } else if (m.BaseSprite && MemberKind(m.Name) == TMemberKind::Sprite) {
                std::string why, merged;
                // The archive's present bytes play the part of the updated sprite; the base exists
                // only as the summary the package carries.
                std::optional<std::vector<uint8_t>> bytes = MergeSprites(*m.BaseSprite, m.Bytes, bytesOf(held.front()), why, merged);
                if (bytes) {
                    // A merge is no conflict, so it goes in whatever Choice says, and it is listed
                    // under Merged rather than Applied.
                    replaced[held.front()] = std::move(*bytes);
                    out.Merged.push_back(TrFormat("{}: merged the mod's {} onto the updated sprite", shown, merged));
                } else {
                    conflict(TrFormat("the mod and the update both changed it: {}", why));
                }
            } else {
                conflict(Tr("the mod and the update both changed it"));
            }
        }
    }
    // Returns before anything is planned: one conflict holds back the whole package, including the
    // members that applied cleanly.
    if (!out.Conflicts.empty() && Choice == TConflictChoice::Refuse)
        return out;
    out.Plan = PlanMemberBytes(Dat, std::move(replaced), removed, std::move(added));
    // The plan can refuse for reasons of its own, even when no member conflicted.
    out.Writable = out.Plan.Refusals.empty();
    return out;
}

} // namespace kelvandor
