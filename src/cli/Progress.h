#pragma once
// Progress of a command that works through many members: a line on stderr
// that counts members and bytes, shown only when stderr is a terminal.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvandor::cli {

class Progress {
public:
    explicit Progress(size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more member done, of this many bytes.
    void Step(uint64_t bytes);
    // A message on its own line, not mixed into the progress line.
    void Say(const std::string& text);

private:
    size_t FTotal;
    size_t FDone = 0;
    uint64_t FBytes = 0;
    bool FEnabled;
    bool FShown = false;
};

} // namespace kelvandor::cli
