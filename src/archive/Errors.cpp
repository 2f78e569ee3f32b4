#include "Errors.h"

#include "NameQuoting.h"
#include "Strings.h"

namespace kelvandor {

std::vector<std::string> Exception::Details() const
{
    std::vector<std::string> lines;
    const std::string file = FCause.File.empty() ? std::string() : NameInMessage(FromUtf8(FCause.File));
    if (!FCause.Member.empty())
        lines.push_back(TrFormat("アーカイブ {0} のメンバー {1}", file, NameInMessage(FromUtf8(FCause.Member))));
    else if (!file.empty() && (FSaid & SaysFile) == 0)
        lines.push_back(TrFormat("ファイル: {}", file));
    if (!FCause.Place.empty())
        lines.push_back(FCause.Place);
    if (!FCause.SystemReason.empty() && (FSaid & SaysReason) == 0)
        lines.push_back(TrFormat("システムの理由: {}", FCause.SystemReason));
    return lines;
}

std::vector<std::string> ErrorDetails(const std::exception& Error)
{
    const auto* ours = dynamic_cast<const Exception*>(&Error);
    return ours != nullptr ? ours->Details() : std::vector<std::string>();
}

std::string MessageWithDetails(const std::exception& Error)
{
    std::string text = Error.what();
    for (const std::string& line : ErrorDetails(Error))
        text += "\n  " + line;
    return text;
}

std::string GroupedNumber(uint64_t Value)
{
    std::string digits = std::to_string(Value);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

} // namespace kelvandor
