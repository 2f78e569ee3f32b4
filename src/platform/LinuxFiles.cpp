// Linux: files opened, read, written and positioned with the system's calls.

#include "Files.h"

#include "LinuxIdentity.h"
#include "archive/Errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvandor::os {

namespace {

// The one way an input is opened. Without O_NONBLOCK, opening a FIFO waits
// for a writer, possibly forever, before anything could look at what the
// path names. Returns InvalidHandle with the reason in *error when the path
// cannot be opened or names something of another kind (EISDIR for a
// folder, EINVAL otherwise); *kind then says what it named, S_IFMT bits or
// 0 for nothing.
Handle OpenInput(const std::filesystem::path& path, mode_t* kind, SystemError* error)
{
    *kind = 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    struct statx sx {};
    if (fd < 0) {
        *error = SystemError::Last();
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &sx) == 0)
            *kind = sx.stx_mode & S_IFMT;
        return InvalidHandle;
    }
    if (::statx(fd, "", AT_EMPTY_PATH, IdentityFields, &sx) != 0) {
        *error = SystemError::Last();
        ::close(fd);
        return InvalidHandle;
    }
    *kind = sx.stx_mode & S_IFMT;
    if (*kind != S_IFREG) {
        ::close(fd);
        *error = {*kind == S_IFDIR ? EISDIR : EINVAL};
        return InvalidHandle;
    }
    NoteInput(IdentityFromStatx(sx));
    // POSIX has no mandatory share modes; a shared advisory lock keeps
    // cooperating writers out while the file is read.
    ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

// What a refused input is called when the system has no words for it.
const char* NotRegularFile()
{
    return Tr("通常のファイルではありません");
}

} // namespace

Handle OpenReadDenyWrite(const std::filesystem::path& path)
{
    mode_t kind = 0;
    SystemError error;
    const Handle fd = OpenInput(path, &kind, &error);
    if (fd == InvalidHandle)
        throw EFOpenError(path.string(), error.Code == EINVAL && kind != 0 ? NotRegularFile() : error.Text(), error.Code);
    return fd;
}

Handle OpenRegularReadDenyWrite(const std::filesystem::path& path)
{
    mode_t kind = 0;
    SystemError error;
    const Handle fd = OpenInput(path, &kind, &error);
    if (fd == InvalidHandle && kind == S_IFREG)
        throw EFOpenError(path.string(), error.Text(), error.Code);
    return fd;
}

Handle CreateFile(const std::filesystem::path& path)
{
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const SystemError error = SystemError::Last();
        throw EFCreateError(path.string(), error.Text(), error.Code);
    }
    return fd;
}

void Close(Handle h) noexcept
{
    if (h != InvalidHandle)
        ::close(h);
}

int64_t Read(Handle h, void* buffer, int64_t count)
{
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(h, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadFailure(SystemError::Last().Cause());
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void Write(Handle h, const void* buffer, int64_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(h, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(SystemError::Last().Cause());
        }
        done += n;
    }
}

int64_t Seek(Handle h, int64_t offset, SeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current)
        whence = SEEK_CUR;
    else if (origin == SeekOrigin::End)
        whence = SEEK_END;
    else if (origin != SeekOrigin::Begin)
        throw EArgumentOutOfRange();
    const off_t r = ::lseek(h, static_cast<off_t>(offset), whence);
    if (r >= 0)
        return r;
    // With a valid whence, EINVAL means the position would lie before the
    // start, which every stream calls a read error.
    if (errno == EINVAL)
        throw EReadError();
    throw EReadFailure(SystemError::Last().Cause());
}

int64_t FileSize(Handle h)
{
    struct stat st {};
    if (::fstat(h, &st) != 0)
        throw EReadFailure(SystemError::Last().Cause());
    return st.st_size;
}

int64_t KernelCopy(Handle from, Handle to, int64_t count)
{
    // The kernel copies in batches of pages from the source position; begun
    // off a page boundary, every batch splits pages at both its ends, which
    // costs a third more. A short first call up to the boundary lines the
    // rest up (fully so when the target sits at the same place in its page,
    // as an archive copied behind an index of the same size does).
    constexpr int64_t PageBytes = 4096;
    if (count > PageBytes) {
        const off_t at = ::lseek(from, 0, SEEK_CUR);
        if (at > 0 && at % PageBytes != 0)
            count = std::min<int64_t>(count, PageBytes - at % PageBytes);
    }
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(count), 0);
        if (n >= 0)
            return n;
        const SystemError error = SystemError::Last();
        switch (error.Code) {
        case EINTR:
            continue;
        case EXDEV:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
        case EBADF:
            return -1;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            throw EWriteError(error.Cause());
        default:
            throw EReadFailure(error.Cause());
        }
    }
}

} // namespace kelvandor::os
