#include "SafePath.h"

#include "Strings.h"
#include "Translation.h"

namespace kelvandor {

const char* NameProblemText(TNameProblem problem)
{
    // The three a window shows are written as the windows show them; the
    // two only the command line meets, in its English.
    switch (problem) {
    case TNameProblem::Empty:
        return Tr("名前が空です");
    case TNameProblem::Escapes:
        return Tr("フォルダーの外を指す名前です");
    case TNameProblem::Colon:
        return Tr("Windows ではドライブかストリームを指すコロンを含む名前です");
    case TNameProblem::NotInCodePage:
        return Tr("the code page cannot hold this name exactly");
    case TNameProblem::TooLong:
        return Tr("longer than 31 bytes in the code page");
    case TNameProblem::None:
        break;
    }
    return "";
}

EUnsafeName::EUnsafeName(TNameProblem problem) : Exception(NameProblemText(problem)), FProblem(problem) {}

std::filesystem::path CheckedMemberPath(std::u16string_view name)
{
    TNameProblem problem = TNameProblem::None;
    std::optional<std::filesystem::path> relative = MemberRelativePath(name, &problem);
    if (!relative)
        throw EUnsafeName(problem);
    return *std::move(relative);
}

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
    // A leading separator makes the name absolute (or a server share), and
    // so does a drive ("C:"). A colon anywhere else names a stream of a file
    // (or a drive on its own) on Windows: the name would not be the file
    // it says, so it is refused as well, and told apart.
    if (name.front() == u'\\' || name.front() == u'/' || name.find(u':') == 1)
        return refuse(TNameProblem::Escapes);
    if (name.find(u':') != std::u16string_view::npos)
        return refuse(TNameProblem::Colon);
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

std::string RefusedMemberText(int32_t index, std::u16string_view name, TNameProblem problem)
{
    if (problem == TNameProblem::Empty)
        return fmt::format("{} 番目のファイル ({})", index, NameProblemText(problem));
    return fmt::format("{} ({})", ToUtf8(name), NameProblemText(problem));
}

std::string NameListText(std::string_view heading, const std::vector<std::string>& lines, size_t total)
{
    std::string text(heading);
    text += "\n\n";
    for (size_t i = 0; i < lines.size() && i < MaxNamesShown; ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    if (total > MaxNamesShown)
        text += fmt::format("\nほか {} 件", total - MaxNamesShown);
    return text;
}

std::optional<std::u16string> MemberNameOfPath(const std::filesystem::path& relative)
{
    std::u16string name;
    for (const std::filesystem::path& step : relative) {
        const std::string text = step.string();
        std::u16string decoded = FromUtf8(text);
        if (ToUtf8(decoded) != text)
            return std::nullopt;
        if (!name.empty())
            name += u'\\';
        name += decoded;
    }
    return name;
}

} // namespace kelvandor
