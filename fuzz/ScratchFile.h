#pragma once
// A file of this fuzzer process in the temporary folder, for targets that
// read their input from a file: named after the process, so parallel runs
// stay apart, and removed when the fuzzer exits.

#include <unistd.h>

#include <cstdio>
#include <string>

class TScratchFile {
public:
    explicit TScratchFile(const char* role)
        : FPath("/tmp/kelvandor-fuzz-" + std::string(role) + "-" + std::to_string(::getpid()) + ".dat")
    {
    }
    ~TScratchFile() { std::remove(FPath.c_str()); }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    [[nodiscard]] const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};
