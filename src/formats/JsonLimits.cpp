#include "JsonLimits.h"

#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"

#include <algorithm>

namespace kelvandor {

std::string CutForMessage(const std::string& Text, size_t Shown)
{
    if (Text.size() <= Shown + 20)
        return Text;
    size_t end = Shown;
    while (end > 0 && (static_cast<uint8_t>(Text[end]) & 0xC0) == 0x80)
        --end;
    return Text.substr(0, end) + TrFormat("... ({} bytes)", Text.size());
}

std::string TJsonDepthLimit::Refusal() const
{
    if (TooDeep())
        return TrFormat("nested more than {} levels deep", MaxJsonDepth);
    if (FDuplicate)
        return TrFormat("the key {} appears twice in one object", NameInMessage(FromUtf8(CutForMessage(*FDuplicate))));
    return {};
}

namespace {

// The parser's own words are English and echo whole what it read; ours
// say where, in the run's language, and cut what they show.
std::string SyntaxErrorText(const std::vector<uint8_t>& Text, const TJsonDepthLimit::TSyntaxError& Error)
{
    if (Text.empty())
        return Tr("the file is empty, not JSON");
    // The parser stops just past the byte it could not take; past the end
    // of the text, it met the end where more was wanted.
    const bool ended = Error.Position == 0 || Error.Position > Text.size();
    size_t at = Text.size(), stop = Text.size();
    if (!ended) {
        // What stands there is the word of that byte, or that byte alone
        // when it is a bracket, a comma, a colon or a space. A token broken
        // inside is shown whole, though the byte that broke it ends it.
        const auto word = [&](size_t k) { return std::string_view(" \t\r\n[]{},:").find(static_cast<char>(Text[k])) == std::string_view::npos; };
        at = Error.Position - 1;
        if (Error.InsideToken && !word(at) && at > 0 && word(at - 1))
            --at;
        stop = at + 1;
        if (word(at)) {
            while (at > 0 && word(at - 1))
                --at;
            while (stop < Text.size() && word(stop))
                ++stop;
        }
    }
    size_t line = 1;
    size_t column = 1;
    for (size_t k = 0; k < at; ++k) {
        if (Text[k] == '\n') {
            ++line;
            column = 1;
        } else if ((Text[k] & 0xC0) != 0x80) {
            ++column;
        }
    }
    const std::string token =
        NameInMessage(FromUtf8(CutForMessage(std::string(Text.begin() + static_cast<ptrdiff_t>(at), Text.begin() + static_cast<ptrdiff_t>(stop)))));
    if (Error.NumberOutOfRange)
        return TrFormat("at line {}, column {}: the number {} is too large to read", line, column, token);
    if (ended)
        return TrFormat("not JSON: the text ends at line {}, column {} before the JSON is complete", line, column);
    return TrFormat("not JSON at line {}, column {}: {} cannot stand there", line, column, token);
}

} // namespace

std::string CheckJsonText(const std::vector<uint8_t>& Text, TJsonDepthLimit& Limits)
{
    if (nlohmann::json::sax_parse(Text.begin(), Text.end(), &Limits))
        return {};
    if (std::string refusal = Limits.Refusal(); !refusal.empty())
        return refusal;
    if (Limits.SyntaxError())
        return SyntaxErrorText(Text, *Limits.SyntaxError());
    return Tr("not JSON");
}

bool ParseLimitedJson(const std::vector<uint8_t>& Text, nlohmann::json& Value, std::string& Error)
{
    TJsonDepthLimit depth;
    Error = CheckJsonText(Text, depth);
    if (!Error.empty())
        return false;
    // Read once already: the text is JSON within the limits.
    Value = nlohmann::json::parse(Text.begin(), Text.end());
    return true;
}

} // namespace kelvandor
