#pragma once
// The message an exception carries, for tests that check what a user reads.

#include "archive/Errors.h"

#include <optional>
#include <string>
#include <utility>

namespace kelvandor::testing {

// The message of the E that f throws, or nothing when f returns. Any other
// exception passes through, so a test expecting E fails on it.
template <class E = Exception, class F>
[[nodiscard]] std::optional<std::string> ThrownMessage(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

} // namespace kelvandor::testing
