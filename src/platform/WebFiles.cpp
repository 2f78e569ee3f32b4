// The browser: files are those the page's worker holds and names. A handle
// reads one of them through the worker (a File read a slice at a time with
// FileReaderSync, or whatever the host registered: Node's tests read real
// files), so an archive is never read into memory whole. Its index does not
// come this way: the worker streams it in (TAsDatIndexFeed, through
// WebArchive). To the core they are a read-only file system: no file can be
// created in it and no handle is open for writing, and nothing needs locking,
// as the browser's files cannot change under the page.

#include "Files.h"

#include "archive/Errors.h"

#include <emscripten.h>

#include <cerrno>
#include <mutex>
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
        throw EReadFailure(SystemError{EBADF}.Cause());
    return found->second;
}

// The size of the source behind h; EReadFailure when it has gone.
int64_t SourceSize(Handle h)
{
    const double size = kelvandor_js_size(h);
    if (size < 0)
        throw EReadFailure(SystemError{EBADF}.Cause());
    return static_cast<int64_t>(size);
}

Handle Open(const std::filesystem::path& path)
{
    const Handle h = kelvandor_js_open(path.string().c_str());
    if (h == InvalidHandle)
        return InvalidHandle;
    std::lock_guard lock(g_Lock);
    g_Positions[h] = 0;
    return h;
}

} // namespace

Handle OpenReadDenyWrite(const std::filesystem::path& path)
{
    const Handle h = Open(path);
    if (h == InvalidHandle) {
        const SystemError missing{ENOENT};
        throw EFOpenError(path.string(), missing.Text(), missing.Code);
    }
    return h;
}

Handle OpenRegularReadDenyWrite(const std::filesystem::path& path)
{
    return Open(path);
}

Handle CreateFile(const std::filesystem::path& path)
{
    const SystemError readOnly{EROFS};
    throw EFCreateError(path.string(), readOnly.Text(), readOnly.Code);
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
    const int64_t left = SourceSize(h) - position;
    const int64_t wanted = count < left ? count : left;
    if (wanted <= 0)
        return 0;
    const double n = kelvandor_js_read(h, static_cast<double>(position), static_cast<double>(wanted), buffer);
    if (n < 0)
        throw EReadFailure(SystemError{EIO}.Cause());
    position += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
}

void Write(Handle, const void*, int64_t)
{
    // Every handle here was opened for reading, as a read-only handle of
    // the desktop's refuses a write.
    throw EWriteError(SystemError{EBADF}.Cause());
}

int64_t Seek(Handle h, int64_t offset, SeekOrigin origin)
{
    std::lock_guard lock(g_Lock);
    int64_t& position = PositionOf(h);
    const int64_t base = SeekBase(origin, position, origin == SeekOrigin::End ? SourceSize(h) : 0);
    if (base + offset < 0)
        throw EReadError();
    position = base + offset;
    return position;
}

int64_t FileSize(Handle h)
{
    return SourceSize(h);
}

int64_t KernelCopy(Handle, Handle, int64_t)
{
    return -1;
}

} // namespace kelvandor::os
