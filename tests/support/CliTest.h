#pragma once
// The fixture of the command-line tests: a scratch folder, files written
// into it, and the program under test.

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvandor::testing {

// The program under test, as the build names it.
inline const std::string Cli = KELVANDOR_CLI;

// The program speaks the language of the locale's messages. Its tests read
// its English whatever locale the shell running them has, unless a test
// starts it in another locale itself.
inline const bool CliStartsInEnglish = [] {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C", 1);
    return true;
}();

class CliTest : public ::testing::Test {
protected:
    // Writes bytes into the scratch folder under name; returns its path.
    std::string Write(const writers::Bytes& bytes, const char* name)
    {
        const auto path = Dir / name;
        writers::WriteFile(path, bytes);
        return path.string();
    }
    std::string Archive(const writers::Bytes& bytes) { return Write(bytes, "data.dat"); }

    TempDir Dir;
};

} // namespace kelvandor::testing
