#include "ArchivePreload.h"

#include "Paths.h"

#include "archive/Platform.h"
#include "formats/MemberKind.h"

#include <QFileInfo>

#include <system_error>
#include <utility>

namespace kelvandor::ui {

QString ArchiveArgument(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return {};
    // Messages name the archive in full, also when it was given relative.
    const QString first = QString::fromStdU16String(
        os::AbsolutePath(ToPath(arguments.first())).u16string());
    const QFileInfo info(first);
    if (!info.exists() || info.isDir() || !IsArchiveName(first.toStdU16String()))
        return {};
    return first;
}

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
        FError = std::current_exception();
    }
}

void TArchivePreload::TakeInto(TAsDat& Dat)
{
    if (FThread.joinable())
        FThread.join();
    Dat.TakeIndexFrom(FDat);
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
}

std::unique_ptr<TArchivePreload> PreloadArchiveArgument(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString archive = ArchiveArgument(arguments);
    if (archive.isEmpty())
        return nullptr;
    try {
        return std::make_unique<TArchivePreload>(ToPath(archive));
    } catch (const std::system_error&) {
        return nullptr; // the window reads it itself
    }
}

} // namespace kelvandor::ui
