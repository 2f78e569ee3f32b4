#pragma once
// The archive named on the command line, read on a second thread while the
// window system starts: a large index then costs the start little more than
// a small one. The outcome, archive or error, is handed over once.

#include "archive/asdat.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

namespace kelvandor::ui {

class TArchivePreload {
public:
    // Starts reading Path in the encoding a new archive starts with.
    explicit TArchivePreload(std::filesystem::path Path);
    // Waits for the read when it was never taken.
    ~TArchivePreload();
    TArchivePreload(const TArchivePreload&) = delete;
    TArchivePreload& operator=(const TArchivePreload&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }
    // Whether Dat reads names as this read does, so it may take the result.
    [[nodiscard]] bool Fits(const TAsDat& Dat) const { return Dat.Encoding() == FDat.Encoding(); }
    // Waits for the read and gives its result to Dat, as Dat.LoadFromFile
    // would have left it; the read's error is thrown here.
    void TakeInto(TAsDat& Dat);

private:
    void Run() noexcept;

    std::filesystem::path FPath;
    TAsDat FDat;
    std::exception_ptr FError;
    std::thread FThread; // last: it starts once the rest is built
};

// The preload for the archive the program's arguments name (see
// ArchiveArgument), nullptr when they name none or no thread can be started.
[[nodiscard]] std::unique_ptr<TArchivePreload> PreloadArchiveArgument(int argc, char** argv);

} // namespace kelvandor::ui
