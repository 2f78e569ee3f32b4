#include "SafePath.h"

#include "Errors.h"
#include "Strings.h"

namespace kelvandor {

std::optional<std::filesystem::path> MemberRelativePath(std::u16string_view name, TNameProblem* problem)
{
    auto refuse = [&](TNameProblem why) -> std::optional<std::filesystem::path> {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    };
    if (problem != nullptr)
        *problem = TNameProblem::None;
    if (name.empty())
        return refuse(TNameProblem::Empty);
    // A leading separator makes the name absolute (or a server share); a
    // colon names a drive or a stream.
    if (name.front() == u'\\' || name.front() == u'/' || name.find(u':') != std::u16string_view::npos)
        return refuse(TNameProblem::Escapes);
    std::filesystem::path relative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = name.size();
        const std::u16string_view part = name.substr(start, end - start);
        if (part == u"..")
            return refuse(TNameProblem::Escapes);
        if (!part.empty() && part != u".") {
            const std::string utf8 = ToUtf8(part);
            relative /= std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
        }
        start = end + 1;
    }
    if (relative.empty())
        return refuse(TNameProblem::Empty);
    return relative;
}

bool StaysInside(const std::filesystem::path& root, const std::filesystem::path& target)
{
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    if (ec)
        return false;
    auto r = root.begin();
    auto t = resolved.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == resolved.end() || *r != *t)
            return false;
    return true;
}

void SaveMemberInside(const TAsDatItem& item, const std::filesystem::path& root, const std::filesystem::path& relative)
{
    const std::filesystem::path target = root / relative;
    if (relative.has_parent_path() && !StaysInside(root, target.parent_path()))
        throw EFCreateError(target.string(), "the folder leads outside " + root.string());
    TFileStream stream(target, TFileStream::Mode::CreateNoFollow);
    item.SaveToStream(stream);
}

} // namespace kelvandor
