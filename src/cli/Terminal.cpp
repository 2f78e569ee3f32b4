#include "Terminal.h"

#include <cerrno>
#include <iconv.h>
#include <iostream>
#include <algorithm>

namespace kelvandor::cli {

namespace {

// The bytes of the UTF-8 sequence that starts with lead (1 for a byte no
// sequence starts with, which is skipped alone).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// Passes UTF-8 on to another buffer in another charset. A sequence cut at
// the end of one write waits for the rest.
class ConvertingBuffer : public std::streambuf {
public:
    ConvertingBuffer(std::streambuf* out, iconv_t converter) : FOut(out), FConverter(converter) {}
    ~ConvertingBuffer() override
    {
        Convert(true);
        iconv_close(FConverter);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        FPending += traits_type::to_char_type(c);
        Convert(false);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        FPending.append(s, static_cast<size_t>(n));
        Convert(false);
        return n;
    }
    int sync() override { return FOut->pubsync(); }

private:
    void Convert(bool all)
    {
        char* in = FPending.data();
        size_t left = FPending.size();
        char buffer[1024];
        while (left > 0) {
            char* out = buffer;
            size_t room = sizeof buffer;
            const size_t done = iconv(FConverter, &in, &left, &out, &room);
            FOut->sputn(buffer, out - buffer);
            if (done != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            if (errno == EINVAL && !all)
                break; // the rest of the sequence is still to come
            // A character the charset lacks, or bytes that are no UTF-8.
            FOut->sputc('?');
            const size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), left);
            in += skip;
            left -= skip;
        }
        FPending.erase(0, FPending.size() - left);
    }

    std::streambuf* FOut;
    iconv_t FConverter;
    std::string FPending;
};

std::unique_ptr<std::streambuf> Converting(std::streambuf* out, const std::string& charset)
{
    if (charset.empty())
        return nullptr;
    const iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return std::make_unique<ConvertingBuffer>(out, converter);
}

} // namespace

TerminalCharset::TerminalCharset(const std::string& charset)
    : FErr(Converting(std::cerr.rdbuf(), charset)), FOut(Converting(std::cout.rdbuf(), charset))
{
    if (FErr)
        FOriginalErr = std::cerr.rdbuf(FErr.get());
    if (FOut)
        FOriginalOut = std::cout.rdbuf(FOut.get());
}

TerminalCharset::~TerminalCharset()
{
    if (FOriginalErr != nullptr)
        std::cerr.rdbuf(FOriginalErr);
    if (FOriginalOut != nullptr)
        std::cout.rdbuf(FOriginalOut);
}

} // namespace kelvandor::cli
