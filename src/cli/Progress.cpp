#include "Progress.h"

#include "archive/Translation.h"

#include <cstdio>
#include <unistd.h>

namespace kelvandor::cli {

Progress::Progress(size_t total) : FTotal(total), FEnabled(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress()
{
    if (FEnabled && FShown)
        std::fputs("\n", stderr);
}

void Progress::Step(uint64_t bytes)
{
    ++FDone;
    FBytes += bytes;
    if (!FEnabled || (FDone % 64 != 0 && FDone != FTotal))
        return;
    std::fprintf(stderr, "\r%s", TrFormat("{}/{} members, {} bytes", FDone, FTotal, FBytes).c_str());
    FShown = true;
}

void Progress::Say(const std::string& text)
{
    if (FEnabled && FShown)
        std::fputs("\n", stderr);
    FShown = false;
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace kelvandor::cli
