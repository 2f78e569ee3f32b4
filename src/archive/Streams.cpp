/*
 * Implements the shared stream operations on top of each stream's Read, Write and Seek, then the
 * file, buffered file and memory streams themselves. Exact reads and copies treat a short Read as
 * the end of the data and turn it into an error naming the origin, the place and the current
 * subject. The two file readers add their origin to read failures passing through them, while the
 * buffered and memory streams keep their own position and check seeks through SeekTarget.
 */
#include "Streams.h"

#include "Errors.h"
#include "Translation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace kelvandor {

namespace {
constexpr int64_t CopyBufferSize = 1 << 20;

// The position a seek arrives at; before the start, or past what 64 bits
// hold, is a read error, and an origin that is none of SeekOrigin's is out
// of range.
int64_t SeekTarget(int64_t offset, SeekOrigin origin, int64_t position, int64_t size)
{
    // The limit is compared before adding, because signed overflow is undefined in C++: base +
    // offset is only computed once a positive offset is known to fit.
    const int64_t base = os::SeekBase(origin, position, size);
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
        throw EReadError();
    return base + offset;
}
} // namespace

int64_t TStream::Size()
{
    // Finding the end moves the position, so it is put back afterwards. A stream whose Seek asks
    // Size() for the end must override this, or the two would call each other without end.
    const int64_t here = Position();
    const int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Begin);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count < 0)
        throw EReadError();
    if (count == 0)
        return;
    // There is no loop here: one Read must deliver everything unless the data ends, so an
    // implementation may not return less for any other reason.
    const int64_t got = Read(buffer, count);
    if (got != count)
        throw EndedEarly(count, got);
}

void TStream::SetOrigin(std::string File, std::string Member)
{
    FFile = std::move(File);
    FMember = std::move(Member);
}

TErrorCause TStream::CauseAt(std::string Place) const
{
    TErrorCause cause = FileCause(FFile, std::move(Place));
    cause.Member = FMember;
    return cause;
}

EReadError TStream::EndedEarly(int64_t wanted, int64_t got)
{
    // The failed read has already moved the position past what it got. Wanting 8 bytes at 100 and
    // getting 3 leaves it at 103, and the error names 100.
    const int64_t at = Position() - std::max<int64_t>(got, 0);
    const int64_t size = Size();
    std::string place;
    if (size == 0)
        place = FMember.empty() ? Tr("ファイルが空です") : Tr("メンバーが空です");
    else
        place = TrFormat("バイト {1} から {0} バイトが必要ですが、データはバイト {2} で終わっています", GroupedNumber(wanted),
                         GroupedNumber(at), GroupedNumber(size));
    // The subject set by a TReading goes in front of the place, its text translated only now that
    // an error needs it.
    if (FSubject.Text != nullptr)
        // Only a place and its cause: no text of its own to translate.
        place = fmt::format("{}: {}", fmt::format(fmt::runtime(Tr(FSubject.Text)), FSubject.First, FSubject.Second), place);
    return EReadError(CauseAt(std::move(place)));
}

EReadFailure TStream::WithOrigin(const EReadFailure& failure) const
{
    // Only the file and member are replaced; the rest of the cause, with the system's reason, is
    // kept.
    TErrorCause cause = failure.Cause();
    cause.File = FFile;
    cause.Member = FMember;
    return EReadFailure(cause);
}

void TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count <= 0)
        return;
    const os::Handle from = source.FileHandle();
    const os::Handle to = FileHandle();
    if (from != os::InvalidHandle && to != os::InvalidHandle) {
        while (count > 0) {
            const int64_t n = os::KernelCopy(from, to, count);
            // By now count is lowered by what the kernel has copied, so the loop below carries on
            // with the rest.
            if (n < 0)
                break; // not possible between these files: fall back to the buffer
            if (n == 0)
                throw source.EndedEarly(count, 0);
            count -= n;
        }
        if (count == 0)
            return;
    }
    // The buffer is no larger than what the source can still give: a size
    // read from a damaged file must not cost a large allocation.
    const int64_t available = std::max<int64_t>(source.Size() - source.Position(), 1);
    // With 5,000,000 bytes asked and 300 left, the buffer is 300 bytes: the first read fills it,
    // the next returns 0 and raises the error. The minimum of 1 above keeps that read possible at
    // the very end of the source.
    const int64_t bufferSize = std::min({count, CopyBufferSize, available});
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(bufferSize)]);
    while (count > 0) {
        const int64_t chunk = std::min(count, bufferSize);
        const int64_t n = source.Read(buffer.get(), chunk);
        // Bytes of a short read are written before the error is thrown.
        if (n > 0)
            WriteBuffer(buffer.get(), n);
        if (n != chunk)
            throw source.EndedEarly(count, n);
        count -= n;
    }
}

