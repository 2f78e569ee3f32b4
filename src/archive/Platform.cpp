#include "Platform.h"

#include "Errors.h"

#include <algorithm>
#include <new>
#include <cerrno>
#include <random>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/file.h>
#endif

namespace kelvandor::os {

std::string LastErrorText()
{
    return std::strerror(errno);
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path)
{
    if (path.empty() || path.is_absolute())
        return path;
    std::filesystem::path result;
    for (const std::filesystem::path& step : std::filesystem::current_path() / path)
        if (step != ".")
            result /= step;
    return result;
}

Handle OpenReadDenyWrite(const std::filesystem::path& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFOpenError(path.string(), LastErrorText());
    // POSIX has no mandatory share modes; a shared advisory lock keeps
    // cooperating writers out while the file is read.
    ::flock(fd, LOCK_SH | LOCK_NB);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        throw EFOpenError(path.string(), LastErrorText());
    }
    return fd;
}

Handle OpenRegularReadDenyWrite(const std::filesystem::path& path)
{
    int fd;
    do {
        // Non-blocking, so a pipe found at the path is never waited on; the
        // flag does nothing for a regular file.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        const int reason = errno;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return InvalidHandle;
        errno = reason;
        throw EFOpenError(path.string(), LastErrorText());
    }
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return InvalidHandle;
    }
    ::flock(fd, LOCK_SH | LOCK_NB);
    return fd;
}

Handle CreateFile(const std::filesystem::path& path)
{
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFCreateError(path.string(), LastErrorText());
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
        ssize_t n = ::read(h, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError();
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
        ssize_t n = ::write(h, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError();
        }
        done += n;
    }
}

int64_t Seek(Handle h, int64_t offset, int origin)
{
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t r = ::lseek(h, static_cast<off_t>(offset), whence[origin]);
    if (r < 0)
        throw EReadError();
    return r;
}

int64_t FileSize(Handle h)
{
    struct stat st {};
    if (::fstat(h, &st) != 0)
        throw EReadError();
    return st.st_size;
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::optional<FileIdentity> first = IdentityOf(a);
    return first && first == IdentityOf(b);
}

int64_t KernelCopy(Handle from, Handle to, int64_t count)
{
#if defined(__linux__)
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
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(count), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return -1;
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            throw EWriteError();
        throw EReadError();
    }
#else
    (void)from; (void)to; (void)count;
    return -1;
#endif
}

Handle OpenFolder(const std::filesystem::path& path, bool create)
{
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) {
            errno = ec.value();
            return InvalidHandle;
        }
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? InvalidHandle : fd;
}

Handle Duplicate(Handle h)
{
    const int fd = ::fcntl(h, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? InvalidHandle : fd;
}

Handle OpenSubfolder(Handle dir, const std::string& name, bool create)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        do {
            fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT || !create || attempt > 0)
            return InvalidHandle;
        // Made by someone else in between is as good as made here.
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)
            return InvalidHandle;
    }
    return InvalidHandle;
}

LinkCheck Inspect(Handle dir, const std::string& name)
{
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return LinkCheck::NotThere;
    if (S_ISLNK(st.st_mode))
        return LinkCheck::Link;
    return S_ISDIR(st.st_mode) ? LinkCheck::Folder : LinkCheck::Other;
}

Handle CreateTemporary(Handle dir, const std::string& prefix, std::string& name)
{
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        uint64_t bits = random();
        for (int i = 0; i < 10; ++i, bits /= 36)
            candidate += Digits[bits % 36];
        candidate += ".tmp";
        int fd;
        do {
            fd = ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return InvalidHandle;
    }
    return InvalidHandle;
}

bool RenameInside(Handle dir, const std::string& from, const std::string& to)
{
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

void RemoveInside(Handle dir, const std::string& name) noexcept
{
    ::unlinkat(dir, name.c_str(), 0);
}

// --- Large blocks ------------------------------------------------------------

namespace {
// The size of a huge page on the machines we run on; elsewhere the
// alignment only costs a little address space.
constexpr size_t HugePage = size_t{2} << 20;
// Smaller blocks keep ordinary pages: a huge page for a small archive would
// be mostly empty memory.
constexpr size_t HugeFrom = 4 * HugePage;

size_t RoundUp(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

size_t Length(size_t bytes)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return bytes >= HugeFrom ? RoundUp(bytes, HugePage) : RoundUp(bytes == 0 ? 1 : bytes, page);
}
} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes > SIZE_MAX / 2)
        throw std::bad_alloc();
    const size_t length = Length(bytes);
    // For huge pages, one more than asked for, so the block can start on one.
    const size_t slack = bytes >= HugeFrom ? HugePage : 0;
    void* mapped = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    if (slack == 0)
        return mapped;
    auto* base = static_cast<char*>(mapped);
    auto* block = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(base), HugePage));
    if (block != base)
        ::munmap(base, static_cast<size_t>(block - base));
    if (char* end = block + length; end != base + length + slack)
        ::munmap(end, static_cast<size_t>(base + length + slack - end));
#if defined(MADV_HUGEPAGE)
    // Only advice: without huge pages the block works the same.
    ::madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLarge(void* block, size_t bytes) noexcept
{
    if (block != nullptr)
        ::munmap(block, Length(bytes));
}

} // namespace kelvandor::os
