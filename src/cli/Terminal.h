#pragma once
// Messages in the terminal's character set. The program composes every
// text in UTF-8; a terminal of a locale such as ja_JP.EUC-JP or ja_JP.SJIS
// shows other bytes, so what reaches stderr (and the help) is converted on
// its way out: everything written to std::cerr and std::cout, the
// messages. The data commands write to stdout directly (list's lines, JSON,
// reports) stay UTF-8, as JSON and the commands that read them back
// (pack --order reads list's lines) want.

#include <memory>
#include <streambuf>
#include <string>

namespace kelvandor::cli {

class TerminalCharset {
public:
    // From now until destroyed, std::cerr and std::cout are converted to
    // charset; nothing
    // changes when charset is empty (UTF-8) or the system has no converter
    // for it. A character the charset lacks is shown as "?".
    explicit TerminalCharset(const std::string& charset);
    ~TerminalCharset();
    TerminalCharset(const TerminalCharset&) = delete;
    TerminalCharset& operator=(const TerminalCharset&) = delete;

private:
    std::unique_ptr<std::streambuf> FErr, FOut;
    std::streambuf* FOriginalErr = nullptr;
    std::streambuf* FOriginalOut = nullptr;
};

} // namespace kelvandor::cli
