/*
 * Builds the version text from string literals joined at compile time.
 */
#include "ProgramVersion.h"

#include "Version.h"

namespace kelvandor {

std::string VersionText()
{
    return "Kelvandor\nVer." KELVANDOR_VERSION;
}

} // namespace kelvandor
