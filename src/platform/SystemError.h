#pragma once
// Why a call of the system failed, as the platform's calls hand it back:
// the system's error number and its words for it. A call that may fail
// returns or throws its own reason, so no caller reads a global error
// number that a later call could have changed.

#include "archive/Errors.h"

#include <string>

namespace kelvandor::os {

struct SystemError {
    int Code = 0; // errno; 0 when nothing failed

    [[nodiscard]] bool Failed() const { return Code != 0; }
    // Something already has the name a call was to give.
    [[nodiscard]] bool NameTaken() const;
    // The system's words for it, in the run's language where the system
    // has them.
    [[nodiscard]] std::string Text() const;
    [[nodiscard]] TErrorCause Cause() const { return SystemCause(Code, Text()); }

    // The reason the system gave for the call that has just failed. For the
    // platform's own files, right after that call.
    [[nodiscard]] static SystemError Last();
};

} // namespace kelvandor::os
