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

} // namespace kelvandor
