#include "run/CharsetNote.h"

#include "conversion/LineBreaks.h"
#include "conversion/PageSource.h"
#include "platform/LocaleCodePage.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace {

char Folded(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool StartsWithFolded(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - std::min(at, text.size()) < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Folded(text[at + i]) != prefix[i])
            return false;
    return true;
}

bool EqualsFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithFolded(a, 0, b);
}

// The pre-scan's white space; a tag's name ends at one of these or at '>'.
bool IsSpace(char c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A browser takes a page that names UTF-16 in ASCII for what it evidently is.
std::string AsFound(std::string name)
{
    if (StartsWithFolded(name, 0, "utf-16"))
        return "UTF-8";
    return name;
}

struct TAttribute {
    std::string Name; // letter case folded
    std::string Value;
    std::size_t ValueAt = 0; // where the value stands in the page
};

// The next attribute of a tag from `pos` on, as the pre-scan reads it; false at the tag's end
// ('>', where pos is left) or the window's. Values keep the letter case the page gives them.
bool NextAttribute(std::string_view page, std::size_t& pos, TAttribute& attribute)
{
    attribute = {};
    while (pos < page.size() && (IsSpace(page[pos]) || page[pos] == '/'))
        ++pos;
    if (pos >= page.size() || page[pos] == '>')
        return false;
    for (;; ++pos) {
        if (pos >= page.size())
            return false;
        const char c = page[pos];
        if (c == '=' && !attribute.Name.empty())
            break;
        if (IsSpace(c)) {
            while (pos < page.size() && IsSpace(page[pos]))
                ++pos;
            if (pos >= page.size())
                return false;
            if (page[pos] != '=')
                return true;
            break;
        }
        if (c == '/' || c == '>')
            return true;
        attribute.Name += Folded(c);
    }
    ++pos; // the '='
    while (pos < page.size() && IsSpace(page[pos]))
        ++pos;
    if (pos >= page.size())
        return false;
    if (page[pos] == '"' || page[pos] == '\'') {
        const char quote = page[pos];
        const std::size_t end = page.find(quote, pos + 1);
        if (end == std::string_view::npos)
            return false;
        attribute.Value = page.substr(pos + 1, end - pos - 1);
        attribute.ValueAt = pos + 1;
        pos = end + 1;
        return true;
    }
    if (page[pos] == '>')
        return true;
    const std::size_t start = pos;
    while (pos < page.size() && !IsSpace(page[pos]) && page[pos] != '>')
        ++pos;
    if (pos >= page.size())
        return false;
    attribute.Value = page.substr(start, pos - start);
    attribute.ValueAt = start;
    return true;
}

// Where a content attribute names its charset ("text/html; charset=Shift_JIS"), from the
// attribute's start; of no length where it names none.
TCharsetSpan CharsetOfContent(std::string_view content)
{
    for (std::size_t at = 0; at < content.size();) {
        std::size_t found = std::string_view::npos;
        for (std::size_t i = at; i < content.size(); ++i)
            if (StartsWithFolded(content, i, "charset")) {
                found = i;
                break;
            }
        if (found == std::string_view::npos)
            return {};
        at = found + 7;
        while (at < content.size() && IsSpace(content[at]))
            ++at;
        if (at >= content.size() || content[at] != '=')
            continue;
        ++at;
        while (at < content.size() && IsSpace(content[at]))
            ++at;
        if (at >= content.size())
            return {};
        if (content[at] == '"' || content[at] == '\'') {
            const std::size_t end = content.find(content[at], at + 1);
            if (end == std::string_view::npos)
                return {};
            return {at + 1, end - at - 1};
        }
        std::size_t stop = at;
        while (stop < content.size() && !IsSpace(content[stop]) && content[stop] != ';')
            ++stop;
        return {at, stop - at};
    }
    return {};
}

// Where a <meta> whose attributes begin at `pos` names its charset (of no length where it names
// none); pos is left at the tag's end.
TCharsetSpan MetaCharset(std::string_view page, std::size_t& pos)
{
    std::vector<std::string> seen;
    bool gotPragma = false;
    bool needPragma = false;
    TCharsetSpan charset;
    for (TAttribute attribute; NextAttribute(page, pos, attribute);) {
        if (std::find(seen.begin(), seen.end(), attribute.Name) != seen.end())
            continue;
        seen.push_back(attribute.Name);
        if (attribute.Name == "http-equiv") {
            gotPragma = gotPragma || EqualsFolded(attribute.Value, "content-type");
        } else if (attribute.Name == "content") {
            if (charset.Length == 0) {
                charset = CharsetOfContent(attribute.Value);
                charset.Offset += attribute.ValueAt;
                needPragma = charset.Length != 0;
            }
        } else if (attribute.Name == "charset") {
            charset = {attribute.ValueAt, attribute.Value.size()};
            needPragma = false;
        }
    }
    if (needPragma && !gotPragma)
        return {};
    return charset;
}

// Where the XML declaration the page begins with names its encoding; of no length where it has
// none.
TCharsetSpan XmlEncoding(std::string_view page)
{
    if (page.rfind("<?xml", 0) != 0)
        return {};
    const std::size_t end = page.find('>');
    if (end == std::string_view::npos)
        return {};
    const std::string_view declaration = page.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += 8;
    while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20)
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return {};
    ++at;
    while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20)
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    const std::string_view value = declaration.substr(at + 1, close - at - 1);
    for (const char c : value)
        if (static_cast<unsigned char>(c) <= 0x20)
            return {};
    return {at + 1, value.size()};
}

