#pragma once
// Paths between Qt's strings and the core's: UTF-16 both ways, so no name
// is lost to a code page on the way.

#include <QString>

#include <filesystem>

namespace kelvandor::ui {

[[nodiscard]] inline std::filesystem::path ToPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

} // namespace kelvandor::ui
