// Linux: folders opened by handle and names inside them looked at, never
// following a symbolic link at the name.

#include "Folders.h"

#include "LinuxIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvandor::os {

namespace {

Opened OpenedOrWhy(int fd)
{
    return fd < 0 ? Opened{InvalidHandle, SystemError::Last()} : Opened{fd, {}};
}

} // namespace

Opened OpenFolder(const std::filesystem::path& path, bool create)
{
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec)
            return {InvalidHandle, {ec.value()}};
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return OpenedOrWhy(fd);
}

Opened Duplicate(Handle h)
{
    return OpenedOrWhy(::fcntl(h, F_DUPFD_CLOEXEC, 0));
}

Opened OpenSubfolder(Handle dir, const std::string& name, bool create)
{
    for (int attempt = 0;; ++attempt) {
        int fd;
        do {
            fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != ENOENT || !create || attempt > 0)
            return OpenedOrWhy(fd);
        // Made by someone else in between is as good as made here.
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)
            return {InvalidHandle, SystemError::Last()};
    }
}

Handle OpenToCompare(Handle dir, const std::string& name)
{
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return InvalidHandle;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return InvalidHandle;
    }
    return fd;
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

Occupant Examine(Handle dir, const std::string& name)
{
    struct statx sx {};
    Occupant occupant;
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, IdentityFields, &sx) != 0)
        return occupant;
    const mode_t kind = sx.stx_mode & S_IFMT;
    occupant.Kind = kind == S_IFLNK ? LinkCheck::Link : kind == S_IFDIR ? LinkCheck::Folder : LinkCheck::Other;
    occupant.Regular = kind == S_IFREG;
    occupant.Attributes = {sx.stx_mode & 07777u, sx.stx_uid, sx.stx_gid};
    occupant.Input = IsInput(IdentityFromStatx(sx));
    return occupant;
}

SystemError TakeAttributes(Handle h, const FileAttributes& attributes)
{
    struct stat own {};
    if (::fstat(h, &own) != 0)
        return SystemError::Last();
    mode_t mode = attributes.Mode;
    if (own.st_uid != attributes.Owner || own.st_gid != attributes.Group) {
        // Changing the owner is for the privileged, the group for members of
        // it; where this process may not, the file stays its own. A changed
        // owner clears the set-user bit, so the mode comes after.
        if (::fchown(h, attributes.Owner, attributes.Group) != 0 &&
            ::fchown(h, static_cast<uid_t>(-1), attributes.Group) != 0)
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (::fstat(h, &own) != 0)
            return SystemError::Last();
        if (own.st_uid != attributes.Owner)
            mode &= ~static_cast<mode_t>(S_ISUID);
        if (own.st_gid != attributes.Group)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return ::fchmod(h, mode) == 0 ? SystemError{} : SystemError::Last();
}

} // namespace kelvandor::os
