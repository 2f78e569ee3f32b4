#include "Strings.h"

#include "Errors.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace kelvandor {

namespace {

constexpr int32_t StackChars = 256;

std::atomic<TEncoding*> g_EucKr{nullptr};

// Frees the shared converter when the program ends.
struct EncodingFinalizer {
    ~EncodingFinalizer() { delete g_EucKr.exchange(nullptr); }
} g_Finalizer;

bool IsDelimiter(char16_t c)
{
    return c == u'\\' || c == u':' || c == u'/';
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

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
        throw EEncodingError("コード ページが無効です");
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

std::u16string TEncoding::Decode(const uint8_t* bytes, int32_t count) const
{
    char16_t stackBuffer[StackChars];
    const int32_t n = DecodeInto(bytes, count, stackBuffer, StackChars);
    if (n <= StackChars)
        return std::u16string(stackBuffer, static_cast<size_t>(n));
    std::u16string result(static_cast<size_t>(n), u'\0');
    result.resize(static_cast<size_t>(DecodeInto(bytes, count, result.data(), n)));
    return result;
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
        throw EEncodingError("コード ページが無効です");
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

TEncoding* GetEucKrEncoding()
{
    TEncoding* current = g_EucKr.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    auto fresh = std::make_unique<TEncoding>("EUC-KR");
    TEncoding* expected = nullptr;
    if (g_EucKr.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return expected; // another thread published first; ours is freed
}

std::u16string DecodeBytes(const TEncoding* Encoding, const uint8_t* Bytes, int32_t ByteCount)
{
    if (Bytes == nullptr && ByteCount != 0)
        throw EEncodingError("ソース配列が無効です");
    if (ByteCount < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "カウントが無効です (%d)", ByteCount);
        throw EEncodingError(text);
    }
    return Encoding->Decode(Bytes, ByteCount);
}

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
