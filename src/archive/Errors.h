#pragma once
// The exception family of the core. Every failure carries the message a user
// sees, in UTF-8; nothing in the core catches them.

#include "Translation.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kelvandor {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Data ended early.
class EReadError : public Exception {
public:
    EReadError() : Exception(Tr("ストリームからの読み取りエラー")) {}
};

class EWriteError : public Exception {
public:
    EWriteError() : Exception(Tr("ストリーム書き込みエラー")) {}
    // A write to a file that the system refused, with its reason, so the
    // file's writer can name both.
    explicit EWriteError(std::string reason) : Exception(Tr("ストリーム書き込みエラー")), FReason(std::move(reason)) {}
    [[nodiscard]] const std::string& Reason() const { return FReason; }

private:
    std::string FReason;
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
    EFOpenError(const std::string& path, const std::string& reason)
        : Exception(TrFormat("ファイル {} は開けません。 {} ", path, reason)) {}
};

class EFCreateError : public Exception {
public:
    EFCreateError(const std::string& path, const std::string& reason)
        : Exception(TrFormat("ファイル \"{}\" を作成できません。{}", path, reason)) {}
};

// Writing a file's bytes failed (a full disk, a quota, a size limit): the
// file and the system's reason, as the create error gives them.
class EWriteFailure : public Exception {
public:
    EWriteFailure(const std::string& path, const std::string& reason)
        : Exception(TrFormat("ファイル \"{}\" に書き込めません。{}", path, reason)) {}
};

class EEncodingError : public Exception {
public:
    using Exception::Exception;
};

} // namespace kelvandor
