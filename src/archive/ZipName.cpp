/*
 * Builds a zip file's name from the archive's name and, for a partial save, from the paths the
 * plan will really write. One pass counts those files and narrows their common folder; the name is
 * then chosen from the count and that folder.
 */
#include "ZipName.h"

#include "MemberSave.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace kelvandor {

std::string ZipNameFor(std::string_view archiveName)
{
    constexpr std::string_view dat = ".dat";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The length test guards the iterator arithmetic: a name shorter than ".dat" would step before
    // its start.
    const bool endsInDat = archiveName.size() >= dat.size() &&
                           std::equal(dat.begin(), dat.end(), archiveName.end() - dat.size(),
                                      [&](char d, char c) { return d == lower(c); });
    return std::string(endsInDat ? archiveName.substr(0, archiveName.size() - dat.size()) : archiveName) + ".zip";
}

std::string ZipNameFor(std::string_view archiveName, const TMemberSavePlan& Plan, size_t ArchiveMembers)
{
    std::string whole = ZipNameFor(archiveName);
    // Drops the four characters of ".zip" again, so the selection can go before it.
    const std::string stem = whole.substr(0, whole.size() - 4);
    const TMemberSave* first = nullptr;
    size_t kept = 0;
    std::filesystem::path folder;
    for (const TMemberSave& save : Plan.Members) {
        if (save.Refused() || save.Replaced)
            continue;
        if (++kept == 1) {
            first = &save;
            // Set only by the first kept file; once the common folder is empty it stays empty.
            folder = save.Path.parent_path();
        } else if (!folder.empty()) {
            // The deepest folder that holds every file so far.
            const std::filesystem::path parent = save.Path.parent_path();
            // Compares whole path steps: "chr/sub" and "chr/svb" share "chr", not "chr/s".
            auto [mismatch, unused] = std::mismatch(folder.begin(), folder.end(), parent.begin(), parent.end());
            std::filesystem::path common;
            for (auto step = folder.begin(); step != mismatch; ++step)
                common /= *step;
            folder = common;
        }
    }
    // Counts every planned member, refused and replaced ones too, so skipped files do not make a
    // full save look partial.
    if (Plan.Members.size() >= ArchiveMembers || kept == 0)
        return whole;
    if (kept == 1)
        return stem + " - " + first->Path.filename().string() + ".zip";
    if (!folder.empty()) {
        std::string steps;
        for (const auto& step : folder) {
            if (!steps.empty())
                steps += " - ";
            // Steps are joined with " - " because a file name cannot hold the folder separator.
            steps += step.string();
        }
        return stem + " - " + steps + ".zip";
    }
    return fmt::format("{} - {} 個のファイル.zip", stem, kept);
}

} // namespace kelvandor
