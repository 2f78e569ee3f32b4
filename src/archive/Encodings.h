#pragma once
// The code pages member names are stored in, and the converter that reads
// and writes them. Archives made for Korean systems store EUC-KR, so it
// stays the default; the others serve archives that were repacked elsewhere.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct UConverter;

namespace kelvandor {

// A code-page converter. Malformed byte sequences decode to ICU's
// substitution character for the code page (U+001A for EUC-KR) instead of
// failing.
class TEncoding {
public:
    // icuName is an ICU converter name such as "EUC-KR". Throws
    // EEncodingError("コード ページが無効です") when ICU has none.
    explicit TEncoding(const char* icuName);
    ~TEncoding();
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    [[nodiscard]] std::u16string Decode(const uint8_t* bytes, int32_t count) const;
    // Decodes into out, which holds capacity units, and returns the units
    // the text needs: when that is more than capacity, out holds nothing
    // usable and the caller decodes again with room enough.
    [[nodiscard]] int32_t DecodeInto(const uint8_t* bytes, int32_t count, char16_t* out, int32_t capacity) const;
    // The code-page bytes of text, or nothing when the code page cannot
    // hold it exactly: a character it lacks, or one whose bytes decode to
    // something else. Nothing is substituted or approximated.
    [[nodiscard]] std::optional<std::vector<uint8_t>> Encode(std::u16string_view text) const;
    [[nodiscard]] const std::string& Name() const { return FName; }

private:
    std::string FName;
    UConverter* FConverter = nullptr;
    bool FAsciiIdentity = false; // bytes 0x00-0x7F decode to themselves
    // Two-byte characters as the converter decodes them, by lead byte
    // 0x80-0xFF and trail byte; 0 where a pair needs the converter itself.
    std::unique_ptr<char16_t[]> FPairs;
    mutable std::mutex FLock;    // an ICU converter is used by one thread at a time
};

// The shared EUC-KR converter, created on first use and kept for the rest of
// the run. Every call returns the same object; the caller must not free it.
[[nodiscard]] TEncoding* GetEucKrEncoding();

// Decodes ByteCount bytes at Bytes. Throws EEncodingError for a null address
// with a non-zero count and for a negative count.
[[nodiscard]] std::u16string DecodeBytes(const TEncoding* Encoding, const uint8_t* Bytes, int32_t ByteCount);

// The code pages offered for member names, in every front end.
enum class TNameEncoding { EucKr, Cp949, ShiftJis, Gbk, Utf8 };

struct TNameEncodingInfo {
    TNameEncoding Id;
    const char* Key;         // stable, for the command line: "euc-kr", "cp949", ...
    const char* IcuName;     // the ICU converter behind it
    const char16_t* Caption; // for menus: "韓国語 (EUC-KR)"
};

// Every supported encoding, EUC-KR first, in the order menus show them.
[[nodiscard]] std::span<const TNameEncodingInfo> NameEncodings();
[[nodiscard]] const TNameEncodingInfo& NameEncodingInfo(TNameEncoding Id);
// The encoding whose key is Key (letters A to Z folded); nullptr when none is.
[[nodiscard]] const TNameEncodingInfo* FindNameEncoding(std::string_view Key);
// The entry for a converter GetNameEncoding returned; nullptr for any other.
[[nodiscard]] const TNameEncodingInfo* FindNameEncoding(const TEncoding* Encoding);

// The shared converter for Id, created on first use and kept for the rest of
// the run; every call returns the same object, and EUC-KR's is the one
// GetEucKrEncoding returns. The caller must not free it.
[[nodiscard]] TEncoding* GetNameEncoding(TNameEncoding Id);

// False when a decoded name shows bytes the code page has no character for,
// or characters no name means to hold: U+001A, which the IBM-derived tables
// (EUC-KR, Shift-JIS) put for bytes they cannot decode, and every other
// control (U+0000 to U+001F, U+007F), which no window can show; U+FFFD,
// which the Windows tables (CP949, GBK) and UTF-8 put; a C1 control, U+0080
// to U+009F, which EUC-KR gives the bytes 0x80 to 0x9F and CP949 the byte
// 0x80 (so CP949's extra Hangul with lead bytes 0x81 to 0x9F, read as
// EUC-KR, come out as a control and an ASCII character, with no U+001A at
// all); or a private-use character, U+E000 to U+F8FF, which a code page's
// user-defined bytes give and no font draws as the game meant. All count
// under every encoding.
[[nodiscard]] bool DecodedCleanly(std::u16string_view Name);

} // namespace kelvandor
