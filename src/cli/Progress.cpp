/*
 * Counts finished members and redraws one stderr line in place at every 64th and at the last;
 * FShown marks that line as open, so Say and the destructor end it first.
 */
#include "Progress.h"

#include "archive/Translation.h"

#include <iostream>
#include <unistd.h>

namespace kelvandor::cli {

Progress::Progress(size_t total) : FTotal(total), FEnabled(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress()
{
    if (FEnabled && FShown)
        std::cerr << '\n';
}

void Progress::Step(uint64_t bytes)
{
    ++FDone;
    FBytes += bytes;
    // With 130 members it draws at 64, 128 and 130.
    if (!FEnabled || (FDone % 64 != 0 && FDone != FTotal))
        return;
    std::cerr << '\r' << TrFormat("{}/{} members, {} bytes", FDone, FTotal, FBytes) << std::flush;
    FShown = true;
}

void Progress::Say(const std::string& text)
{
    if (FEnabled && FShown)
        std::cerr << '\n';
    FShown = false;
    std::cerr << text << '\n';
}

} // namespace kelvandor::cli
