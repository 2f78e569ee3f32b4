/*
 * Keeps an errno value as an object, so its text can be asked for later.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace kelvandor::os {

bool SystemError::NameTaken() const
{
    return Code == EEXIST;
}

std::string SystemError::Text() const
{
    return std::strerror(Code);
}

SystemError SystemError::Last()
{
    return {errno};
}

} // namespace kelvandor::os
