// Texts in the browser: the page shows the core's texts as they are written
// (the windows' Japanese), as the desktop windows do; there is no catalogue.

#include "Translation.h"

namespace kelvandor {

const char* Tr(const char* text)
{
    return text;
}

const char* TrPlural(const char* one, const char* many, unsigned long n)
{
    return n == 1 ? one : many;
}

bool UseMessageLanguage(MessageLanguage, const std::filesystem::path&)
{
    return false;
}

} // namespace kelvandor
