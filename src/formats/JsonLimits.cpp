#include "JsonLimits.h"

#include "archive/Translation.h"

namespace kelvandor {

bool ParseLimitedJson(const std::vector<uint8_t>& Text, nlohmann::json& Value, std::string& Error)
{
    TJsonDepthLimit depth;
    if (!nlohmann::json::sax_parse(Text.begin(), Text.end(), &depth) && depth.TooDeep()) {
        Error = TrFormat("nested more than {} levels deep", MaxJsonDepth);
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
