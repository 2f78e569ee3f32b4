#include "FileWriter.h"

#include "Streams.h"
#include "Translation.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Temporaries.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kelvandor {

namespace {

// Every refusal of a link says the same thing, wherever the link lies.
const char* LinkRefused()
{
    return Tr("シンボリックリンクはたどりません");
}
// A command never writes over a file it reads, whatever the names say.
const char* InputRefused()
{
    return Tr("読み込んだファイルの上には書き込みません");
}
// Named temporaries, where the system has no unnamed files, begin so.
constexpr const char* TemporaryPrefix = ".~kelvandor-";

// A step of a relative path that may name a folder or file: nothing that
// climbs, nothing absolute.
bool PlainStep(const std::filesystem::path& step)
{
    return !step.empty() && step != "." && step != ".." && !step.has_root_path();
}

// The create error for target, with the system's reason.
EFCreateError CreateError(const std::filesystem::path& target, const os::SystemError& why)
{
    return EFCreateError(target.string(), why.Text(), why.Code);
}

} // namespace

TOutputFolder::TOutputFolder(const std::filesystem::path& path, bool create) : FPath(path)
{
    const os::Opened folder = os::OpenFolder(path, create);
    if (folder.H == os::InvalidHandle)
        throw CreateError(path, folder.Error);
    FHandle = folder.H;
}

TOutputFolder::~TOutputFolder()
{
    os::Close(FHandle);
}

TOutputFolder::TOutputFolder(TOutputFolder&& other) noexcept
    : FHandle(std::exchange(other.FHandle, os::InvalidHandle)), FPath(std::move(other.FPath))
{
}

os::Handle TOutputFolder::WalkTo(const std::filesystem::path& relative, TSubfolders subfolders) const
{
    if (relative.empty() || relative.has_root_path())
        throw EUnsafeName(relative.empty() ? TNameProblem::Empty : TNameProblem::Escapes);
    for (const std::filesystem::path& step : relative)
        if (!PlainStep(step))
            throw EUnsafeName(TNameProblem::Escapes);

    os::Handle dir = FHandle;
    std::filesystem::path reached = FPath;
    const auto close = [&] {
        if (dir != FHandle)
            os::Close(dir);
    };
    const std::filesystem::path folders = relative.parent_path();
    for (const std::filesystem::path& step : folders) {
        reached /= step;
        const os::Opened next = os::OpenSubfolder(dir, step.string(), subfolders == TSubfolders::Create);
        if (next.H == os::InvalidHandle) {
            const bool link = os::Inspect(dir, step.string()) == os::LinkCheck::Link;
            close();
            if (link)
                throw EFCreateError((FPath / relative).string(), LinkRefused());
            throw CreateError(FPath / relative, next.Error);
        }
        close();
        dir = next.H;
    }
    if (dir == FHandle) {
        const os::Opened second = os::Duplicate(FHandle);
        if (second.H == os::InvalidHandle)
            throw CreateError(FPath / relative, second.Error);
        dir = second.H;
    }
    return dir;
}

namespace {

// What no write replaces: a link, a folder, a file the process reads.
void RefuseOccupant(const std::filesystem::path& target, const os::Occupant& occupant)
{
    switch (occupant.Kind) {
    case os::LinkCheck::Link:
        throw EFCreateError(target.string(), LinkRefused());
    case os::LinkCheck::Folder:
        throw EFCreateError(target.string(), std::make_error_code(std::errc::is_a_directory).message());
    case os::LinkCheck::NotThere:
    case os::LinkCheck::Other:
        break;
    }
    if (occupant.Input)
        throw EFCreateError(target.string(), InputRefused());
}

} // namespace

void TOutputFolder::CheckReplaceable(const std::string& name) const
{
    RefuseOccupant(FPath / name, os::Examine(FHandle, name));
}

