#include "JsonLimits.h"

#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"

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

bool ParseLimitedJson(const std::vector<uint8_t>& Text, nlohmann::json& Value, std::string& Error)
{
    TJsonDepthLimit depth;
    if (!nlohmann::json::sax_parse(Text.begin(), Text.end(), &depth) && !depth.Refusal().empty()) {
        Error = depth.Refusal();
        return false;
    }
    try {
        Value = nlohmann::json::parse(Text.begin(), Text.end());
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
    return true;
}

} // namespace kelvandor
