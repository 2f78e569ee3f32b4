#pragma once
// The exception family of the core. Every failure carries the message a user
// sees, in UTF-8, and what is known of its cause; nothing in the core
// catches them.

#include "Translation.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kelvandor {

// What lies behind a failure besides its message, as far as the place that
// throws knows it: the system's reason when the system refused (its error
// number, errno, and its words for it), and the file concerned. Reading
// errors are to say where they happened as well; the place goes here.
struct TErrorCause {
    int SystemCode = 0; // 0: the system did not refuse
    std::string SystemReason;
    std::string File;
};

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    Exception(const std::string& Message, TErrorCause Cause) : std::runtime_error(Message), FCause(std::move(Cause)) {}

    [[nodiscard]] const TErrorCause& Cause() const { return FCause; }

private:
    TErrorCause FCause;
};

// Data ended early: fewer bytes were there than were to be read (or a
// position was asked for before the data's start).
class EReadError : public Exception {
public:
    EReadError() : Exception(Tr("ストリームからの読み取りエラー")) {}
};

// A read the system refused (a failing disk, a handle that cannot be read),
// with the system's reason.
class EReadFailure : public Exception {
public:
    explicit EReadFailure(const TErrorCause& Cause)
        : Exception(TrFormat("ファイルを読み取れません。{}", Cause.SystemReason), Cause)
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
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception(Tr("メモリが足りません")) {}
};

class EArgumentOutOfRange : public Exception {
public:
    EArgumentOutOfRange() : Exception(Tr("引数が範囲外です")) {}
};

// A member format whose version this program does not read.
class EUnsupportedFile : public Exception {
public:
    EUnsupportedFile() : Exception(Tr("未対応のファイルです")) {}
};

// The archive behind a member has gone.
class EDatNotFound : public Exception {
public:
    EDatNotFound() : Exception(Tr("DATファイルが開けません")) {}
};

class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& path, const std::string& reason, int code = 0)
        : Exception(TrFormat("ファイル {} は開けません。 {} ", path, reason), {code, reason, path}) {}
};

class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, const std::string& reason, int code = 0)
        : Exception(TrFormat("ファイル \"{}\" を作成できません。{}", path, reason), {code, reason, path}) {}
};

// Writing a file's bytes failed (a full disk, a quota, a size limit): the
// file and the system's reason, as the create error gives them.
class EWriteFailure : public Exception {
public:
    EWriteFailure(const std::string& path, const TErrorCause& cause)
        : Exception(TrFormat("ファイル \"{}\" に書き込めません。{}", path, cause.SystemReason),
                    {cause.SystemCode, cause.SystemReason, path}) {}
};

class EEncodingError : public Exception {
public:
    using Exception::Exception;
};

} // namespace kelvandor