void TOutputFolder::WriteFile(const std::filesystem::path& relative, TSubfolders subfolders,
                              const TFileFiller& fill) const
{
    // A file right inside the folder is written through the folder's own
    // handle, with no second one to open and close per file.
    const bool here = !relative.has_parent_path() && PlainStep(relative);
    const os::Handle dir = here ? FHandle : WalkTo(relative, subfolders);
    struct TCloser {
        os::Handle H;
        ~TCloser() { os::Close(H); }
    } closer{here ? os::InvalidHandle : dir};
    const std::filesystem::path target = FPath / relative;
    const std::string name = relative.filename().string();
    // What the name holds is looked at once, when the file is complete:
    // nothing takes the name before then.
    os::Temporary temporary = os::CreateTemporary(dir, TemporaryPrefix);
    if (temporary.File == os::InvalidHandle)
        throw CreateError(target, temporary.Error);
    try {
        try {
            // The stream only borrows the handle, which stays open for what
            // follows the filling.
            TFileStream stream(temporary.File);
            struct TGiveBack {
                TFileStream& S;
                ~TGiveBack() { (void)S.Release(); }
            } giveBack{stream};
            fill(stream);
        } catch (const EWriteError& e) {
            if (e.Cause().SystemReason.empty())
                throw;
            throw EWriteFailure(target.string(), e.Cause());
        }
        // A free name needs no look at what it holds: the file goes in at
        // once, in a step that replaces nothing (a link or a file that took
        // the name meanwhile makes it fail, and is looked at below).
        if (temporary.Name.empty()) {
            const os::SystemError published = os::PublishTemporaryWhereFree(dir, temporary, name);
            if (!published.Failed())
                return;
            if (!published.NameTaken())
                throw CreateError(target, published);
        }
        // After the filling, which may have opened the file as an input.
        const os::Occupant occupant = os::Examine(dir, name);
        RefuseOccupant(target, occupant);
        // The file is replaced, not rewritten in place: it keeps who may
        // read it, not its links to other names.
        if (occupant.Regular) {
            if (const os::SystemError kept = os::TakeAttributes(temporary.File, occupant.Attributes); kept.Failed())
                throw CreateError(target, kept);
        }
        const os::SystemError published =
            os::PublishTemporary(dir, temporary, TemporaryPrefix, name, occupant.Kind != os::LinkCheck::NotThere);
        if (published.Failed())
            throw CreateError(target, published);
    } catch (...) {
        os::DiscardTemporary(dir, temporary);
        throw;
    }
}

void TOutputFolder::WriteFile(const std::filesystem::path& relative, TSubfolders subfolders,
                              const std::vector<uint8_t>& bytes) const
{
    WriteFile(relative, subfolders,
              [&bytes](TStream& s) { s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
}

TOutputFolder::TExisting TOutputFolder::Compare(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    if (os::Inspect(FHandle, name) == os::LinkCheck::NotThere)
        return TExisting::None;
    const os::Handle handle = os::OpenToCompare(FHandle, name);
    if (handle == os::InvalidHandle)
        return TExisting::NotAFile;
    TFileStream file(handle);
    if (file.Size() != static_cast<int64_t>(bytes.size()))
        return TExisting::Different;
    std::vector<uint8_t> held(bytes.size());
    return file.Read(held.data(), static_cast<int64_t>(held.size())) == static_cast<int64_t>(held.size()) && held == bytes
               ? TExisting::Same
               : TExisting::Different;
}

TOutputFolder TOutputFolder::Subfolder(const std::filesystem::path& relative, TSubfolders subfolders) const
{
    // Walking to a file inside the folder opens the folder itself.
    const os::Handle parent = WalkTo(relative / "x", subfolders);
    return TOutputFolder(parent, FPath / relative);
}

void OutputTree::WriteFile(const std::filesystem::path& relative, const TFileFiller& fill)
{
    const std::filesystem::path parent = relative.parent_path();
    if (parent.empty()) {
        FRoot.WriteFile(relative, FSubfolders, fill);
        return;
    }
    auto kept = std::find_if(FKept.begin(), FKept.end(), [&parent](const auto& entry) { return entry.first == parent; });
    if (kept == FKept.end()) {
        try {
            FKept.emplace_front(parent, FRoot.Subfolder(parent, FSubfolders));
        } catch (const EFCreateError&) {
            // The walk again from the top reports it, naming the file.
            FRoot.WriteFile(relative, FSubfolders, fill);
            return;
        }
        if (FKept.size() > KeptFolders)
            FKept.pop_back();
    } else if (kept != FKept.begin()) {
        FKept.splice(FKept.begin(), FKept, kept);
    }
    FKept.front().second.WriteFile(relative.filename(), TSubfolders::MustExist, fill);
}

void WriteNamedFile(const std::filesystem::path& path, const TFileFiller& fill)
{
    // Messages name the file with its whole path, its folder's failures too.
    const std::filesystem::path absolute = os::AbsolutePath(path);
    const os::Opened handle = os::OpenFolder(absolute.parent_path(), false);
    if (handle.H == os::InvalidHandle)
        throw CreateError(absolute, handle.Error);
    const TOutputFolder folder(handle.H, absolute.parent_path());
    folder.WriteFile(absolute.filename(), TSubfolders::MustExist, fill);
}

void WriteNamedFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    WriteNamedFile(path, [&bytes](TStream& s) { s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
}

} // namespace kelvandor
