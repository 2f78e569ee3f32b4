// The export's file names and sidecar, and the check of an edited sidecar
// against the one an export writes.
#include "Sidecar.h"

#include "formats/Animation.h"
#include "archive/Translation.h"
#include "formats/Export.h"
#include "formats/JsonLimits.h"
#include "formats/Sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <memory>
#include <functional>
#include <optional>

namespace kelvandor {

TSpriteOrigin SpriteOriginOf(std::span<const uint8_t> Bytes)
{
    return {Bytes.size(), Sha256Hex(Bytes)};
}

// Gives the same result as hashing those bytes in one span, because the digest runs on across the
// pieces.
TSpriteOrigin SpriteOriginOf(TStream& Stream)
{
    const int64_t start = Stream.Position();
    // A position beyond the end would make the difference negative, and the casts to size_t below
    // would turn it into a huge size; it counts as no bytes instead.
    const int64_t size = std::max<int64_t>(Stream.Size() - start, 0);
    const std::unique_ptr<TDigest> digest = MakeSha256();
    // One buffer of at most 1 MiB serves every read: 2.5 MiB are read as 1, 1 and 0.5 MiB. It is
    // empty only when size is 0, and then the loop does not run, so n is never 0 inside it.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
    for (int64_t done = 0; done < size;) {
        const int64_t n = std::min(size - done, static_cast<int64_t>(piece.size()));
        Stream.ReadBuffer(piece.data(), n);
        digest->Update(piece.data(), static_cast<size_t>(n));
        done += n;
    }
    Stream.SetPosition(start);
    return {static_cast<uint64_t>(size), digest->Hex()};
}

// The order of the arguments matters to the message: first what the sidecar records, then the
// sprite at hand. The recorded hash is text from the user's file, so ReadSidecar shortens it
// before passing it in.
EExportedFromAnotherSprite::EExportedFromAnotherSprite(const TSpriteOrigin& Recorded, const TSpriteOrigin& Given)
    : Exception(TrFormat("{} records an export of another sprite ({} bytes, SHA-256 {}) than this one ({} bytes, SHA-256 {})",
                         SidecarFileName, Recorded.Size, Recorded.Sha256, Given.Size, Given.Sha256))
{
}

// ReadSidecar calls this again to learn what an unedited sidecar holds. A field added, renamed or
// computed differently here therefore changes what the import demands, and sidecars written before
// the change are then reported as differing.
std::string SidecarJson(const TAsYpf& Ypf, const TExportedFiles& Files, const TSpriteOrigin* Origin, bool Sheet)
{
    using Json = nlohmann::ordered_json;
    // Gives null for an empty name and for an entry that is not there at all, so a sheet export
    // can pass an empty TExportedFiles and have null for every file.
    const auto file = [](const std::vector<std::vector<std::string>>& names, size_t d, size_t i) {
        return d < names.size() && i < names[d].size() && !names[d][i].empty() ? Json(names[d][i]) : Json(nullptr);
    };
    Json definitions = Json::array();
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = Ypf.GetDefinition(d);
        const auto dd = static_cast<size_t>(d);
        Json images = Json::array();
        for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
            const TAsYpfImageDef& m = definition.ImageDefs[i];
            // The base is the start negated: StartX -12 and EndX 20 are written as Width 32 and
            // BaseX 12. The same fact thus stands in the file twice, but only the base fields are
            // read back as edits.
            images.push_back({{"Index", i},
                              {"StartX", m.StartX},
                              {"StartY", m.StartY},
                              {"EndX", m.EndX},
                              {"EndY", m.EndY},
                              {"Width", m.EndX - m.StartX},
                              {"Height", m.EndY - m.StartY},
                              {"BaseX", -m.StartX},
                              {"BaseY", -m.StartY},
                              {"Flags", m.Flags},
                              {"Raw", m.IsRaw()},
                              {"HasPixelData", m.HasPixelData()},
                              {"File", file(Files.Images, dd, i)}});
        }
        Json animations = Json::array();
        for (size_t a = 0; a < definition.AnimationDefs.size(); ++a) {
            const TAsYpfAnimationDef& animation = definition.AnimationDefs[a];
            Json frames = Json::array();
            for (const TAsYpfAnimationFrameDef& f : animation.Frames)
                frames.push_back({{"ImageDefIndex", f.ImageDefIndex}, {"Time", f.Time}});
            Json entry = {{"Index", a}, {"Frames", frames}, {"PlayedFrames", PlayedFrameCount(animation)}};
            // An animation without frames gets no canvas fields, rather than zeros. The check
            // follows the same shape, so a Width added to such an animation is reported as a field
            // export does not write.
            if (!animation.Frames.empty()) {
                const TAnimationCanvas canvas = AnimationCanvas(Ypf, d, static_cast<int32_t>(a));
                entry["Width"] = canvas.Width;
                entry["Height"] = canvas.Height;
                entry["BaseX"] = canvas.BaseX;
                entry["BaseY"] = canvas.BaseY;
            }
            entry["File"] = file(Files.Animations, dd, a);
            animations.push_back(std::move(entry));
        }
        definitions.push_back({{"Index", d}, {"ImageDefs", images}, {"AnimationDefs", animations}});
    }
    Json root = Json::object();
    // Optional, as is the sheet record below: ReadSidecar generates its text for comparison
    // without an origin and removes the record from the text it read.
    if (Origin != nullptr)
        root[SidecarOriginKey] = {{"Size", Origin->Size}, {"SHA256", Origin->Sha256}};
    if (Sheet)
        root[SidecarSheetKey] = {{"Image", SheetImageFileName}, {"Data", SheetDataFileName}};
    root["Definitions"] = std::move(definitions);
    return root.dump(2) + "\n";
}

