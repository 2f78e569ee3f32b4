// UTF-8 at the text's edges through ICU, as the desktop builds convert it.

#include "Strings.h"

#include <unicode/ustring.h>

namespace kelvandor {

void AppendUtf8(std::u16string_view text, std::string& out)
{
    if (text.empty())
        return;
    const size_t at = out.size();
    // Three bytes per UTF-16 unit is always enough: a single unit takes at most three, a surrogate
    // pair four for its two. The surplus is cut off below.
    out.resize(at + text.size() * 3);
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(out.size() - at), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &err);
    // If the conversion fails, out is left with just the text it had before.
    out.resize(U_SUCCESS(err) ? at + static_cast<size_t>(length) : at);
}

std::u16string FromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    // UTF-8 never yields more UTF-16 units than it has bytes.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    // Invalid bytes become U+FFFD instead of failing, so converting back and comparing, as
    // MemberNameOfPath does, reveals them.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(length) : 0);
    return out;
}

} // namespace kelvandor
