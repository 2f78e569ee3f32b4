#include "ComparisonReport.h"

#include "archive/NameQuoting.h"
#include "archive/SafePath.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/ComparisonJson.h"
#include "formats/Export.h"
#include "formats/Webp.h"
#include "formats/Animation.h"
#include "formats/Png.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kelvandor {

namespace fs = std::filesystem;

EFolderNotEmpty::EFolderNotEmpty(const fs::path& Folder)
    : Exception(TrFormat("{} already holds files; choose an empty folder, or allow replacing them", Folder.string()))
{
}

void CheckOutputFolder(const fs::path& Folder, bool Overwrite)
{
    std::error_code error;
    if (Overwrite || !fs::is_directory(Folder, error))
        return;
    if (fs::directory_iterator(Folder, error) != fs::directory_iterator())
        throw EFolderNotEmpty(Folder);
}

std::string EscapeHtml(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}

int32_t ReportZoom(int32_t Width, int32_t Height)
{
    const int32_t side = std::max({Width, Height, 1});
    return std::clamp(96 / side, 1, 8);
}

namespace {

// The report's style, kept in one place so its hash in the policy is the
// hash of exactly these bytes. Radio buttons before the list filter it.
constexpr const char* ReportStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1em 2em; color: #222; background: #fafafa; }
h1 { font-size: 20px; } h2 { font-size: 15px; margin: 0 0 .3em; } h3 { font-size: 13px; margin: .6em 0 .2em; }
code { font: 13px monospace; white-space: pre-wrap; word-break: break-all; }
.paths, .summary { margin: .2em 0; } .summary { font-weight: bold; }
label { margin-right: 1em; }
section { border-top: 1px solid #ccc; padding: .5em 0; }
.letter { display: inline-block; width: 1.4em; text-align: center; border-radius: 3px; color: #fff; }
.c-added .letter { background: #2a7d2a; } .c-removed .letter { background: #b03030; }
.c-changed .letter { background: #a06000; } .c-moved .letter { background: #3050b0; }
ul.detail { margin: .2em 0 .4em 1.2em; padding: 0; font-size: 13px; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-end; }
figure { margin: 0; } figcaption { font-size: 12px; color: #555; }
img { image-rendering: pixelated; background: repeating-conic-gradient(#bfbfbf 0 25%, #fff 0 50%) 0 0 / 16px 16px; }
table { border-collapse: collapse; font: 13px monospace; } td, th { border: 1px solid #ccc; padding: 1px 6px; text-align: right; }
.problem { color: #b03030; }
#c-added:checked ~ main section:not(.c-added), #c-removed:checked ~ main section:not(.c-removed),
#c-changed:checked ~ main section:not(.c-changed), #c-moved:checked ~ main section:not(.c-moved),
#k-sprite:checked ~ main section:not(.k-sprite), #k-portals:checked ~ main section:not(.k-portals),
#k-other:checked ~ main section:not(.k-other) { display: none; }
)";

std::string StyleHash()
{
    sha256_ctx context;
    sha256_init(&context);
    const std::string_view style = ReportStyle;
    sha256_update(&context, style.size(), reinterpret_cast<const uint8_t*>(style.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    char text[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(text, sizeof digest, digest);
    return text;
}

std::string Name(const std::u16string& Text)
{
    // Quoted as list quotes it, so a control character shows as its escape.
    return EscapeHtml(QuotedName(Text));
}

// The most frames a side may have: a report shows animations, not films.
constexpr size_t MaxSideFrames = 2000;
constexpr int32_t SideGap = 8;

struct TSideFrames {
    TAnimationCanvas Canvas{0, 0, 0, 0};
    std::vector<std::vector<uint8_t>> Pixels;
    std::vector<uint64_t> Starts; // each frame's start, in milliseconds
    uint64_t Length = 0;
};

TSideFrames FramesOf(const TAsYpf& Ypf, int32_t d, int32_t a)
{
    TSideFrames side;
    const TAsYpfAnimationDef& animation = CheckedAnimation(Ypf, d, a);
    if (animation.Frames.empty())
        return side;
    if (PlayedFrameCount(animation) > MaxSideFrames)
        throw Exception(TrFormat("{} frames, more than a report plays ({})", PlayedFrameCount(animation), MaxSideFrames));
    side.Canvas = AnimationCanvas(Ypf, d, a);
    VisitAnimationFrames(Ypf, d, a, side.Canvas, [&side](const std::vector<uint8_t>& pixels, uint32_t time) {
        side.Pixels.push_back(pixels);
        side.Starts.push_back(side.Length);
        side.Length += time;
    });
    return side;
}

} // namespace

TSideBySide SideBySide(const TAsYpf& Old, const TAsYpf& New, int32_t d, int32_t a)
{
    auto sides = std::make_shared<std::array<TSideFrames, 2>>();
    (*sides)[0] = FramesOf(Old, d, a);
    (*sides)[1] = FramesOf(New, d, a);
    const TAnimationCanvas &o = (*sides)[0].Canvas, &n = (*sides)[1].Canvas;
    const int32_t above = std::max(o.BaseY, n.BaseY), below = std::max(o.Height - o.BaseY, n.Height - n.BaseY);
    TSideBySide out;
    out.Width = o.Width + SideGap + n.Width;
    out.Height = std::max(above + below, 1);
    if (int64_t{out.Width} * out.Height > MaxPicturePixels)
        throw EPictureTooLarge();
    // A still picture of both when neither side has a time.
    const uint64_t length = std::max<uint64_t>({(*sides)[0].Length, (*sides)[1].Length, 1});
    const int32_t width = out.Width, height = out.Height;
    out.Frames = [sides, length, width, height, above](const auto& show) {
        std::vector<uint64_t> cuts = {0};
        for (const TSideFrames& side : *sides)
            for (const uint64_t start : side.Starts)
                if (start < length)
                    cuts.push_back(start);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        std::vector<uint8_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        for (size_t k = 0; k < cuts.size(); ++k) {
            std::fill(canvas.begin(), canvas.end(), uint8_t{0});
            int32_t left = 0;
            for (const TSideFrames& side : *sides) {
                if (!side.Pixels.empty()) {
                    // The frame showing at this cut: the last that started.
                    const auto at = std::upper_bound(side.Starts.begin(), side.Starts.end(), cuts[k]) - side.Starts.begin() - 1;
                    const std::vector<uint8_t>& pixels = side.Pixels[static_cast<size_t>(std::max<ptrdiff_t>(at, 0))];
                    const int32_t top = above - side.Canvas.BaseY;
                    for (int32_t y = 0; y < side.Canvas.Height; ++y)
                        std::copy_n(pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(side.Canvas.Width) * 4,
                                    static_cast<size_t>(side.Canvas.Width) * 4,
                                    canvas.data() + (static_cast<size_t>(top + y) * static_cast<size_t>(width) + static_cast<size_t>(left)) * 4);
                }
                left += side.Canvas.Width + SideGap;
            }
            const uint64_t end = k + 1 < cuts.size() ? cuts[k + 1] : length;
            show(canvas, static_cast<uint32_t>(std::min<uint64_t>(end - cuts[k], UINT32_MAX)));
        }
    };
    return out;
}

namespace {

class TReportWriter {
public:
    TReportWriter(const TComparison& Comparison, const TComparisonInput& Old, const TComparisonInput& New, const fs::path& Folder)
        : FComparison(Comparison), FOld(Old), FNew(New), FOldReader(Old), FNewReader(New), FFolder(Folder, true)
    {
    }

    void Run()
    {
        std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
        html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; style-src 'sha256-" +
                StyleHash() + "'\">\n";
        html += "<meta name=\"referrer\" content=\"no-referrer\">\n";
        html += "<title>" + EscapeHtml(Tr("What changed")) + "</title>\n<style>" + std::string(ReportStyle) + "</style>\n</head><body>\n";
        html += "<h1>" + EscapeHtml(Tr("What changed")) + "</h1>\n";
        html += "<p class=\"paths\"><code>" + EscapeHtml(FOld.Path.string()) + "</code> → <code>" + EscapeHtml(FNew.Path.string()) +
                "</code></p>\n";
        html += "<p class=\"summary\">" + EscapeHtml(ComparisonSummary(FComparison)) + ", " +
                EscapeHtml(TrFormat("{} unchanged", FComparison.Unchanged)) + "</p>\n";
        Filters(html);
        html += "<main>\n";
        for (size_t k = 0; k < FComparison.Members.size(); ++k)
            Member(k, FComparison.Members[k], html);
        if (FComparison.Members.empty())
            html += "<p>" + EscapeHtml(Tr("The two are the same.")) + "</p>\n";
        html += "</main>\n</body></html>\n";
        FFolder.WriteFile("index.html", TSubfolders::MustExist, std::vector<uint8_t>(html.begin(), html.end()));
    }

private:
    // Radio buttons for the change and the kind; they stand beside main
    // (not inside another element) so the style's sibling rules reach it.
    static void Filters(std::string& html)
    {
        const auto button = [&html](const char* group, const char* id, const std::string& label, bool checked) {
            html += std::string("<input type=\"radio\" name=\"") + group + "\" id=\"" + id + "\"" + (checked ? " checked" : "") +
                    "><label for=\"" + id + "\">" + EscapeHtml(label) + "</label>\n";
        };
        button("change", "c-all", Tr("every change"), true);
        button("change", "c-added", Tr("added"), false);
        button("change", "c-removed", Tr("removed"), false);
        button("change", "c-changed", Tr("changed"), false);
        button("change", "c-moved", Tr("moved"), false);
        html += "<br>\n";
        button("kind", "k-all", Tr("every kind"), true);
        button("kind", "k-sprite", Tr("sprites"), false);
        button("kind", "k-portals", Tr("portal tables"), false);
        button("kind", "k-other", Tr("other members"), false);
    }

    void Member(size_t k, const TMemberDiff& m, std::string& html)
    {
        html += std::string("<section class=\"c-") + ChangeKey(m.Change) + " k-" + MemberKindKey(m.Kind) + "\">";
        html += std::string("<h2><span class=\"letter\">") + ChangeLetter(m.Change) + "</span> ";
        if (m.Change == TChange::Moved)
            html += "<code>" + Name(ShownName(m, true)) + "</code> → ";
        html += "<code>" + Name(ShownName(m)) + "</code></h2>\n";
        const std::vector<std::string> lines = DescribeMember(m);
        if (!lines.empty()) {
            html += "<ul class=\"detail\">";
            for (const std::string& line : lines)
                html += "<li>" + EscapeHtml(line) + "</li>";
            html += "</ul>\n";
        }
        if (m.Sprite && m.OldIndex >= 0 && m.NewIndex >= 0 && !FOld.Containers[static_cast<size_t>(m.OldContainer)].Recorded &&
            !FNew.Containers[static_cast<size_t>(m.NewContainer)].Recorded)
            SpritePictures(k, m, html);
        if (m.Portals && !m.Portals->empty())
            PortalRows(*m.Portals, html);
        html += "</section>\n";
    }

    // Writes a picture beside the page and returns its img element; a
    // picture that cannot be made is said instead.
    std::string Picture(const std::string& File, const std::function<std::vector<uint8_t>()>& Encode, int32_t Width, int32_t Height,
                        int32_t Zoom)
    {
        try {
            const std::vector<uint8_t> bytes = Encode();
            if (bytes.empty())
                return "<span>" + EscapeHtml(Tr("(nothing drawn)")) + "</span>";
            FFolder.WriteFile(File, TSubfolders::MustExist, bytes);
        } catch (const Exception& e) {
            return "<span class=\"problem\">" + EscapeHtml(e.what()) + "</span>";
        }
        return "<img src=\"" + File + "\" width=\"" + std::to_string(Width * Zoom) + "\" height=\"" + std::to_string(Height * Zoom) +
               "\" alt=\"\">";
    }

    static std::string Figure(const std::string& Img, const std::string& Caption)
    {
        return "<figure>" + Img + "<figcaption>" + EscapeHtml(Caption) + "</figcaption></figure>";
    }

    void SpritePictures(size_t k, const TMemberDiff& m, std::string& html)
    {
        TAsYpf a, b;
        try {
            TMemoryStream oldBytes(FOldReader.Bytes(m.OldContainer, m.OldIndex)), newBytes(FNewReader.Bytes(m.NewContainer, m.NewIndex));
            a.LoadFromStream(oldBytes);
            b.LoadFromStream(newBytes);
        } catch (const Exception&) {
            return; // said in the member's lines
        }
        const std::string stem = "m" + std::to_string(k);
        for (const TDefinitionDiff& d : m.Sprite->Definitions) {
            if (d.Change != TChange::Changed)
                continue;
            for (const TImageDiff& i : d.Images) {
                if (i.Change != TChange::Changed)
                    continue;
                const std::string name = stem + "-d" + std::to_string(d.Index) + "-i" + std::to_string(i.Index);
                html += "<h3>" + EscapeHtml(TrFormat("def {}, image {}", d.Index, i.Index)) + "</h3><div class=\"pictures\">";
                TRgbaPicture diff;
                try {
                    diff = DifferencePicture(a, b, d.Index, i.Index);
                } catch (const Exception& e) {
                    html += "<span class=\"problem\">" + EscapeHtml(e.what()) + "</span></div>\n";
                    continue;
                }
                const int32_t zoom = ReportZoom(diff.Width, diff.Height);
                for (const auto& [ypf, side, caption] : {std::tuple{&a, "old", Tr("old")}, std::tuple{&b, "new", Tr("new")}}) {
                    const TAsYpfImageDef& def = ypf->Definitions(d.Index).ImageDefs[static_cast<size_t>(i.Index)];
                    const TAsYpf& sprite = *ypf;
                    html += Figure(Picture(name + "-" + side + ".png",
                                           [&] {
                                               const TRgbaPicture p = ImagePicture(sprite, d.Index, i.Index);
                                               return p.Empty() ? std::vector<uint8_t>() : EncodePng(p);
                                           },
                                           std::max(def.EndX - def.StartX, 0), std::max(def.EndY - def.StartY, 0), zoom),
                                   caption);
                }
                html += Figure(Picture(name + "-diff.png", [&] { return diff.Empty() ? std::vector<uint8_t>() : EncodePng(diff); },
                                       diff.Width, diff.Height, zoom),
                               Tr("difference (changed pixels marked)"));
                html += "</div>\n";
            }
            for (const TAnimationDiff& an : d.Animations) {
                if (an.Change != TChange::Changed)
                    continue;
                const std::string name = stem + "-d" + std::to_string(d.Index) + "-a" + std::to_string(an.Index) + ".webp";
                html += "<h3>" + EscapeHtml(TrFormat("def {}, animation {}", d.Index, an.Index)) + "</h3><div class=\"pictures\">";
                TSideBySide both;
                try {
                    both = SideBySide(a, b, d.Index, an.Index);
                } catch (const Exception& e) {
                    html += "<span class=\"problem\">" + EscapeHtml(e.what()) + "</span></div>\n";
                    continue;
                }
                html += Figure(Picture(name, [&] { return EncodeFramesWebp(both.Width, both.Height, true, both.Frames); }, both.Width,
                                       both.Height, ReportZoom(both.Width / 2, both.Height)),
                               Tr("old and new, in step"));
                html += "</div>\n";
            }
        }
    }

    static void PortalRows(const std::vector<TPortalRowDiff>& Rows, std::string& html)
    {
        html += "<table><tr><th>" + EscapeHtml(Tr("row")) + "</th><th>" + EscapeHtml(Tr("before")) + "</th><th>" +
                EscapeHtml(Tr("after")) + "</th></tr>";
        for (const TPortalRowDiff& r : Rows)
            html += "<tr><td>" + std::to_string(r.Row) + "</td><td>" + (r.Change == TChange::Added ? "" : PortalRowText(r.Old)) +
                    "</td><td>" + (r.Change == TChange::Removed ? "" : PortalRowText(r.New)) + "</td></tr>";
        html += "</table>\n";
    }

    const TComparison& FComparison;
    const TComparisonInput& FOld;
    const TComparisonInput& FNew;
    TInputReader FOldReader, FNewReader;
    TOutputFolder FFolder;
};

} // namespace

void WriteComparisonReport(const TComparison& Comparison, const TComparisonInput& Old, const TComparisonInput& New,
                           const fs::path& Folder)
{
    TReportWriter(Comparison, Old, New, Folder).Run();
}

std::vector<std::string> ExportChanged(const TComparison& Comparison, const TComparisonInput& New, const fs::path& Folder)
{
    std::vector<std::string> problems;
    OutputTree tree(Folder, true, TSubfolders::Create);
    TInputReader reader(New);
    std::string removed;
    for (const TMemberDiff& m : Comparison.Members) {
        if (m.Change == TChange::Removed) {
            removed += QuotedName(ShownName(m)) + "\n";
            continue;
        }
        if (m.Change != TChange::Added && m.Change != TChange::Changed)
            continue;
        const std::u16string shown = ShownName(m);
        try {
            // The archive's own path is the folder's, and was checked when
            // the folder was walked; the member's name is checked as extract
            // checks it.
            const fs::path relative = m.Loose || m.Archive.empty() ? CheckedMemberPath(m.Name)
                                                                   : fs::path(m.Archive) / CheckedMemberPath(m.Name);
            tree.WriteFile(relative, [&](TStream& file) {
                reader.Visit(m.NewContainer, m.NewIndex, [&file](std::span<const uint8_t> piece) {
                    file.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
                });
            });
        } catch (const Exception& e) {
            problems.push_back(QuotedName(shown) + ": " + e.what());
        }
    }
    tree.WriteFile("removed.txt", [&removed](TStream& file) { file.WriteBuffer(removed.data(), static_cast<int64_t>(removed.size())); });
    return problems;
}

} // namespace kelvandor
