#include "ZipName.h"

#include <algorithm>

namespace kelvandor {

std::string ZipNameFor(std::string_view archiveName)
{
    constexpr std::string_view dat = ".dat";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const bool endsInDat = archiveName.size() >= dat.size() &&
                           std::equal(dat.begin(), dat.end(), archiveName.end() - dat.size(),
                                      [&](char d, char c) { return d == lower(c); });
    return std::string(endsInDat ? archiveName.substr(0, archiveName.size() - dat.size()) : archiveName) + ".zip";
}

} // namespace kelvandor
