#pragma once
// The exception family of the core. Every failure carries the message a user
// sees, in UTF-8, and what is known of its cause; nothing in the core
// catches them.

#include "NameQuoting.h"
#include "Translation.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvandor {

// What lies behind a failure besides its message, as far as the place that
// throws knows it, as archive_set_error gives an error its errno and its
// words: the system's reason when the system refused (its error number,
// errno, and its words for it), the file concerned (and the archive member
// within it), and what was being read there and where.
struct TErrorCause {
    int SystemCode = 0; // 0: the system did not refuse
    std::string SystemReason;
    std::string File;   // a path, as given
    std::string Member; // the member of the archive File, in UTF-8; empty for a file of its own
    std::string Place;  // in the run's language: "the index ends at byte 40; ..."
};

// A cause in a file (empty: no file of its own), at a place.
[[nodiscard]] inline TErrorCause FileCause(std::string File, std::string Place = {})
{
    TErrorCause cause;
    cause.File = std::move(File);
    cause.Place = std::move(Place);
    return cause;
}

// The system's refusal, of a call on File.
[[nodiscard]] inline TErrorCause SystemCause(int Code, std::string Reason, std::string File = {})
{
    TErrorCause cause;
    cause.SystemCode = Code;
    cause.SystemReason = std::move(Reason);
    cause.File = std::move(File);
    return cause;
}

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    Exception(const std::string& Message, TErrorCause Cause) : std::runtime_error(Message), FCause(std::move(Cause)) {}

    [[nodiscard]] const TErrorCause& Cause() const { return FCause; }
    // What a user needs besides the message to act on it, a line each in
    // the run's language: the file (and member), what was being read and
    // where, the system's reason; none that the message already says.
    [[nodiscard]] std::vector<std::string> Details() const;

protected:
    // What of its cause the message says itself, which the details leave out.
    enum TSaid : uint8_t { SaysNothing = 0, SaysFile = 1, SaysReason = 2 };
    Exception(const std::string& Message, TErrorCause Cause, uint8_t Said)
        : std::runtime_error(Message), FCause(std::move(Cause)), FSaid(Said)
    {
    }

private:
    TErrorCause FCause;
    uint8_t FSaid = SaysNothing;
};

// The details of any failure: an Exception's, none for anything else.
[[nodiscard]] std::vector<std::string> ErrorDetails(const std::exception& Error);
// The message, then each detail on a line of its own, indented: what the
// command line prints and the page shows.
[[nodiscard]] std::string MessageWithDetails(const std::exception& Error);
// A number as details give it, its digits grouped by threes: "1,000,000".
[[nodiscard]] std::string GroupedNumber(uint64_t Value);

// Data ended early: fewer bytes were there than were to be read (or a
// position was asked for before the data's start).
class EReadError : public Exception {
public:
    EReadError() : Exception(Tr("ストリームからの読み取りエラー")) {}
    explicit EReadError(TErrorCause Cause) : Exception(Tr("ストリームからの読み取りエラー"), std::move(Cause)) {}
};

// A read the system refused (a failing disk, a handle that cannot be read),
// with the system's reason.
class EReadFailure : public Exception {
public:
    explicit EReadFailure(const TErrorCause& Cause)
        : Exception(TrFormat("ファイルを読み取れません。{}", Cause.SystemReason), Cause, SaysReason)
    {
    }
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception(Tr("ストリーム書き込みエラー")) {}
    // A write to a file that the system refused, with its reason, so the
    // file's writer can name both (EWriteFailure).
    explicit EWriteError(const TErrorCause& Cause) : Exception(Tr("ストリーム書き込みエラー"), Cause) {}
};

// A length that comes out negative, or beyond what an array can hold.
class ERangeError : public Exception {
public:
    ERangeError() : Exception(Tr("範囲チェックエラー")) {}
    explicit ERangeError(TErrorCause Cause) : Exception(Tr("範囲チェックエラー"), std::move(Cause)) {}
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception(Tr("メモリが足りません")) {}
    explicit EOutOfMemory(TErrorCause Cause) : Exception(Tr("メモリが足りません"), std::move(Cause)) {}
};

class EArgumentOutOfRange : public Exception {
public:
    EArgumentOutOfRange() : Exception(Tr("引数が範囲外です")) {}
    explicit EArgumentOutOfRange(TErrorCause Cause) : Exception(Tr("引数が範囲外です"), std::move(Cause)) {}
};

// A member format whose version this program does not read.
class EUnsupportedFile : public Exception {
public:
    EUnsupportedFile() : Exception(Tr("未対応のファイルです")) {}
    explicit EUnsupportedFile(TErrorCause Cause) : Exception(Tr("未対応のファイルです"), std::move(Cause)) {}
};

// The archive behind a member has gone.
class EDatNotFound : public Exception {
public:
    EDatNotFound() : Exception(Tr("DATファイルが開けません")) {}
};

class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& path, const std::string& reason, int code = 0)
        // The windows' text names the file bare, so it is given as a line
        // of a listing gives a name: as it is, or in $'...' quoting when it
        // holds a control character.
        : Exception(TrFormat("ファイル {} は開けません。 {} ", QuotedText(path), reason),
                    SystemCause(code, reason, path), SaysFile | SaysReason) {}
};

class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, const std::string& reason, int code = 0)
        : Exception(TrFormat("ファイル {} を作成できません。{}", TextInMessage(path), reason), SystemCause(code, reason, path),
                    SaysFile | SaysReason) {}
};

// Writing a file's bytes failed (a full disk, a quota, a size limit): the
// file and the system's reason, as the create error gives them.
class EWriteFailure : public Exception {
public:
    EWriteFailure(const std::string& path, const TErrorCause& cause)
        : Exception(TrFormat("ファイル {} に書き込めません。{}", TextInMessage(path), cause.SystemReason),
                    SystemCause(cause.SystemCode, cause.SystemReason, path), SaysFile | SaysReason) {}
};

class EEncodingError : public Exception {
public:
    using Exception::Exception;
};

} // namespace kelvandor
