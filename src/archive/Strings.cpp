#include "Strings.h"

#include <unicode/ustring.h>

namespace kelvandor {

namespace {

bool IsDelimiter(char16_t c)
{
    return c == u'\\' || c == u':' || c == u'/';
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

} // namespace

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(text, out);
    return out;
}

void AppendUtf8(std::u16string_view text, std::string& out)
{
    if (text.empty())
        return;
    const size_t at = out.size();
    out.resize(at + text.size() * 3);
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(out.size() - at), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &err);
    out.resize(U_SUCCESS(err) ? at + static_cast<size_t>(length) : at);
}

std::u16string FromUtf8(std::string_view text)
{
    if (text.empty())
        return {};
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(length) : 0);
    return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

std::u16string FoldedAscii(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded)
        c = FoldAscii(c);
    return folded;
}

std::u16string_view ExtractFileExt(std::u16string_view path)
{
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == u'.')
            return path.substr(i);
        if (IsDelimiter(path[i]))
            break;
    }
    return {};
}

std::u16string_view ExtractFileName(std::u16string_view path)
{
    for (size_t i = path.size(); i-- > 0;)
        if (IsDelimiter(path[i]))
            return path.substr(i + 1);
    return path;
}

} // namespace kelvandor