// --- TFileStream ----------------------------------------------------------

TFileStream::TFileStream(const std::filesystem::path& path, Mode mode)
    : FHandle(mode == Mode::OpenReadDenyWrite ? os::OpenReadDenyWrite(path)
                                              : os::CreateFile(path))
{
    SetOrigin(path.string());
}

TFileStream::~TFileStream()
{
    os::Close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    try {
        return count <= 0 ? 0 : os::Read(FHandle, buffer, count);
    } catch (const EReadFailure& failure) {
        // The system's reason, and the file it was reading.
        throw WithOrigin(failure);
    }
}

void TFileStream::Write(const void* buffer, int64_t count)
{
    if (count > 0)
        os::Write(FHandle, buffer, count);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin)
{
    return os::Seek(FHandle, offset, origin);
}

int64_t TFileStream::Size()
{
    return os::FileSize(FHandle);
}

// --- TBufferedFileStream --------------------------------------------------

TBufferedFileStream::TBufferedFileStream(const std::filesystem::path& path, int64_t bufferSize)
    : FHandle(os::OpenReadDenyWrite(path)), FBuffer(static_cast<size_t>(bufferSize))
{
    SetOrigin(path.string());
}

TBufferedFileStream::~TBufferedFileStream()
{
    os::Close(FHandle);
}

int64_t TBufferedFileStream::Read(void* buffer, int64_t count)
{
    try {
        return ReadThroughBuffer(buffer, count);
    } catch (const EReadFailure& failure) {
        throw WithOrigin(failure);
    }
}

int64_t TBufferedFileStream::ReadThroughBuffer(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // A buffer starting at 1000 with 500 valid bytes has 100 left at position 1400. Past its
        // end this is zero or negative, and the test below also rules out positions before its
        // start.
        const int64_t inBuffer = FBufferStart + FBufferFill - FPosition;
        if (FPosition >= FBufferStart && inBuffer > 0) {
            const int64_t n = std::min(inBuffer, count - done);
            std::memcpy(out + done, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(n));
            done += n;
            FPosition += n;
            continue;
        }
        const int64_t want = count - done;
        // Seek only changes FPosition, so the handle has to be moved here before the file is read.
        os::Seek(FHandle, FPosition, SeekOrigin::Begin);
        // The buffer and its start stay untouched, so what it holds still serves later reads. One
        // read settles the request, even if it comes back short.
        if (want >= static_cast<int64_t>(FBuffer.size())) {
            // Large reads bypass the buffer.
            const int64_t n = os::Read(FHandle, out + done, want);
            done += n;
            FPosition += n;
            break;
        }
        FBufferStart = FPosition;
        FBufferFill = os::Read(FHandle, FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
        // Nothing read means the end of the file; the caller gets what was gathered so far.
        if (FBufferFill == 0)
            break;
    }
    return done;
}

void TBufferedFileStream::Write(const void*, int64_t)
{
    throw EWriteError();
}

int64_t TBufferedFileStream::Seek(int64_t offset, SeekOrigin origin)
{
    // The size matters only for a seek from the end, so other seeks do not ask for it.
    FPosition = SeekTarget(offset, origin, FPosition, origin == SeekOrigin::End ? Size() : 0);
    return FPosition;
}

int64_t TBufferedFileStream::Size()
{
    // Asked of the system once and then kept; -1 marks a size not yet known.
    if (FSize < 0)
        FSize = os::FileSize(FHandle);
    return FSize;
}

// --- TMemoryStream --------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // Negative when a seek went past the end, which then reads as 0 bytes.
    const int64_t available = Size() - FPosition;
    const int64_t n = std::min(count, available);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    // Writing may start past the end: 4 bytes at 15 in a stream of 10 grow it to 19, and resize
    // fills bytes 10 to 14 with zeros.
    const int64_t end = FPosition + count;
    try {
        if (end > Size())
            FData.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        // A size beyond what a vector can ever hold is reported like memory running out.
        throw EOutOfMemory();
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin)
{
    FPosition = SeekTarget(offset, origin, FPosition, origin == SeekOrigin::End ? Size() : 0);
    return FPosition;
}

std::vector<uint8_t> TMemoryStream::TakeBytes()
{
    // The bytes are moved out, not copied, and the stream is left empty at position 0, ready for
    // new writing.
    FPosition = 0;
    return std::exchange(FData, {});
}

} // namespace kelvandor
