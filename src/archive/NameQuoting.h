#pragma once
// Member names written as lines of text. A name may hold any character its
// code page decodes to, terminal controls and line breaks among them; a line
// that shows one raw could clear the screen or fake a row. Such a name is
// written in the shell's $'…' quoting, as ls writes such file names, and
// read back from it, so the text round-trips for every name.

#include <optional>
#include <string>
#include <string_view>

namespace kelvandor {

// True for a name shown quoted: it holds a control character (U+0000 to
// U+001F, U+007F, U+0080 to U+009F) or begins like the quoted form ("$'").
[[nodiscard]] bool NameNeedsQuoting(std::u16string_view name);

// The name as a line shows it, in UTF-8: every name that needs no quoting
// exactly as it is (a backslash between folders stays one backslash);
// any other as $'…', with \\ and \' for backslash and quote, \a \b \t \n
// \v \f \r for those controls, and \ooo for each UTF-8 byte of any other
// control.
[[nodiscard]] std::string QuotedName(std::u16string_view name);

// The name as a message shows it: in double quotes, or in the quoted form
// when it needs quoting.
[[nodiscard]] std::string NameInMessage(std::u16string_view name);

// Any other text a user gave (a path, an option's value, a word in a file),
// given as UTF-8, as a message shows it: as NameInMessage shows a name.
[[nodiscard]] std::string TextInMessage(std::string_view text);
// The same text as QuotedName gives a name: bare unless it needs quoting.
[[nodiscard]] std::string QuotedText(std::string_view text);
// The name as a window shows it, in UTF-8, for reading rather than for
// reading back: each control U+0000 to U+001F as its picture U+2400 to
// U+241F, U+007F as U+2421, a C1 control (U+0080 to U+009F, which has no
// picture) as U+FFFD, and every other character as it is. A name with any
// of them is not cleanly decoded (DecodedCleanly), so a window marks it and
// gives its stored bytes in its tip.
[[nodiscard]] std::string VisibleName(std::u16string_view name);

// The other way: the name a line of UTF-8 text shows. Text that does not
// begin with $' is the name as it is; text that does must be one quoted
// form and nothing after it, its escapes as bash reads them (\e, \xHH,
// \uHHHH and \ooo among them) giving well-formed UTF-8. Nothing when it is
// not.
[[nodiscard]] std::optional<std::u16string> UnquotedName(std::string_view text);

} // namespace kelvandor
