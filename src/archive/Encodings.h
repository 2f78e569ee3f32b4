#pragma once
// The code pages offered for member names. Archives made for Korean systems
// store EUC-KR, so it stays the default; the others serve archives that were
// repacked elsewhere.

#include "Strings.h"

#include <span>
#include <string_view>

namespace kelvandor {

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

// False when a decoded name shows bytes the code page has no character for:
// it holds U+001A, which the IBM-derived tables (EUC-KR, Shift-JIS) put for
// bytes they cannot decode; U+FFFD, which the Windows tables (CP949, GBK)
// and UTF-8 put; or a C1 control, U+0080 to U+009F, which EUC-KR gives the
// bytes 0x80 to 0x9F and CP949 the byte 0x80 (so CP949's extra Hangul with
// lead bytes 0x81 to 0x9F, read as EUC-KR, come out as a control and an
// ASCII character, with no U+001A at all). All count
// under every encoding: none is a character a member's name means to hold.
// Private-use characters count as clean: they are the code pages' own
// user-defined areas.
[[nodiscard]] bool DecodedCleanly(std::u16string_view Name);

} // namespace kelvandor
