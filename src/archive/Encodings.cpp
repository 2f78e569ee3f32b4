#include "Encodings.h"

#include "Errors.h"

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
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\uFFFD' || (c >= 0xE000 && c <= 0xF8FF))
            return false;
    return true;
}

} // namespace kelvandor
