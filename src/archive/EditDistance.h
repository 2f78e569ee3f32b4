#pragma once
// How far apart two words are, for naming the closest of several: a
// misspelt command, a folder that matches no member.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvandor {

// How many letters must be put in, taken out or changed to make a into b.
template <class Char>
[[nodiscard]] size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 0; i < a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i + 1;
        for (size_t j = 0; j < b.size(); ++j)
            diagonal = std::exchange(row[j + 1], std::min({row[j + 1] + 1, row[j] + 1, diagonal + (a[i] == b[j] ? 0 : 1)}));
    }
    return row.back();
}

} // namespace kelvandor
