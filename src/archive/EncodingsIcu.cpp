// The code pages through ICU's converters, as the desktop builds decode them.

#include "Encodings.h"

#include "Errors.h"

#include <unicode/ucnv.h>

namespace kelvandor {

namespace {

// Asks the converter once for every two-byte sequence, so that names made of
// ASCII and such pairs need no converter call. A pair is kept only when it
// alone decodes cleanly to one UTF-16 unit; in a code page without shift
// states it then decodes the same way inside any name.
std::unique_ptr<char16_t[]> DecodePairs(const char* icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* strict = ucnv_open(icuName, &err);
    ucnv_setToUCallBack(strict, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
        ucnv_close(strict);
        return nullptr;
    }
    auto pairs = std::make_unique<char16_t[]>(128 * 256);
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar out[4];
            err = U_ZERO_ERROR;
            if (ucnv_toUChars(strict, out, 4, bytes, 2, &err) == 1 && U_SUCCESS(err))
                pairs[(lead - 0x80) * 256 + trail] = out[0];
        }
    ucnv_close(strict);
    return pairs;
}

// Decodes ASCII bytes and the table's pairs into out, which holds count
// units; false at the first byte that needs the converter.
bool DecodeWithPairs(const char16_t* pairs, const uint8_t* bytes, int32_t count, char16_t* out, int32_t& written)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count;) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out[n++] = b;
            ++i;
            continue;
        }
        const char16_t c = i + 1 < count ? pairs[(b - 0x80) * 256 + bytes[i + 1]] : u'\0';
        if (c == u'\0')
            return false;
        out[n++] = c;
        i += 2;
    }
    written = n;
    return true;
}

} // namespace

TEncoding::TEncoding(const char* icuName) : FName(icuName)
{
    UErrorCode err = U_ZERO_ERROR;
    FConverter = ucnv_open(icuName, &err);
    if (U_FAILURE(err) || FConverter == nullptr)
        throw EEncodingError(Tr("コード ページが無効です"));
    // Member names are mostly ASCII; when the code page leaves those bytes
    // as they are, they need no trip through the converter.
    uint8_t ascii[128];
    for (int i = 0; i < 128; ++i)
        ascii[i] = static_cast<uint8_t>(i);
    UChar out[256];
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(FConverter, out, 256, reinterpret_cast<const char*>(ascii), 128, &err);
    FAsciiIdentity = U_SUCCESS(err) && n == 128;
    for (int i = 0; FAsciiIdentity && i < 128; ++i)
        FAsciiIdentity = out[i] == i;
    // EUC-KR and its kin: at most two bytes a character and no shift states.
    if (FAsciiIdentity && ucnv_getType(FConverter) == UCNV_MBCS && ucnv_getMaxCharSize(FConverter) == 2)
        FPairs = DecodePairs(icuName);
}

TEncoding::~TEncoding()
{
    if (FConverter != nullptr)
        ucnv_close(FConverter);
}

int32_t TEncoding::DecodeInto(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity) const
{
    if (count <= 0)
        return 0;
    if (FAsciiIdentity && count <= capacity) {
        int32_t i = 0;
        while (i < count && bytes[i] < 0x80) {
            out[i] = bytes[i];
            ++i;
        }
        if (i == count)
            return count;
        // Every unit decoded from a pair or an ASCII byte takes at least one
        // byte, so count units are room enough.
        int32_t written = 0;
        if (FPairs != nullptr && DecodeWithPairs(FPairs.get(), bytes, count, out, written))
            return written;
    }
    std::lock_guard lock(FLock);
    UErrorCode err = U_ZERO_ERROR;
    const auto* src = reinterpret_cast<const char*>(bytes);
    const int32_t n = ucnv_toUChars(FConverter, reinterpret_cast<UChar*>(out), capacity, src, count, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR)
        return n; // the caller asks again with room for n
    if (U_FAILURE(err))
        throw EEncodingError(Tr("コード ページが無効です"));
    return n;
}

std::optional<std::vector<uint8_t>> TEncoding::Encode(std::u16string_view text) const
{
    if (text.empty())
        return std::vector<uint8_t>{};
    // At most four bytes a UTF-16 unit in any of the code pages offered.
    std::vector<uint8_t> bytes(text.size() * 4);
    int32_t n = 0;
    {
        std::lock_guard lock(FLock);
        UErrorCode err = U_ZERO_ERROR;
        // A character the code page lacks stops the conversion instead of
        // becoming its substitution byte.
        ucnv_setFromUCallBack(FConverter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_resetFromUnicode(FConverter);
        n = ucnv_fromUChars(FConverter, reinterpret_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                            reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &err);
        if (U_FAILURE(err))
            return std::nullopt;
    }
    bytes.resize(static_cast<size_t>(n));
    // A one-way mapping (a fallback) encodes a character as bytes that read
    // back as another: only an exact round trip counts.
    if (Decode(bytes.data(), n) != text)
        return std::nullopt;
    return bytes;
}

} // namespace kelvandor
