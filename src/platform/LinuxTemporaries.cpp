// Linux: temporaries as unnamed files (O_TMPFILE) linked in through /proc
// when complete, or under a random name that a signal ending the process
// removes.

#include "Temporaries.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <unistd.h>
#include <utility>

namespace kelvandor::os {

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

// An unnamed file is linked in through its /proc entry (linking by the
// handle itself needs a privilege); without /proc the named way is taken.
bool UnnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::string ProcEntry(const Temporary& temporary)
{
    return "/proc/self/fd/" + std::to_string(temporary.File);
}

// Links the unnamed temporary in under a fresh temporary name, which it
// keeps until the rename, noted for the signal handler.
SystemError NameTemporary(Handle dir, Temporary& temporary, const std::string& prefix)
{
    const std::string proc = ProcEntry(temporary);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(prefix);
        const int slot = NotePending(dir, candidate);
        if (::linkat(AT_FDCWD, proc.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.Name = std::move(candidate);
            temporary.Pending = slot;
            return {};
        }
        const SystemError error = SystemError::Last();
        ForgetPending(slot);
        if (!error.NameTaken())
            return error;
    }
    return {EEXIST};
}

} // namespace

Temporary CreateTemporary(Handle dir, const std::string& prefix)
{
    if (UnnamedFilesUsable()) {
        int fd;
        do {
            fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            Temporary temporary;
            temporary.File = fd;
            return temporary;
        }
        // File systems without unnamed files say so in one of these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Temporary failed;
            failed.Error = SystemError::Last();
            return failed;
        }
    }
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
        temporary.Error = SystemError::Last();
        ForgetPending(slot);
        if (!temporary.Error.NameTaken())
            return temporary;
    }
    return temporary;
}

SystemError PublishTemporaryWhereFree(Handle dir, Temporary& temporary, const std::string& to)
{
    if (!temporary.Name.empty())
        return {EINVAL};
    if (::linkat(AT_FDCWD, ProcEntry(temporary).c_str(), dir, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return SystemError::Last();
    Close(std::exchange(temporary.File, InvalidHandle));
    return {};
}

SystemError PublishTemporary(Handle dir, Temporary& temporary, const std::string& prefix, const std::string& to,
                             bool replacing)
{
    if (temporary.Name.empty()) {
        // Where the name is free, the file is linked in under it at once;
        // if it has been taken meanwhile, it is replaced as below.
        if (!replacing) {
            const SystemError published = PublishTemporaryWhereFree(dir, temporary, to);
            if (!published.Failed() || !published.NameTaken())
                return published;
        }
        // A link cannot replace a name: the file gets a temporary one, for
        // the moment between the link and the rename.
        if (const SystemError named = NameTemporary(dir, temporary, prefix); named.Failed())
            return named;
    }
    if (::renameat(dir, temporary.Name.c_str(), dir, to.c_str()) != 0)
        return SystemError::Last();
    ForgetPending(std::exchange(temporary.Pending, -1));
    temporary.Name.clear();
    Close(std::exchange(temporary.File, InvalidHandle));
    return {};
}

void DiscardTemporary(Handle dir, Temporary& temporary) noexcept
{
    Close(std::exchange(temporary.File, InvalidHandle));
    if (!temporary.Name.empty()) {
        ::unlinkat(dir, temporary.Name.c_str(), 0);
        ForgetPending(std::exchange(temporary.Pending, -1));
        temporary.Name.clear();
    }
}

} // namespace kelvandor::os
