#include "Translation.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <libintl.h>

namespace kelvandor {

namespace {

constexpr const char* Domain = "kelvandor";

// Until a run chooses its language no text goes near gettext, so the
// windows cannot be translated by a catalogue installed on the system.
std::atomic<bool> Chosen = false;

} // namespace

const char* Tr(const char* text)
{
    if (!Chosen.load(std::memory_order_acquire) || *text == '\0')
        return text;
    return ::dgettext(Domain, text);
}

const char* TrPlural(const char* one, const char* many, unsigned long n)
{
    if (!Chosen.load(std::memory_order_acquire))
        return n == 1 ? one : many;
    return ::dngettext(Domain, one, many, n);
}

MessageLanguage MessageLanguageOf(const char* lcAll, const char* lcMessages, const char* lang)
{
    for (const char* value : {lcAll, lcMessages, lang})
        if (value != nullptr && *value != '\0')
            return std::strncmp(value, "ja", 2) == 0 ? MessageLanguage::Japanese : MessageLanguage::English;
    return MessageLanguage::English;
}

std::string LocaleCharset(const char* lcAll, const char* lcCtype, const char* lang)
{
    for (const char* value : {lcAll, lcCtype, lang}) {
        if (value == nullptr || *value == '\0')
            continue;
        const std::string_view name(value);
        const size_t dot = name.find('.');
        if (dot == std::string_view::npos)
            return {};
        const std::string_view charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
        std::string folded;
        for (const char c : charset)
            if (c != '-' && c != '_')
                folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return folded == "UTF8" ? std::string() : std::string(charset);
    }
    return {};
}

const char* CatalogueName(MessageLanguage language)
{
    return language == MessageLanguage::Japanese ? "ja" : "en";
}

bool UseMessageLanguage(MessageLanguage language, const std::filesystem::path& folder)
{
    // gettext reads LANGUAGE only when the messages' locale is not "C", and
    // the user's own locale (ja_JP.UTF-8, say) need not be installed: the
    // always-present UTF-8 locale stands in, and LANGUAGE names the
    // catalogue. Only the messages' category changes; character handling
    // stays as the program started.
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr && std::setlocale(LC_MESSAGES, "C.utf8") == nullptr)
        return false;
    ::setenv("LANGUAGE", CatalogueName(language), 1);
    ::bindtextdomain(Domain, folder.c_str());
    ::bind_textdomain_codeset(Domain, "UTF-8");
    // The system's texts (strerror) from its own catalogue, in UTF-8 too:
    // under the "C" character locale they would come out as question marks.
    ::bind_textdomain_codeset("libc", "UTF-8");
    Chosen.store(true, std::memory_order_release);
    return true;
}

} // namespace kelvandor
