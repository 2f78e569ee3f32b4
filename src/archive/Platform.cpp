#include "Platform.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/file.h>

#include <fontconfig/fontconfig.h>
#endif

namespace kelvandor::os {

std::string LastErrorText()
{
    return std::strerror(errno);
}

std::filesystem::path ExecutableFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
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

namespace {

// The identity of a file as the inputs' registry keeps it. The birth time,
// where the file system records one, tells a file apart from a later one
// that was given the same inode after the first was deleted.
struct InputIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t BornSeconds = 0;
    uint32_t BornNanoseconds = 0;
    bool BirthKnown = false;

    [[nodiscard]] bool Same(const InputIdentity& other) const
    {
        if (Device != other.Device || Inode != other.Inode)
            return false;
        return !BirthKnown || !other.BirthKnown ||
               (BornSeconds == other.BornSeconds && BornNanoseconds == other.BornNanoseconds);
    }
};

constexpr unsigned IdentityFields = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME | STATX_UID | STATX_GID;

InputIdentity IdentityFromStatx(const struct statx& sx)
{
    InputIdentity id;
    id.Device = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
    id.Inode = sx.stx_ino;
    id.BirthKnown = (sx.stx_mask & STATX_BTIME) != 0;
    if (id.BirthKnown) {
        id.BornSeconds = sx.stx_btime.tv_sec;
        id.BornNanoseconds = sx.stx_btime.tv_nsec;
    }
    return id;
}

// Every file the process has opened as an input. Archives are opened again
// for each member saved, so a file already noted is not added twice.
std::mutex g_InputsLock;
std::vector<InputIdentity> g_Inputs;

void NoteInput(const InputIdentity& id)
{
    const std::lock_guard lock(g_InputsLock);
    for (const InputIdentity& known : g_Inputs)
        if (known.Same(id))
            return;
    g_Inputs.push_back(id);
}

// The one way an input is opened. Without O_NONBLOCK, opening a FIFO waits
// for a writer, possibly forever, before anything could look at what the
// path names. Returns InvalidHandle with errno set when the path cannot be
// opened or names something of another kind (EISDIR for a folder, EINVAL
// otherwise); *kind then says what it named, S_IFMT bits or 0 for nothing.
Handle OpenInput(const std::filesystem::path& path, mode_t* kind)
{
    *kind = 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    struct statx sx {};
    if (fd < 0) {
        const int reason = errno;
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &sx) == 0)
            *kind = sx.stx_mode & S_IFMT;
        errno = reason;
        return InvalidHandle;
    }
    if (::statx(fd, "", AT_EMPTY_PATH, IdentityFields, &sx) != 0) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return InvalidHandle;
    }
    *kind = sx.stx_mode & S_IFMT;
    if (*kind != S_IFREG) {
        ::close(fd);
        errno = *kind == S_IFDIR ? EISDIR : EINVAL;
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

Handle OpenInputOrThrow(const std::filesystem::path& path)
{
    mode_t kind = 0;
    const Handle fd = OpenInput(path, &kind);
    if (fd == InvalidHandle)
        throw EFOpenError(path.string(), errno == EINVAL && kind != 0 ? NotRegularFile() : LastErrorText());
    return fd;
}

} // namespace

Handle OpenReadDenyWrite(const std::filesystem::path& path)
{
    return OpenInputOrThrow(path);
}

Handle OpenRegularReadDenyWrite(const std::filesystem::path& path)
{
    mode_t kind = 0;
    const Handle fd = OpenInput(path, &kind);
    if (fd == InvalidHandle && kind == S_IFREG)
        throw EFOpenError(path.string(), LastErrorText());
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
            throw EWriteError(LastErrorText());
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
            throw EWriteError(LastErrorText());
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
    const InputIdentity id = IdentityFromStatx(sx);
    const std::lock_guard lock(g_InputsLock);
    occupant.Input = std::any_of(g_Inputs.begin(), g_Inputs.end(), [&](const InputIdentity& known) { return known.Same(id); });
    return occupant;
}

