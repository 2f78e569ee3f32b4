#pragma once
// A small stream family: a file opened for reading, a created file, a
// buffered file reader and a memory stream, all with 64-bit positions.

#include "platform/Files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvandor {

// What a loader reads now, for the place its read errors give: a text
// marked with TrLater (translated when an error is made) holding up to two
// numbers, {} each: "definition {}, image {}".
struct TReadSubject {
    const char* Text = nullptr;
    int64_t First = 0;
    int64_t Second = 0;
};

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes all count bytes or throws EWriteError.
    virtual void Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    [[nodiscard]] virtual int64_t Size();

    [[nodiscard]] int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }

    // Reads exactly count bytes or throws EReadError; bytes read before the
    // failure are consumed.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count) { Write(buffer, count); }

    // Copies count bytes from the current position of source to this
    // stream through a bounded buffer (or inside the kernel between files).
    // Throws EReadError when the source ends first; what was copied stays.
    void CopyFrom(TStream& source, int64_t count);

    // Where the bytes come from, which the details of their errors name: a
    // file, or a member (its name in UTF-8) of the archive file.
    void SetOrigin(std::string File, std::string Member = {});
    // The cause of a failure in these bytes: their origin, and place.
    [[nodiscard]] TErrorCause CauseAt(std::string Place) const;
    // The read error of a read of wanted bytes that got only got: where it
    // started, where the data ends, and what was being read.
    [[nodiscard]] EReadError EndedEarly(int64_t wanted, int64_t got);

protected:
    // Lets two unbuffered file streams copy inside the kernel.
    [[nodiscard]] virtual os::Handle FileHandle() const { return os::InvalidHandle; }
    // A refused read of the file, with the file named.
    [[nodiscard]] EReadFailure WithOrigin(const EReadFailure& failure) const;

private:
    friend class TReading;
    std::string FFile;
    std::string FMember;
    TReadSubject FSubject;
};

// Says what a loader reads while it lasts, for the place of a read error
// in that time; the subject before it comes back afterwards.
class TReading {
public:
    TReading(TStream& stream, TReadSubject subject) : FStream(stream), FOuter(std::exchange(stream.FSubject, subject)) {}
    ~TReading() { FStream.FSubject = FOuter; }
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;

private:
    TStream& FStream;
    TReadSubject FOuter;
};

class TFileStream : public TStream {
public:
    enum class Mode { OpenReadDenyWrite, Create };
    TFileStream(const std::filesystem::path& path, Mode mode);
    // Takes over a handle that is already open.
    explicit TFileStream(os::Handle handle) : FHandle(handle) {}
    ~TFileStream() override;
    // Gives the handle back, open, to whoever owns it now.
    [[nodiscard]] os::Handle Release() noexcept { return std::exchange(FHandle, os::InvalidHandle); }

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    [[nodiscard]] int64_t Size() override;

protected:
    [[nodiscard]] os::Handle FileHandle() const override { return FHandle; }

private:
    os::Handle FHandle = os::InvalidHandle;
};

// A file read through a buffer, for formats that read a few bytes at a time.
class TBufferedFileStream : public TStream {
public:
    static constexpr int64_t DefaultBufferSize = 32768;
    explicit TBufferedFileStream(const std::filesystem::path& path, int64_t bufferSize = DefaultBufferSize);
    ~TBufferedFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    [[nodiscard]] int64_t Size() override;

private:
    int64_t ReadThroughBuffer(void* buffer, int64_t count);

    os::Handle FHandle = os::InvalidHandle;
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0; // file position of FBuffer[0]
    int64_t FBufferFill = 0;  // valid bytes in FBuffer
    int64_t FPosition = 0;
    int64_t FSize = -1;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    [[nodiscard]] int64_t Size() override { return static_cast<int64_t>(FData.size()); }

    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return FData; }
    [[nodiscard]] std::vector<uint8_t> TakeBytes();

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

} // namespace kelvandor
