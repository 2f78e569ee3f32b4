// UTF-8 at the text's edges without ICU, for the browser's build; the
// conversion replaces ill-formed text as ICU does on the desktop.

#include "Strings.h"
#include "Utf8.h"

namespace kelvandor {

void AppendUtf8(std::u16string_view text, std::string& out)
{
    AppendUtf8FromUtf16(text, out);
}

std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    AppendUtf16FromUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
    return out;
}

} // namespace kelvandor
