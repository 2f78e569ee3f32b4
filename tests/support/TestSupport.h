#pragma once
// Helpers for tests only: a scratch folder and running a program.

#include <chrono>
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
    bool TimedOut = false; // killed for outliving its time limit
};

// Changes to the environment a program starts with: "NAME=VALUE" sets a
// variable, "NAME" alone removes it; every other variable is inherited.
using EnvironmentChanges = std::vector<std::string>;

// A program running in the background, started with arguments (no shell),
// its output collected; killed and waited for when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder = {},
                          const EnvironmentChanges& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] int Pid() const { return FPid; }
    void Signal(int signal) const;
    // Waits for the end, at most limit (milliseconds::max() for no limit),
    // then kills the program (the result says it timed out). ExitCode is
    // 128 + the signal for a killed program.
    ProcessResult Wait(std::chrono::milliseconds limit);

private:
    TempDir FScratch;
    int FPid = -1;
};

// Runs a program with arguments (no shell) and collects its output; in the
// given working folder when one is given.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv,
                                       const std::filesystem::path& workingFolder = {});
// The same with its environment changed.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment);
// The same for a program that might hang: killed after limit.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                       const std::filesystem::path& workingFolder = {});

// Every regular file under a folder, as paths relative to it.
[[nodiscard]] std::vector<std::string> FilesUnder(const std::filesystem::path& root);

} // namespace kelvandor::testing
