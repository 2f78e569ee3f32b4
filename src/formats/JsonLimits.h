#pragma once
// JSON a user may have edited, read without trusting its shape: nesting is
// counted while the text is parsed, before anything is built from it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

// What export writes goes seven levels deep; anything much deeper is no
// edit of it.
inline constexpr int MaxJsonDepth = 32;

// Counts nesting as the parser meets it, and stops the parse past the
// limit before anything is built: a DOM deep enough can exhaust the stack
// of whatever walks it. Stops it too at a key an object already has: the
// parser would keep the last and drop the other without a word, and which
// one the user meant is unknown.
class TJsonDepthLimit : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        FKeys.emplace_back();
        return ++FDepth <= MaxJsonDepth;
    }
    bool key(string_t& Key) override
    {
        if (FKeys.back().insert(Key).second)
            return true;
        FDuplicate = Key;
        return false;
    }
    bool end_object() override
    {
        FKeys.pop_back();
        return --FDepth, true;
    }
    bool start_array(std::size_t) override { return ++FDepth <= MaxJsonDepth; }
    bool end_array() override { return --FDepth, true; }
    bool parse_error(std::size_t Position, const std::string&, const nlohmann::detail::exception& Error) override
    {
        // The parser's own text is English, but says whether its lexer
        // failed inside a token ("; last read:") or met a whole token out
        // of place.
        FSyntax = {Position, std::string_view(Error.what()).find("; last read: ") != std::string_view::npos,
                   Error.id == 406};
        return false;
    }

    [[nodiscard]] bool TooDeep() const { return FDepth > MaxJsonDepth; }
    // The key found twice in one object, when the parse stopped there.
    [[nodiscard]] const std::optional<std::string>& Duplicate() const { return FDuplicate; }
    // What stopped the parse, when one of the limits did: a line for a
    // message. Empty when none did.
    [[nodiscard]] std::string Refusal() const;

    // Where the text stopped being JSON, as the parser found it: the bytes
    // read up to and including the offending one, whether the parser failed
    // inside a token (a broken literal, string or number) rather than at a
    // whole token out of place, and whether the token was a number too
    // large for any number kept.
    struct TSyntaxError {
        size_t Position = 0;
        bool InsideToken = false;
        bool NumberOutOfRange = false;
    };
    [[nodiscard]] const std::optional<TSyntaxError>& SyntaxError() const { return FSyntax; }

private:
    int FDepth = 0;
    std::optional<TSyntaxError> FSyntax;
    std::vector<std::set<std::string>> FKeys; // of each object open
    std::optional<std::string> FDuplicate;
};

// Text from a file, as a message shows it: a long one is cut at a
// character's start and says how long it was.
[[nodiscard]] std::string CutForMessage(const std::string& Text, size_t Shown = 60);

// Reads Text through Limits (a TJsonDepthLimit or one built on it) without
// building anything: what is wrong with it in the run's language, or empty
// when it is JSON within the limits. A text that is no JSON is named by
// the line and the column (in characters, from 1) where it stops being
// JSON, and what stands there, cut as CutForMessage cuts.
[[nodiscard]] std::string CheckJsonText(const std::vector<uint8_t>& Text, TJsonDepthLimit& Limits);

// Parses Text into Value; false, with the reason in Error, for text that
// is no JSON, nests deeper than MaxJsonDepth or has a key twice in one
// object.
[[nodiscard]] bool ParseLimitedJson(const std::vector<uint8_t>& Text, nlohmann::json& Value, std::string& Error);

} // namespace kelvandor
