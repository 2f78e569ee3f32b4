#pragma once
// The one way the system writes files. A member name is checked once
// against the folder chosen for it; the way there is walked one folder at a
// time without following a symbolic link; every file is written as a
// temporary beside its final name (unnamed where the system allows) and put
// in place when complete, so a failure or a kill leaves no half file and
// never destroys the file it was to replace; a replaced file keeps its mode,
// owner and group; and no file the process has read is ever written over.

#include "Errors.h"
#include "SafePath.h"
#include "Sink.h"
#include "platform/Files.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvandor {

enum class TSubfolders {
    MustExist, // a missing folder on the way is the create error
    Create,    // missing folders on the way are made
};

// A folder files are written into. It is held open, so everything written
// through it lands in the folder that was chosen, whatever its path comes
// to name in the meantime.
class TOutputFolder {
public:
    // The folder the user chose, created with its parents when create is
    // true. Its own path may pass through links: choosing it is the user's
    // act. Throws EFCreateError.
    explicit TOutputFolder(const std::filesystem::path& path, bool create = false);
    ~TOutputFolder();
    TOutputFolder(TOutputFolder&& other) noexcept;
    TOutputFolder& operator=(TOutputFolder&&) = delete;
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }

    // Writes the file at relative (a CheckedMemberPath, or a plain name):
    // fill writes its bytes. A symbolic link on the way or at the name is
    // refused with EFCreateError; so is a missing folder unless subfolders
    // says to create it, and a file the process has opened as an input. A
    // failing write of the file's bytes is EWriteFailure, naming the file.
    // Fill's own failures pass through, and nothing is left of the file.
    void WriteFile(const std::filesystem::path& relative, TSubfolders subfolders, const TFileFiller& fill) const;
    void WriteFile(const std::filesystem::path& relative, TSubfolders subfolders,
                   const std::vector<uint8_t>& bytes) const;

    // What the file name right inside the folder holds, compared with bytes:
    // nothing there, a regular file of the same bytes or of others, or
    // something that is no regular file (a link, a folder), which WriteFile
    // decides about. The file is only looked at, so it may still be replaced.
    enum class TExisting { None, Same, Different, NotAFile };
    [[nodiscard]] TExisting Compare(const std::string& name, const std::vector<uint8_t>& bytes) const;

    // Throws the EFCreateError WriteFile would for what the file name right
    // inside the folder holds now (a link, a folder, a file the process
    // reads), so that a run writing many files can weigh them all before it
    // writes any.
    void CheckReplaceable(const std::string& name) const;

    // The folder at relative as an output folder of its own, walked and
    // made as WriteFile does.
    [[nodiscard]] TOutputFolder Subfolder(const std::filesystem::path& relative, TSubfolders subfolders) const;

private:
    friend void WriteNamedFile(const std::filesystem::path& path, const TFileFiller& fill);
    TOutputFolder(os::Handle handle, std::filesystem::path path) : FHandle(handle), FPath(std::move(path)) {}
    // Opens the folder holding the last step of relative; the caller closes it.
    [[nodiscard]] os::Handle WalkTo(const std::filesystem::path& relative, TSubfolders subfolders) const;

    os::Handle FHandle = os::InvalidHandle;
    std::filesystem::path FPath;
};

// A chosen folder that a run writes many files into, each at a member's
// relative path (a CheckedMemberPath). The folders last written into stay
// open for the run, so a file in a folder already reached costs only its
// own calls; every file keeps what TOutputFolder::WriteFile guarantees, and
// a folder kept open is the one walked to, whatever its path names later.
class OutputTree {
public:
    OutputTree(const std::filesystem::path& path, bool create, TSubfolders subfolders)
        : FRoot(path, create), FSubfolders(subfolders)
    {
    }

    [[nodiscard]] const std::filesystem::path& Path() const { return FRoot.Path(); }
    void WriteFile(const std::filesystem::path& relative, const TFileFiller& fill);

private:
    // Members of one folder mostly follow each other; a few handles keep
    // those runs cheap without holding a descriptor for every folder.
    static constexpr size_t KeptFolders = 16;

    TOutputFolder FRoot;
    TSubfolders FSubfolders;
    std::list<std::pair<std::filesystem::path, TOutputFolder>> FKept; // last used first
};

// Writes a file the user named by its whole path; its folder must exist.
void WriteNamedFile(const std::filesystem::path& path, const TFileFiller& fill);
void WriteNamedFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The desktop's sink: the file the user named by its whole path, written
// as WriteNamedFile writes it.
class TFileSink : public TSink {
public:
    explicit TFileSink(std::filesystem::path Path) : FPath(std::move(Path)) {}
    void Write(const TFileFiller& Fill) const override { WriteNamedFile(FPath, Fill); }
    using TSink::Write;

private:
    std::filesystem::path FPath;
};

} // namespace kelvandor
