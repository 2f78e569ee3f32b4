#include "Encodings.h"

#include "Errors.h"

#include <unicode/ucnv.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>

namespace kelvandor {

namespace {

constexpr int32_t StackChars = 256;

// EUC-KR's converter, kept apart from the others: it is the default of
// every archive and is asked for before any menu exists.
std::atomic<TEncoding*> g_EucKr{nullptr};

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

// ICU's plain "cp949" names IBM's table, which lacks the 8,822 Hangul
// syllables Windows added; "windows-949" is the one that has them.
constexpr std::array<TNameEncodingInfo, 5> Infos{{
    {TNameEncoding::EucKr, "euc-kr", "EUC-KR", u"韓国語 (EUC-KR)"},
    {TNameEncoding::Cp949, "cp949", "windows-949", u"韓国語 (CP949)"},
    {TNameEncoding::ShiftJis, "shift-jis", "Shift_JIS", u"日本語 (Shift-JIS)"},
    {TNameEncoding::Gbk, "gbk", "GBK", u"簡体字中国語 (GBK)"},
    {TNameEncoding::Utf8, "utf-8", "UTF-8", u"Unicode (UTF-8)"},
}};

// An encoding's slot is its Id.
constexpr bool IdsInOrder()
{
    for (size_t i = 0; i < Infos.size(); ++i)
        if (Infos[i].Id != static_cast<TNameEncoding>(i))
            return false;
    return true;
}
static_assert(IdsInOrder());

// EUC-KR's slot stays empty: GetEucKrEncoding keeps that converter.
std::array<std::atomic<TEncoding*>, Infos.size()> g_Converters{};

// Frees the shared converters, EUC-KR's too, when the program ends.
struct ConvertersFinalizer {
    ~ConvertersFinalizer()
    {
        for (auto& slot : g_Converters)
            delete slot.exchange(nullptr);
        delete g_EucKr.exchange(nullptr);
    }
} g_Finalizer;

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

size_t SlotOf(TNameEncoding Id)
{
    const auto slot = static_cast<size_t>(Id);
    if (slot >= Infos.size())
        throw EArgumentOutOfRange();
    return slot;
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
        throw EEncodingError(Tr("ソース配列が無効です"));
    if (ByteCount < 0)
        throw EEncodingError(TrFormat("カウントが無効です ({})", ByteCount));
    return Encoding->Decode(Bytes, ByteCount);
}


std::span<const TNameEncodingInfo> NameEncodings()
{
    return Infos;
}

const TNameEncodingInfo& NameEncodingInfo(TNameEncoding Id)
{
    return Infos[SlotOf(Id)];
}

const TNameEncodingInfo* FindNameEncoding(std::string_view Key)
{
    for (const TNameEncodingInfo& info : Infos) {
        const std::string_view key = info.Key;
        bool same = key.size() == Key.size();
        for (size_t i = 0; same && i < key.size(); ++i)
            same = FoldAscii(Key[i]) == key[i];
        if (same)
            return &info;
    }
    return nullptr;
}

const TNameEncodingInfo* FindNameEncoding(const TEncoding* Encoding)
{
    if (Encoding == nullptr)
        return nullptr;
    if (Encoding == GetEucKrEncoding())
        return &Infos[0];
    for (size_t i = 1; i < Infos.size(); ++i)
        if (g_Converters[i].load(std::memory_order_acquire) == Encoding)
            return &Infos[i];
    return nullptr;
}

TEncoding* GetNameEncoding(TNameEncoding Id)
{
    const size_t slot = SlotOf(Id);
    if (Id == TNameEncoding::EucKr)
        return GetEucKrEncoding();
    TEncoding* current = g_Converters[slot].load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    auto fresh = std::make_unique<TEncoding>(Infos[slot].IcuName);
    TEncoding* expected = nullptr;
    if (g_Converters[slot].compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    return expected; // another thread published first; ours is freed
}

bool DecodedCleanly(std::u16string_view Name)
{
    for (const char16_t c : Name)
        if (c == u'\u001A' || c == u'\uFFFD' || (c >= 0x80 && c <= 0x9F))
            return false;
    return true;
}

} // namespace kelvandor
