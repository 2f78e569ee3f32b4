#pragma once
// Legacy multibyte text: member names are stored in a code page (EUC-KR by
// default) and decoded once, at load, into UTF-16 strings.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

[[nodiscard]] std::string ToUtf8(std::u16string_view text);
// Appends text to out as ToUtf8 converts it, with no string of its own, for
// writers of many names.
void AppendUtf8(std::u16string_view text, std::string& out);
[[nodiscard]] std::u16string FromUtf8(std::string_view text);

// Name comparison that folds the letters A to Z only.
[[nodiscard]] bool SameTextAscii(std::u16string_view a, std::u16string_view b);
// The text with A to Z folded to a to z and nothing else changed: names
// that SameTextAscii finds equal have the same folded text.
[[nodiscard]] std::u16string FoldedAscii(std::u16string_view text);
// The text from the last dot to the end, provided no path delimiter
// (backslash, colon, slash) follows that dot; otherwise empty.
[[nodiscard]] std::u16string_view ExtractFileExt(std::u16string_view path);
// The text after the last path delimiter (backslash, colon, slash).
[[nodiscard]] std::u16string_view ExtractFileName(std::u16string_view path);

} // namespace kelvandor
