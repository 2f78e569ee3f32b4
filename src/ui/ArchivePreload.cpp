/*
 * Reads an archive on a second thread and hands the outcome to the caller's. No lock guards FDat
 * and FError: the thread fills them, and TakeInto uses them only after its join.
 */
#include "ArchivePreload.h"

#include "CommandLine.h"
#include "Paths.h"

#include <system_error>
#include <utility>

namespace kelvandor::ui {

TArchivePreload::TArchivePreload(std::filesystem::path Path) : FPath(std::move(Path)), FThread([this] { Run(); })
{
}

TArchivePreload::~TArchivePreload()
{
    if (FThread.joinable())
        FThread.join();
}

void TArchivePreload::Run() noexcept
{
    try {
        FDat.LoadFromFile(FPath);
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it waits here for
        // TakeInto.
        FError = std::current_exception();
    }
}

void TArchivePreload::TakeInto(TAsDat& Dat)
{
    if (FThread.joinable())
        FThread.join();
    // Comes before the rethrow, so Dat also receives what a failed read left.
    Dat.TakeIndexFrom(FDat);
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
}

std::unique_ptr<TArchivePreload> PreloadArchiveArgument(int argc, char** argv)
{
    const QString archive = ArchiveArgument(ProgramArguments(argc, argv));
    if (archive.isEmpty())
        return nullptr;
    try {
        return std::make_unique<TArchivePreload>(ToPath(archive));
    } catch (const std::system_error&) {
        return nullptr; // the window reads it itself
    }
}

} // namespace kelvandor::ui
