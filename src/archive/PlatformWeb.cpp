// The platform's calls in the browser. The page's worker holds the files the
// user chose and names them; a handle reads one of them through the worker
// (a File read a slice at a time with FileReaderSync, or whatever the host
// registered: Node's tests read real files), so an archive is never read
// into memory whole. Its index does not come this way: the worker streams
// it in (TAsDatIndexFeed, through WebArchive). Nothing is written: the calls that write fail as a
// system without those calls would, and no file is locked, as the browser's
// files cannot change under the page.

#include "Platform.h"

#include "Errors.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

// The worker's side: Module.kelvandorFiles maps a name to a source
// { size, read(position, count) -> Uint8Array }.
EM_JS(int, kelvandor_js_open, (const char* name), {
    const files = Module.kelvandorFiles;
    const source = files && files.get(UTF8ToString(name));
    if (!source)
        return -1;
    Module.kelvandorOpen = Module.kelvandorOpen || { next: 1, sources: new Map() };
    const id = Module.kelvandorOpen.next++;
    Module.kelvandorOpen.sources.set(id, source);
    return id;
});

EM_JS(int, kelvandor_js_identity, (const char* name), {
    const files = Module.kelvandorFiles;
    if (!files)
        return -1;
    let i = 0;
    for (const key of files.keys()) {
        if (key === UTF8ToString(name))
            return i;
        ++i;
    }
    return -1;
});

EM_JS(void, kelvandor_js_close, (int id), {
    if (Module.kelvandorOpen)
        Module.kelvandorOpen.sources.delete(id);
});

EM_JS(double, kelvandor_js_size, (int id), {
    const source = Module.kelvandorOpen && Module.kelvandorOpen.sources.get(id);
    return source ? source.size : -1;
});

// Bytes read, or -1 when the source failed (the file went, say).
EM_JS(double, kelvandor_js_read, (int id, double position, double count, void* buffer), {
    const source = Module.kelvandorOpen && Module.kelvandorOpen.sources.get(id);
    if (!source)
        return -1;
    try {
        const bytes = source.read(position, count);
        HEAPU8.set(bytes, buffer);
        return bytes.length;
    } catch (e) {
        return -1;
    }
});

namespace kelvandor::os {

namespace {

std::mutex g_Lock;
std::unordered_map<Handle, int64_t> g_Positions;

int64_t& PositionOf(Handle h)
{
    const auto found = g_Positions.find(h);
    if (found == g_Positions.end())
        throw EReadError();
    return found->second;
}

Handle Open(const std::filesystem::path& path)
{
    const Handle h = kelvandor_js_open(path.string().c_str());
    if (h == InvalidHandle) {
        errno = ENOENT;
        return InvalidHandle;
    }
    std::lock_guard lock(g_Lock);
    g_Positions[h] = 0;
    return h;
}

Handle Unavailable()
{
    errno = ENOSYS;
    return InvalidHandle;
}

} // namespace

std::string LastErrorText()
{
    return std::strerror(errno);
}

std::filesystem::path ExecutableFolder()
{
    return {};
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path)
{
    // The worker's names are the only paths there are.
    return path;
}

Handle OpenReadDenyWrite(const std::filesystem::path& path)
{
    const Handle h = Open(path);
    if (h == InvalidHandle)
        throw EFOpenError(path.string(), LastErrorText());
    return h;
}

Handle OpenRegularReadDenyWrite(const std::filesystem::path& path)
{
    return Open(path);
}

Handle CreateFile(const std::filesystem::path& path)
{
    errno = ENOSYS;
    throw EFCreateError(path.string(), LastErrorText());
}

void Close(Handle h) noexcept
{
    if (h == InvalidHandle)
        return;
    kelvandor_js_close(h);
    std::lock_guard lock(g_Lock);
    g_Positions.erase(h);
}

int64_t Read(Handle h, void* buffer, int64_t count)
{
    std::lock_guard lock(g_Lock);
    int64_t& position = PositionOf(h);
    const double size = kelvandor_js_size(h);
    if (size < 0)
        throw EReadError();
    const int64_t left = static_cast<int64_t>(size) - position;
    const int64_t wanted = count < left ? count : left;
    if (wanted <= 0)
        return 0;
    const double n = kelvandor_js_read(h, static_cast<double>(position), static_cast<double>(wanted), buffer);
    if (n < 0)
        throw EReadError();
    position += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
}

void Write(Handle, const void*, int64_t)
{
    errno = ENOSYS;
    throw EWriteError(LastErrorText());
}

int64_t Seek(Handle h, int64_t offset, int origin)
{
    std::lock_guard lock(g_Lock);
    int64_t& position = PositionOf(h);
    int64_t base = 0;
    if (origin == 1)
        base = position;
    else if (origin == 2)
        base = static_cast<int64_t>(kelvandor_js_size(h));
    if (base < 0 || base + offset < 0)
        throw EReadError();
    position = base + offset;
    return position;
}

int64_t FileSize(Handle h)
{
    const double size = kelvandor_js_size(h);
    if (size < 0)
        throw EReadError();
    return static_cast<int64_t>(size);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path)
{
    const int index = kelvandor_js_identity(path.string().c_str());
    if (index < 0)
        return std::nullopt;
    return FileIdentity{0, static_cast<uint64_t>(index)};
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const auto first = IdentityOf(a);
    return first && first == IdentityOf(b);
}

int64_t KernelCopy(Handle, Handle, int64_t)
{
    return -1;
}

Handle OpenFolder(const std::filesystem::path&, bool)
{
    return Unavailable();
}

Handle Duplicate(Handle)
{
    return Unavailable();
}

Handle OpenSubfolder(Handle, const std::string&, bool)
{
    return Unavailable();
}

Handle OpenToCompare(Handle, const std::string&)
{
    return Unavailable();
}

LinkCheck Inspect(Handle, const std::string&)
{
    return LinkCheck::NotThere;
}

Occupant Examine(Handle, const std::string&)
{
    return {};
}

bool TakeAttributes(Handle, const FileAttributes&)
{
    errno = ENOSYS;
    return false;
}

Temporary CreateTemporary(Handle dir, const std::string& prefix)
{
    return CreateNamedTemporary(dir, prefix);
}

Temporary CreateNamedTemporary(Handle, const std::string&)
{
    errno = ENOSYS;
    return {};
}

bool PublishTemporaryWhereFree(Handle, Temporary&, const std::string&)
{
    errno = ENOSYS;
    return false;
}

bool PublishTemporary(Handle, Temporary&, const std::string&, const std::string&, bool)
{
    errno = ENOSYS;
    return false;
}

void DiscardTemporary(Handle, Temporary&) noexcept {}

bool RenameInside(Handle, const std::string&, const std::string&)
{
    errno = ENOSYS;
    return false;
}

void RemoveInside(Handle, const std::string&) noexcept {}

// Not zeroed: clearing the room for a million members' names took longer
// than reading them, and made all of it resident.
void* AllocateLarge(size_t bytes)
{
    void* block = std::malloc(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void FreeLarge(void* block, size_t) noexcept
{
    std::free(block);
}

std::optional<FontFile> FindFont(const std::string&, const std::string&)
{
    return std::nullopt;
}

} // namespace kelvandor::os