// Each definition, image and animation gets an entry even when no file is written for it; an empty
// string holds the place, so that names[d][i] keeps matching the sprite's own indices.
TExportedFiles ExportedFiles(const TAsYpf& Ypf, AnimationFormat Format)
{
    TExportedFiles files;
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = Ypf.Definitions(d);
        auto& images = files.Images.emplace_back();
        for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
            const TAsYpfImageDef& D = definition.ImageDefs[i];
            // The bounds are widened before the subtraction. Both sides must be positive before
            // the product is weighed, since two negative ones would multiply to a positive area.
            const int64_t width = int64_t{D.EndX} - D.StartX, rows = int64_t{D.EndY} - D.StartY;
            const bool picture = width > 0 && rows > 0 && width * rows <= MaxPicturePixels;
            images.push_back(picture ? ImageFileName(d, static_cast<int32_t>(i)) : std::string());
        }
        auto& animations = files.Animations.emplace_back();
        for (size_t a = 0; a < definition.AnimationDefs.size(); ++a)
            animations.push_back(definition.AnimationDefs[a].Frames.empty() ? std::string()
                                                                             : AnimationFileName(d, static_cast<int32_t>(a), Format));
    }
    return files;
}

namespace {

using Json = nlohmann::json;

// An edited sidecar may be laid out afresh, indented more or written on
// more lines, but not grow without bound: its size is weighed against the
// one export writes before it is parsed.
[[nodiscard]] size_t MaxSidecarSize(size_t Written)
{
    // For a written sidecar of 10,000 bytes this allows 40,000 + 1,048,576 = 1,088,576. The fixed
    // part leaves room to small sidecars, where a factor of 4 alone would be tight.
    return 4 * Written + (size_t{1} << 20);
}

// The value when it is a JSON integer that fits int64_t, otherwise nothing: 3.0, "3" and true are
// all refused.
std::optional<int64_t> Whole(const Json& Value)
{
    // Asked first because is_number_integer is also true of unsigned numbers; without this branch
    // a value above INT64_MAX would come out negative.
    if (Value.is_number_unsigned())
        return Value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(Value.get<int64_t>()) : std::nullopt;
    if (Value.is_number_integer())
        return Value.get<int64_t>();
    return std::nullopt;
}

// Compares the sidecar read with the one the export wrote, taking the
// editable fields' values and reporting every other difference.
class TSidecarCheck {
public:
    TSidecarCheck(const TAsYpf& Ypf, std::vector<std::string>& Problems) : FYpf(Ypf), FProblems(Problems) {}