bool TakeAttributes(Handle h, const FileAttributes& attributes)
{
    struct stat own {};
    if (::fstat(h, &own) != 0)
        return false;
    mode_t mode = attributes.Mode;
    if (own.st_uid != attributes.Owner || own.st_gid != attributes.Group) {
        // Changing the owner is for the privileged, the group for members of
        // it; where this process may not, the file stays its own. A changed
        // owner clears the set-user bit, so the mode comes after.
        if (::fchown(h, attributes.Owner, attributes.Group) != 0 &&
            ::fchown(h, static_cast<uid_t>(-1), attributes.Group) != 0)
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (::fstat(h, &own) != 0)
            return false;
        if (own.st_uid != attributes.Owner)
            mode &= ~static_cast<mode_t>(S_ISUID);
        if (own.st_gid != attributes.Group)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return ::fchmod(h, mode) == 0;
}

// --- Temporaries ------------------------------------------------------------

namespace {

// The named temporaries that exist right now, for the signal handler: a
// fixed table, since a handler may not allocate or take a lock. A slot is
// free (0), being filled (1) or holds a name (2).
struct PendingName {
    std::atomic<int> State{0};
    int Folder = -1;
    char Name[256] = {};
};
constexpr int PendingSlots = 64;
PendingName g_Pending[PendingSlots];
constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndDie(int signal)
{
    for (PendingName& slot : g_Pending)
        if (slot.State.load() == 2)
            ::unlinkat(slot.Folder, slot.Name, 0);
    // The signal is blocked while its handler runs: raised again with the
    // default action, it ends the process as it would have without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Installed once, for the signals that would end the process at once. A
// program that handles them itself ends in its own time, and the writer's
// unwinding removes the file.
void CleanOnSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int signal : CleanedSignals) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
                previous.sa_handler != SIG_DFL)
                continue;
            struct sigaction action {};
            action.sa_handler = RemovePendingAndDie;
            sigemptyset(&action.sa_mask);
            for (const int other : CleanedSignals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Returns the slot that holds the name, or -1 when the table is full or the
// name too long (the file is then only removed by the writer).
int NotePending(Handle dir, const std::string& name)
{
    if (name.size() >= sizeof(PendingName::Name))
        return -1;
    CleanOnSignals();
    for (int i = 0; i < PendingSlots; ++i) {
        int expected = 0;
        if (g_Pending[i].State.compare_exchange_strong(expected, 1)) {
            g_Pending[i].Folder = dir;
            std::memcpy(g_Pending[i].Name, name.c_str(), name.size() + 1);
            g_Pending[i].State.store(2);
            return i;
        }
    }
    return -1;
}

void ForgetPending(int slot) noexcept
{
    if (slot >= 0)
        g_Pending[slot].State.store(0);
}

// An unused name for a temporary: the prefix, ten random letters or digits.
std::string TemporaryName(const std::string& prefix)
{
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string candidate = prefix;
    uint64_t bits = random();
    for (int i = 0; i < 10; ++i, bits /= 36)
        candidate += Digits[bits % 36];
    candidate += ".tmp";
    return candidate;
}

#if defined(O_TMPFILE)
// An unnamed file is linked in through its /proc entry (linking by the
// handle itself needs a privilege); without /proc the named way is taken.
bool UnnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}
#endif

} // namespace

Temporary CreateTemporary(Handle dir, const std::string& prefix)
{
    Temporary temporary;
#if defined(O_TMPFILE)
    if (UnnamedFilesUsable()) {
        int fd;
        do {
            fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            temporary.File = fd;
            return temporary;
        }
        // File systems without unnamed files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return temporary;
    }
#endif
    return CreateNamedTemporary(dir, prefix);
}

Temporary CreateNamedTemporary(Handle dir, const std::string& prefix)
{
    Temporary temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(prefix);
        // Noted before it exists, so no moment passes with the file there
        // and unknown to the handler.
        const int slot = NotePending(dir, candidate);
        int fd;
        do {
            fd = ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            temporary.File = fd;
            temporary.Name = std::move(candidate);
            temporary.Pending = slot;
            return temporary;
        }
        const int reason = errno;
        ForgetPending(slot);
        errno = reason;
        if (errno != EEXIST)
            return temporary;
    }
    return temporary;
}

bool PublishTemporaryWhereFree(Handle dir, Temporary& temporary, const std::string& to)
{
    if (!temporary.Name.empty()) {
        errno = EINVAL;
        return false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(temporary.File);
    if (::linkat(AT_FDCWD, proc.c_str(), dir, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    Close(std::exchange(temporary.File, InvalidHandle));
    return true;
}

bool PublishTemporary(Handle dir, Temporary& temporary, const std::string& prefix, const std::string& to,
                      bool replacing)
{
    if (temporary.Name.empty()) {
        const std::string proc = "/proc/self/fd/" + std::to_string(temporary.File);
        // Where the name is free, the file is linked in under it at once;
        // if it has been taken meanwhile, it is replaced as below.
        if (!replacing) {
            if (PublishTemporaryWhereFree(dir, temporary, to))
                return true;
            if (errno != EEXIST)
                return false;
        }
        // A link cannot replace a name: the file gets a temporary one, for
        // the moment between the link and the rename.
        for (int attempt = 0; attempt < 100 && temporary.Name.empty(); ++attempt) {
            std::string candidate = TemporaryName(prefix);
            const int slot = NotePending(dir, candidate);
            if (::linkat(AT_FDCWD, proc.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary.Name = std::move(candidate);
                temporary.Pending = slot;
                break;
            }
            const int reason = errno;
            ForgetPending(slot);
            errno = reason;
            if (errno != EEXIST)
                return false;
        }
        if (temporary.Name.empty())
            return false;
    }
    if (!RenameInside(dir, temporary.Name, to))
        return false;
    ForgetPending(std::exchange(temporary.Pending, -1));
    temporary.Name.clear();
    Close(std::exchange(temporary.File, InvalidHandle));
    return true;
}

void DiscardTemporary(Handle dir, Temporary& temporary) noexcept
{
    Close(std::exchange(temporary.File, InvalidHandle));
    if (!temporary.Name.empty()) {
        RemoveInside(dir, temporary.Name);
        ForgetPending(std::exchange(temporary.Pending, -1));
        temporary.Name.clear();
    }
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

std::optional<FontFile> FindFont(const std::string& Family, const std::string& Language)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return std::nullopt;
    const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> owned(config, FcConfigDestroy);
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (!pattern)
        return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(Language.c_str()));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(config, pattern.get(), &result),
                                                                        FcPatternDestroy);
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // A match is always found, another family standing in: only the one
    // asked for will do.
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        Family != reinterpret_cast<const char*>(family) || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return FontFile{reinterpret_cast<const char*>(file), index};
}

} // namespace kelvandor::os
