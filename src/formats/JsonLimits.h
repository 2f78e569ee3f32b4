#pragma once
// JSON a user may have edited, read without trusting its shape: nesting is
// counted while the text is parsed, before anything is built from it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvandor {

// What export writes goes seven levels deep; anything much deeper is no
// edit of it.
inline constexpr int MaxJsonDepth = 32;

// Counts nesting as the parser meets it, and stops the parse past the
// limit before anything is built: a DOM deep enough can exhaust the stack
// of whatever walks it.
class TJsonDepthLimit : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++FDepth <= MaxJsonDepth; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --FDepth, true; }
    bool start_array(std::size_t) override { return ++FDepth <= MaxJsonDepth; }
    bool end_array() override { return --FDepth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    [[nodiscard]] bool TooDeep() const { return FDepth > MaxJsonDepth; }

private:
    int FDepth = 0;
};

// Parses Text into Value; false, with the reason in Error, for text that
// is no JSON or nests deeper than MaxJsonDepth.
[[nodiscard]] bool ParseLimitedJson(const std::vector<uint8_t>& Text, nlohmann::json& Value, std::string& Error);

} // namespace kelvandor