    // Walks both documents in step. Values must already have the sprite's shape, as ReadSidecar
    // prepares it, because edits are assigned by index and nothing is resized.
    void Root(const Json& Got, const Json& Want, SidecarEdits& Values)
    {
        FValues = &Values;
        // The callback answers whether it dealt with the field. On false, Fields hands the field
        // to Same, which demands equality, so a field nobody names here is read-only by default.
        Fields(Got, Want, "", [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key != "Definitions")
                return false;
            Entries(got, want, path, [&](size_t d, const Json& g, const Json& w, const std::string& p) { Definition(d, g, w, p); });
            return true;
        });
    }

private:
    using Special = std::function<bool(const std::string&, const Json&, const Json&, const std::string&)>;
    using Entry = std::function<void(size_t, const Json&, const Json&, const std::string&)>;

    // Text names the place in the file it is about.
    void Problem(const std::string& Text) { FProblems.push_back(std::string(SidecarFileName) + ": " + Text); }

    // Any difference at all, down to the leaves.
    void Same(const Json& Got, const Json& Want, const std::string& Path)
    {
        // The shape of Want decides how to descend, so an object or array put where export wrote a
        // number is reported as one leaf. Numbers are compared by value, whatever their JSON type.
        if (Want.is_object())
            Fields(Got, Want, Path, [](auto&&...) { return false; });
        else if (Want.is_array())
            Entries(Got, Want, Path, [&](size_t, const Json& g, const Json& w, const std::string& p) { Same(g, w, p); });
        else if (Got != Want)
            Problem(TrFormat("{} is {}, export wrote {}: only an image's BaseX and BaseY and a frame's Time and "
                             "ImageDefIndex can be edited",
                             Path, CutForMessage(Got.dump()), Want.dump()));
    }

    // Goes over the fields in two passes, first those export wrote, to find missing and changed
    // ones, then those read, to find extra ones. The order of the fields does not matter.
    void Fields(const Json& Got, const Json& Want, const std::string& Path, const Special& special)
    {
        // Stops at one problem; going on would add a line for every field as missing.
        if (!Got.is_object()) {
            Problem(Path.empty() ? Tr("the top level is not an object, as export wrote it")
                                 : TrFormat("{} is not an object, as export wrote it", Path));
            return;
        }
        for (const auto& [key, want] : Want.items()) {
            // Paths grow on the way down into texts such as Definitions[0].ImageDefs[2].BaseX,
            // which is how the problems name their place.
            const std::string path = Path.empty() ? key : Path + "." + key; // names export wrote
            const auto got = Got.find(key);
            if (got == Got.end())
                Problem(TrFormat("{} is missing", path));
            else if (!special(key, *got, want, path))
                Same(*got, want, path);
        }
        // These keys come from the user's text and may be of any length, so they are cut for the
        // message, unlike the names in the first pass.
        for (const auto& [key, got] : Got.items())
            if (!Want.contains(key))
                Problem(TrFormat("{} is not a field export writes", Path.empty() ? CutForMessage(key) : Path + "." + CutForMessage(key)));
    }

    // Elements are compared only when the counts agree, since after an insertion or removal they
    // would be paired with the wrong ones. It also keeps every index passed on within the sprite's
    // own counts, which the assignments into FValues rely on.
    void Entries(const Json& Got, const Json& Want, const std::string& Path, const Entry& entry)
    {
        if (!Got.is_array())
            Problem(TrFormat("{} is not an array, as export wrote it", Path));
        else if (Got.size() != Want.size())
            Problem(TrPluralFormat("{} has {} entry, export wrote {}", "{} has {} entries, export wrote {}", Got.size(), Path,
                                   Got.size(), Want.size()));
        else
            for (size_t k = 0; k < Want.size(); ++k)
                entry(k, Got[k], Want[k], Path + "[" + std::to_string(k) + "]");
    }

