// The code pages without ICU, for the browser's build: tables written from
// ICU's converters when the build ran decode exactly as the desktop does.

#include "Encodings.h"

#include "CodePageTable.h"
#include "Errors.h"
#include "Utf8.h"

#include <cstring>

namespace kelvandor {

namespace {

// The table behind a converter's name; none for UTF-8, which needs none.
// A handful of names to compare, so it is looked up rather than kept.
const CodePageTable* TableOf(const std::string& icuName)
{
    return icuName == "UTF-8" ? nullptr : FindCodePageTable(icuName);
}

} // namespace

TEncoding::TEncoding(const char* icuName) : FName(icuName)
{
    FAsciiIdentity = true;
    if (FName != "UTF-8" && FindCodePageTable(FName) == nullptr)
        throw EEncodingError(Tr("コード ページが無効です"));
}

TEncoding::~TEncoding() = default;

int32_t TEncoding::DecodeInto(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity) const
{
    if (count <= 0)
        return 0;
    // No unit takes less than a byte, so count units are room enough;
    // with less room, the caller learns how much it needs.
    std::u16string spare;
    char16_t* target = out;
    if (capacity < count) {
        spare.resize(static_cast<size_t>(count));
        target = spare.data();
    }
    const CodePageTable* table = TableOf(FName);
    const size_t n = table != nullptr ? DecodeWithTable(*table, bytes, static_cast<size_t>(count), target)
                                      : DecodeUtf8(bytes, static_cast<size_t>(count), target);
    if (target != out && n <= static_cast<size_t>(capacity))
        std::memcpy(out, target, n * sizeof(char16_t));
    return static_cast<int32_t>(n);
}

std::optional<std::vector<uint8_t>> TEncoding::Encode(std::u16string_view text) const
{
    if (text.empty())
        return std::vector<uint8_t>{};
    std::optional<std::vector<uint8_t>> bytes;
    if (const CodePageTable* table = TableOf(FName)) {
        bytes = EncodeWithTable(*table, text);
    } else {
        std::string utf8;
        if (AppendUtf8FromUtf16(text, utf8, true))
            bytes.emplace(utf8.begin(), utf8.end());
    }
    // A one-way mapping reads back as another character: only an exact
    // round trip counts, as on the desktop.
    if (!bytes || Decode(bytes->data(), static_cast<int32_t>(bytes->size())) != text)
        return std::nullopt;
    return bytes;
}

} // namespace kelvandor