// Where the first <meta> that names a charset names it, as the pre-scan finds it; of no length
// where none does.
TCharsetSpan MetaDeclaration(std::string_view page)
{
    for (std::size_t pos = 0; pos < page.size(); ++pos) {
        if (StartsWithFolded(page, pos, "<!--")) {
            // "<!-->" ends where it begins, as the parser has it.
            pos = page.find("-->", pos + 2);
            if (pos == std::string_view::npos)
                break;
            pos += 2;
        } else if (StartsWithFolded(page, pos, "<meta") && pos + 5 < page.size() &&
                   (IsSpace(page[pos + 5]) || page[pos + 5] == '/')) {
            pos += 6;
            const TCharsetSpan charset = MetaCharset(page, pos);
            if (charset.Length != 0)
                return charset;
        } else if (page[pos] == '<' && pos + 1 < page.size() &&
                   (IsLetter(page[pos + 1]) ||
                    (page[pos + 1] == '/' && pos + 2 < page.size() && IsLetter(page[pos + 2])))) {
            // Any other tag: its attributes are passed over, so that a "<meta" inside a value
            // (title="<meta charset=x>") is no declaration.
            while (pos < page.size() && !IsSpace(page[pos]) && page[pos] != '>')
                ++pos;
            for (TAttribute attribute; NextAttribute(page, pos, attribute);) {
            }
        } else if (StartsWithFolded(page, pos, "<!") || StartsWithFolded(page, pos, "</") ||
                   StartsWithFolded(page, pos, "<?")) {
            pos = page.find('>', pos + 1);
            if (pos == std::string_view::npos)
                break;
        }
    }
    return {};
}

} // namespace

std::string DeclaredCharset(std::string_view page)
{
    page = page.substr(0, std::min(page.size(), CharsetWindow));
    TCharsetSpan found = MetaDeclaration(page);
    if (found.Length == 0)
        found = XmlEncoding(page);
    if (found.Length == 0)
        return {};
    return AsFound(std::string(page.substr(found.Offset, found.Length)));
}

std::vector<TCharsetSpan> CharsetDeclarations(std::string_view page)
{
    page = page.substr(0, std::min(page.size(), CharsetWindow));
    std::vector<TCharsetSpan> found;
    // The XML declaration can only begin the page, before any <meta>.
    for (const TCharsetSpan span : {XmlEncoding(page), MetaDeclaration(page)})
        if (span.Length != 0)
            found.push_back(span);
    return found;
}

std::string ByteOrderMarkCharset(std::string_view pageStart)
{
    // UTF-32LE's mark begins with UTF-16LE's, so the longer marks are looked at first.
    static const struct {
        std::string_view Mark;
        const char* Charset;
    } marks[] = {
        {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
        {"\xEF\xBB\xBF", "UTF-8"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"},
    };
    for (const auto& mark : marks)
        if (pageStart.substr(0, mark.Mark.size()) == mark.Mark)
            return mark.Charset;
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
    const std::optional<std::string> why = TCodePage::Refused(charset);
    return ShowFileName(name) + ": declares charset " + fallback.ToDisplay(charset) + ", which " +
           (why ? *why : std::string("is no code page wordmill converts in")) +
           "; converted in code page " + fallback.Described() + " byte for byte all the same";
}

namespace {

constexpr std::string_view UndeclaredText = ": declares no charset";

} // namespace

std::string GuessedCodePageNote(const AnsiString& name, const TCodePage& codePage)
{
    return ShowFileName(name) + std::string(UndeclaredText) + "; converted in code page " +
           codePage.Described() + ", detected from its content";
}

std::string UnsureCodePageNote(const AnsiString& name, const TCodePage& fallback)
{
    return ShowFileName(name) + std::string(UndeclaredText) +
           ", and its content does not tell its code page; converted in code page " +
           fallback.Described() + ", the locale's";
}

bool IsUndeclaredNote(std::string_view note) noexcept
{
    return note.find(UndeclaredText) != std::string_view::npos;
}

std::string WideCharsetMessage(const AnsiString& name, const std::string& charset)
{
    return ShowFileName(name) + ": its byte order mark makes it a " + charset +
           " page, which wordmill cannot convert byte for byte";
}
