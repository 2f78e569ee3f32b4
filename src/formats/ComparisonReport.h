#pragma once
// What a comparison writes to disk: an offline HTML report with pictures of
// what changed, and the new version of every added and changed member. Both
// go through the one file writer.

#include "archive/FileWriter.h"
#include "formats/Comparison.h"
#include "formats/Webp.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvandor {

// A folder a comparison would write into already holds files.
class EFolderNotEmpty : public Exception {
public:
    explicit EFolderNotEmpty(const std::filesystem::path& Folder);
};

// Refuses a folder that exists and holds anything, unless Overwrite.
void CheckOutputFolder(const std::filesystem::path& Folder, bool Overwrite);

// Text for HTML: & < > " ' as character references, so no name can become
// markup.
[[nodiscard]] std::string EscapeHtml(std::string_view Text);

// The zoom a picture of Width x Height pixels is shown at: whole steps, up
// to 8, so the larger side reaches about 96 pixels; 1 for larger pictures.
[[nodiscard]] int32_t ReportZoom(int32_t Width, int32_t Height);

// An animation's old and new versions as one picture, side by side with a
// gap, their base points level, played in step: both start together, the
// shorter holds its last frame until the longer ends, and both start again.
// Frames is what EncodeFramesWebp takes; a side without frames stays blank.
struct TSideBySide {
    int32_t Width = 0, Height = 0;
    TFrameSource Frames;
};
[[nodiscard]] TSideBySide SideBySide(const TAsYpf& Old, const TAsYpf& New, int32_t AIndex, int32_t AAnimationIndex);

// Writes index.html and the pictures beside it into Folder (created when
// missing): summary counts, every member that differs in a list filtered by
// change and by kind without any script, and for each changed sprite its
// changed images (old, new, the difference) and changed animations (old and
// new side by side), for each changed portal table its rows before and
// after. Only what changed gets a picture. The page holds a
// Content-Security-Policy that allows its own style and the pictures beside
// it, nothing else. A picture that cannot be made is left out and said in
// the report.
void WriteComparisonReport(const TComparison& Comparison, const TComparisonInput& Old, const TComparisonInput& New,
                           const std::filesystem::path& Folder);

// Writes the new version of every added and changed member into Folder, at
// the path extract gives it (under its archive's path in a folder
// comparison), and removed.txt listing the removed members' names as list
// quotes them, one a line. A name extract refuses is not written: its
// line is returned, as the other problems are.
[[nodiscard]] std::vector<std::string> ExportChanged(const TComparison& Comparison, const TComparisonInput& New,
                                                     const std::filesystem::path& Folder);

} // namespace kelvandor
