#include "run/CharsetNote.h"

#include "conversion/LineBreaks.h"
#include "platform/LocaleCodePage.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::size_t FindFolded(std::string_view text, std::string_view what, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (StartsWithFolded(text.substr(i), what))
            return i;
    return std::string_view::npos;
}

} // namespace

std::string DeclaredCharset(std::string_view page)
{
    page = page.substr(0, std::min(page.size(), CharsetWindow));
    for (std::size_t tag = FindFolded(page, "<meta"); tag != std::string_view::npos;
         tag = FindFolded(page, "<meta", tag + 5)) {
        const std::size_t end = page.find('>', tag);
        const std::string_view meta =
            page.substr(tag, end == std::string_view::npos ? std::string_view::npos : end - tag);
        // Both forms put the name behind "charset=": the attribute of its own, and the
        // parameter inside content="text/html; charset=...".
        std::size_t at = FindFolded(meta, "charset");
        if (at == std::string_view::npos)
            continue;
        at += 7;
        while (at < meta.size() && (meta[at] == ' ' || meta[at] == '\t'))
            ++at;
        if (at >= meta.size() || meta[at] != '=')
            continue;
        ++at;
        while (at < meta.size() && (meta[at] == ' ' || meta[at] == '"' || meta[at] == '\''))
            ++at;
        std::size_t stop = at;
        while (stop < meta.size() && !std::strchr(" \t\r\n\"';/>", meta[stop]))
            ++stop;
        if (stop > at)
            return std::string(meta.substr(at, stop - at));
    }
    return {};
}

std::string LeadingCharset(std::string_view pageStart, const TCodePage& codePage)
{
    // A break at the cut cannot change the bytes before it.
    return DeclaredCharset(NormaliseLineBreaks(AnsiString(pageStart.substr(0, CharsetWindow)),
                                               codePage.LeadByteSet()));
}

std::optional<std::string> OtherCharsetNote(const AnsiString& name, std::string_view pageStart,
                                            const TCodePage& codePage)
{
    const std::string charset = LeadingCharset(pageStart, codePage);
    if (charset.empty() || codePage.IsCalled(charset))
        return std::nullopt;
    return ShowFileName(name) + ": declares charset " + codePage.ToDisplay(charset) +
           ", but the code page in use is " + codePage.Described() +
           "; converted byte for byte all the same";
}

std::string UnknownCharsetNote(const AnsiString& name, const std::string& charset,
                               const TCodePage& fallback)
{
    const TCodePage& shown = SystemCodePage();
    return ShowFileName(name) + ": declares charset " + shown.ToDisplay(charset) +
           ", which is no code page wordmill converts in; converted in code page " +
           fallback.Described() + " byte for byte all the same";
}
