#pragma once
// Helpers for tests only: a scratch folder and running a program.

#include <filesystem>
#include <string>
#include <vector>

namespace kelvandor::testing {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& p) const { return FPath / p; }

private:
    std::filesystem::path FPath;
};

struct ProcessResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};
// Runs a program with arguments (no shell) and collects its output; in the
// given working folder when one is given.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv,
                                       const std::filesystem::path& workingFolder = {});

// Every regular file under a folder, as paths relative to it.
[[nodiscard]] std::vector<std::string> FilesUnder(const std::filesystem::path& root);

} // namespace kelvandor::testing