    void Definition(size_t d, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key == "ImageDefs")
                Entries(got, want, path, [&](size_t i, const Json& g, const Json& w, const std::string& p) { Image(d, i, g, w, p); });
            else if (key == "AnimationDefs")
                Entries(got, want, path, [&](size_t a, const Json& g, const Json& w, const std::string& p) { Animation(d, a, g, w, p); });
            else
                return false;
            return true;
        });
    }

    // Takes the two base fields as edits and leaves the others to Same. StartX must stay as
    // written even when BaseX changes: moving BaseX from 12 to 15 beside StartX -12 is right,
    // while changing StartX to -15 as well is reported.
    void Image(size_t d, size_t i, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json&, const std::string& path) {
            if (key != "BaseX" && key != "BaseY")
                return false;
            // The bounds are checked with the picture's size.
            if (const std::optional<int64_t> v = Whole(got))
                (key == "BaseX" ? FValues->BaseX : FValues->BaseY)[d][i] = *v;
            else
                Problem(TrFormat("{} must be a whole number", path));
            return true;
        });
    }

    // Frames are descended into; a File that is null or names the GIF is accepted. Any other File
    // goes to Same and has to equal the one in the generated sidecar, which uses ExportedFiles'
    // default format. Width, Height, the bases and PlayedFrames must stay as written even when
    // frames are edited.
    void Animation(size_t d, size_t a, const Json& Got, const Json& Want, const std::string& Path)
    {
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            if (key == "Frames") {
                Entries(got, want, path, [&](size_t f, const Json& g, const Json& w, const std::string& p) { Frame(d, a, f, g, w, p); });
                return true;
            }
            // An export that could not write an animation names none there,
            // and one of GIFs names its GIF; the import reads no animation
            // either way.
            return key == "File" &&
                   (got.is_null() ||
                    (!want.is_null() && got == AnimationFileName(static_cast<int32_t>(d), static_cast<int32_t>(a), AnimationFormat::Gif)));
        });
    }

    // Takes Time and ImageDefIndex as edits. A value that is refused adds a problem and leaves the
    // sprite's own in FValues.
    void Frame(size_t d, size_t a, size_t f, const Json& Got, const Json& Want, const std::string& Path)
    {
        // Counted from the sprite and not from the text, so an index is held against images that
        // exist.
        const size_t images = FYpf.Definitions(static_cast<int32_t>(d)).ImageDefs.size();
        Fields(Got, Want, Path, [&](const std::string& key, const Json& got, const Json& want, const std::string& path) {
            const std::optional<int64_t> v = Whole(got);
            if (key == "Time") {
                if (v && *v >= 0 && *v <= int64_t{UINT32_MAX})
                    FValues->Time[d][a][f] = *v;
                else
                    Problem(TrFormat("{} must be a whole number from 0 to 4294967295", path));
            } else if (key == "ImageDefIndex") {
                // An index the file already held stays, even one out of range.
                if (got == want)
                    return true;
                // The sign is tested before the cast, which would turn -1 into a huge number. With
                // 5 images, 0 to 4 pass; the branch for no images keeps images - 1 in the last
                // message from wrapping round.
                if (v && *v >= 0 && static_cast<uint64_t>(*v) < images)
                    FValues->Index[d][a][f] = *v;
                else if (images == 0)
                    Problem(TrFormat("{} cannot change: definition {} has no images", path, d));
                else
                    Problem(TrFormat("{} must be an image of definition {}, 0 to {}", path, d, images - 1));
            } else {
                return false;
            }
            return true;
        });
    }

    const TAsYpf& FYpf;
    std::vector<std::string>& FProblems;
    // Null until Root sets it; Image and Frame write through it and are reached only from there.
    SidecarEdits* FValues = nullptr;
};

} // namespace

