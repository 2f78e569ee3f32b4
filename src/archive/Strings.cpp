/*
 * Compares, folds and splits names without regard to locale. Comparison and folding share
 * FoldAscii, so they agree on which names are equal. The two Extract functions return views into
 * the caller's text, which must outlive them.
 */
#include "Strings.h"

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

// Both builds' AppendUtf8 does the converting.
std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(text, out);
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
    // Scanning backwards, the first dot or delimiter met decides: "x.tar.gz" gives ".gz", while
    // "a.b/c" stops at the slash and gives nothing.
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
    // A path ending in a delimiter gives an empty name.
    for (size_t i = path.size(); i-- > 0;)
        if (IsDelimiter(path[i]))
            return path.substr(i + 1);
    return path;
}

} // namespace kelvandor