// The steps run from cheap to thorough: size, then depth and syntax, then origin, and the
// comparison field by field last. Each early return has added a problem and hands back the
// sprite's own values.
SidecarEdits ReadSidecar(const TAsYpf& Ypf, const std::vector<uint8_t>& Text, std::vector<std::string>& Problems,
                         const TSpriteOrigin* Origin)
{
    SidecarEdits values;
    // Fills in the sprite's own values first. That gives every vector the exact shape the check
    // indexes into, and a field that is not edited needs no further handling.
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = Ypf.Definitions(d);
        auto& baseX = values.BaseX.emplace_back();
        auto& baseY = values.BaseY.emplace_back();
        for (const TAsYpfImageDef& D : definition.ImageDefs) {
            // Widened before the negation, so a StartX of -2147483648 becomes 2147483648 instead
            // of overflowing.
            baseX.push_back(-int64_t{D.StartX});
            baseY.push_back(-int64_t{D.StartY});
        }
        auto& index = values.Index.emplace_back();
        auto& time = values.Time.emplace_back();
        for (const TAsYpfAnimationDef& animation : definition.AnimationDefs) {
            auto& i = index.emplace_back();
            auto& t = time.emplace_back();
            for (const TAsYpfAnimationFrameDef& frame : animation.Frames) {
                i.push_back(frame.ImageDefIndex);
                t.push_back(frame.Time);
            }
        }
    }
    // Generated without the origin record, and used both as the measure for the size limit and as
    // the text to compare with.
    const std::string written = SidecarJson(Ypf, ExportedFiles(Ypf));
    const std::string name = SidecarFileName;
    // Weighed before any parsing. Whether the text records a sheet is not known yet, so the
    // sidecar with file names is the measure for both kinds.
    if (Text.size() > MaxSidecarSize(written.size())) {
        Problems.push_back(name + ": " +
                           TrFormat("{} bytes, more than an edit of this sprite's {}-byte sidecar can need (at most {})",
                                    Text.size(), written.size(), MaxSidecarSize(written.size())));
        return values;
    }
    // Remembers whether depth was the reason for a refusal. The 7 levels are the root,
    // Definitions, a definition, AnimationDefs, an animation, Frames and a frame.
    TJsonDepthLimit depth;
    if (const std::string refusal = CheckJsonText(Text, depth); !refusal.empty()) {
        Problems.push_back(name + ": " +
                           (depth.TooDeep() ? TrFormat("nested more than {} levels deep; export writes no more than 7",
                                                       MaxJsonDepth)
                                            : refusal));
        return values;
    }
    // Read once already: the text is JSON within the limits.
    Json got = Json::parse(Text.begin(), Text.end());
    // The record of the origin is weighed first and alone: onto another
    // sprite, every field compared would differ for no edit of the user's.
    if (got.is_object())
        if (const auto at = got.find(SidecarOriginKey); at != got.end()) {
            const Json& record = *at;
            const auto size = record.is_object() && record.contains("Size") ? Whole(record["Size"]) : std::nullopt;
            const auto sha = record.is_object() && record.contains("SHA256") && record["SHA256"].is_string()
                                 ? std::optional<std::string>(record["SHA256"].get<std::string>())
                                 : std::nullopt;
            // -1 stands for a size that is missing or not whole, so the one test below covers
            // these and a negative size alike.
            const int64_t bytes = size.value_or(-1);
            // With both fields known to be present, a size other than 2 means extra fields.
            if (bytes < 0 || !sha || record.size() != 2) {
                Problems.push_back(TrFormat("{}: {} is not the record export writes ({{\"Size\": N, \"SHA256\": \"...\"}})",
                                            name, SidecarOriginKey));
                return values;
            }
            const TSpriteOrigin recorded{static_cast<uint64_t>(bytes), *sha};
            // Without an Origin to compare with, the record is checked for its form alone. The
            // hashes are compared as text, so the same digits in upper case count as another
            // sprite.
            if (Origin != nullptr && recorded != *Origin)
                throw EExportedFromAnotherSprite({recorded.Size, CutForMessage(recorded.Sha256, 64)}, *Origin);
            // The text compared with has no such record; left in, it would be reported as a field
            // export does not write.
            got.erase(at);
        }
    // A sheet export names no file per picture: it is checked against what
    // such an export writes.
    values.Sheet = got.is_object() && got.contains(SidecarSheetKey);
    // For a sheet, the empty file list makes each File null and the sheet record is expected word
    // for word, so the mere presence of its key chooses the form and Same then checks its content.
    const Json want = Json::parse(values.Sheet ? SidecarJson(Ypf, {}, nullptr, true) : written);
    // Problems is the caller's list and is only added to; values is filled in place.
    TSidecarCheck(Ypf, Problems).Root(got, want, values);
    return values;
}

} // namespace kelvandor
