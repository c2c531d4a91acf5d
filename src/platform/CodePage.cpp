#include "platform/CodePage.h"

#include "platform/LocaleCodePage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <memory>

TLeadByteSet MakeLeadByteSet(const TLeadByteRanges& ranges)
{
    TLeadByteSet set{};
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const unsigned low = ranges[i];
        const unsigned high = ranges[i + 1];
        if (low == 0 && high == 0)
            break;
        for (unsigned b = low; b <= high; ++b)
            set[b] = true;
    }
    return set;
}

namespace {

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct TKnownCodePage {
    const char* Names;
    int Number;
    const char* Iconv;
    TLeadByteRanges Ranges;
};

// Names as glibc reports them, separated by '|'.
const TKnownCodePage KnownCodePages[] = {
    // Pages also declare 932 by the names the web gave it.
    {"SHIFT_JIS|SJIS|WINDOWS-31J|CP932|MS_KANJI|SHIFT-JIS|X-SJIS|MS932|CSSHIFTJIS",
     932,
     "CP932",
     {0x81, 0x9F, 0xE0, 0xFC}},
    {"GBK|GB2312|GB18030|EUC-CN|CP936", 936, "CP936", {0x81, 0xFE}},
    {"EUC-KR|UHC|CP949", 949, "CP949", {0x81, 0xFE}},
    {"BIG5|BIG5-HKSCS|CP950", 950, "CP950", {0x81, 0xFE}},
};

// Code pages a user or a page may name, but that no locale makes the program's own: under a
// ja_JP.EUC-JP locale the program keeps the code page the locale names, with no lead bytes.
// In each of them every byte after the first of a character is 0xA1 or above, so none is ever
// CR or LF and a line break is never a second byte. Their longer characters are counted as the
// two-byte model of LeadByteSet reads them: EUC-JP's SS3 (0x8F) characters are three bytes, SS3
// and two of the set; 0x8F is left out of the set so that they pair up as the byte alone, then a
// two-byte character, and the bytes after them are read right; a match that begins on the second
// byte of one is not counted as cutting it. EUC-TW's SS2 (0x8E) characters are four bytes, which
// pair up as two; a match that begins on the third is not counted.
const TKnownCodePage NamedCodePages[] = {
    {"EUC-JP|EUCJP|UJIS|X-EUC-JP|CSEUCPKDFMTJAPANESE", 0, "EUC-JP", {0x8E, 0x8E, 0xA1, 0xFE}},
    {"EUC-TW|EUCTW|CSEUCTW", 0, "EUC-TW", {0x8E, 0x8E, 0xA1, 0xFE}},
    // The labels pages use for 949 that iconv does not know.
    {"KS_C_5601-1987|KS_C_5601-1989|KSC5601|WINDOWS-949|CSEUCKR", 949, "CP949", {0x81, 0xFE}},
};

bool NameListHas(std::string_view list, std::string_view name)
{
    while (!list.empty()) {
        const auto bar = list.find('|');
        if (list.substr(0, bar) == name)
            return true;
        if (bar == std::string_view::npos)
            break;
        list.remove_prefix(bar + 1);
    }
    return false;
}

struct TIconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using TIconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, TIconvCloser>;

TIconv OpenIconv(const std::string& to, const std::string& from)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return TIconv(cd);
}

// UTF-8 by the names a user types and the labels pages give it.
bool IsUtf8Label(const std::string& upper)
{
    return upper == "UTF-8" || upper == "UTF8" || upper == "UNICODE-1-1-UTF-8" ||
           upper == "UNICODE11UTF8" || upper == "UNICODE20UTF8" || upper == "X-UNICODE20UTF8";
}

bool IsUtf8(const std::string& iconvName)
{
    return iconvName == "UTF-8";
}

} // namespace

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Characters with no picture that would still let a name garble a message: C1 controls (NEL
// breaks a line, CSI starts a terminal sequence), the line and paragraph separators, and the
// controls that turn the writing direction, which can hide or reorder the rest of the line.
bool GarblesWithoutPicture(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& point)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (text.size() - i < length)
        return 0;
    point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto trail = static_cast<unsigned char>(text[i + k]);
        if ((trail & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (trail & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

namespace {

// Control characters would let a file name break a message into lines or hide parts of it;
// show them as their pictures (U+2400 block) instead, and what has no picture as U+FFFD. The
// decoder's output is checked once more: glibc passes sequences beyond U+10FFFF on as they are.
std::string ShowControls(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t point = 0;
        const std::size_t length = DecodeUtf8At(utf8, i, point);
        if (length == 0) {
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        if (point < 0x20)
            AppendUtf8(out, 0x2400 + point);
        else if (point == 0x7F)
            AppendUtf8(out, 0x2421);
        else if (GarblesWithoutPicture(point))
            AppendUtf8(out, 0xFFFD);
        else
            out.append(utf8, i, length);
        i += length;
    }
    return out;
}

std::unique_ptr<TCodePage>& SystemCodePageSlot()
{
    static std::unique_ptr<TCodePage> slot;
    return slot;
}

// Whether the system code page is the one a UTF-8 or ASCII locale gave (InitSystemCodePage).
bool& EachPageByDefaultSlot()
{
    static bool eachPage = false;
    return eachPage;
}

} // namespace

TCodePage TCodePage::FromCodeset(std::string_view codeset)
{
    TCodePage cp;
    const std::string name = Upper(codeset);
    for (const auto& known : KnownCodePages) {
        if (NameListHas(known.Names, name)) {
            cp.FNumber = known.Number;
            cp.FIconvName = known.Iconv;
            cp.FDoubleByte = true;
            cp.FRanges = known.Ranges;
            cp.FLeadByteSet = MakeLeadByteSet(known.Ranges);
            return cp;
        }
    }
    // The C and POSIX locales report ASCII; their bytes are taken as UTF-8 so that any name
    // can still be shown.
    if (name.empty() || name == "ANSI_X3.4-1968" || name == "UTF-8" || name == "UTF8") {
        cp.FNumber = 65001;
        cp.FIconvName = "UTF-8";
    } else {
        cp.FNumber = 0;
        cp.FIconvName = name;
    }
    return cp;
}

namespace {

// One byte value of a codeset decoded alone into UTF-8, the state of `cd` begun anew; nothing
// where the byte is no character (EILSEQ) or only begins one (EINVAL): errno says which.
std::optional<std::string> DecodeByte(iconv_t cd, int b)
{
    char byte = static_cast<char>(b);
    char* in = &byte;
    std::size_t inLeft = 1;
    char out[16];
    char* dst = out;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    return std::string(out, static_cast<std::size_t>(dst - out));
}

// Each byte value of a codeset decoded alone into UTF-8: empty where the byte is no character.
// nullopt when iconv does not know the codeset, or when a byte only begins a character, so
// that the codeset has lead bytes.
std::optional<std::array<std::string, 256>> DecodeEachByte(const std::string& codeset)
{
    TIconv cd = OpenIconv("UTF-8", codeset);
    if (!cd)
        return std::nullopt;
    std::array<std::string, 256> decoded;
    for (int b = 0; b < 256; ++b) {
        if (auto one = DecodeByte(cd.get(), b)) {
            decoded[b] = std::move(*one);
        } else if (errno != EILSEQ) {
            return std::nullopt;
        }
    }
    return decoded;
}

} // namespace

std::optional<TCodePage> TCodePage::FromName(std::string_view name)
{
    const std::string upper = Upper(name);
    for (const auto& known : KnownCodePages) {
        if (upper == std::to_string(known.Number) || NameListHas(known.Names, upper))
            return FromCodeset(upper == std::to_string(known.Number) ? known.Iconv : upper);
    }
    for (const auto& named : NamedCodePages) {
        if (NameListHas(named.Names, upper)) {
            TCodePage cp;
            cp.FNumber = named.Number;
            cp.FIconvName = named.Iconv;
            cp.FDoubleByte = true;
            cp.FRanges = named.Ranges;
            cp.FLeadByteSet = MakeLeadByteSet(named.Ranges);
            return cp;
        }
    }
    if (upper == "65001" || IsUtf8Label(upper))
        return FromCodeset("UTF-8");
    if (upper.empty() || Refused(name))
        return std::nullopt;
    const auto decoded = DecodeEachByte(upper);
    if (!decoded)
        return std::nullopt;
    return FromCodeset(upper);
}

namespace {

bool StartsWithAny(const std::string& upper, std::initializer_list<std::string_view> prefixes)
{
    for (const std::string_view prefix : prefixes)
        if (upper.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A byte that, alone, decodes without error into nothing: a shift byte (SO, SI) that only sets
// the state in which the bytes after it are read.
bool HasShiftBytes(const std::string& codeset)
{
    TIconv cd = OpenIconv("UTF-8", codeset);
    if (!cd)
        return false;
    for (int b = 0; b < 256; ++b) {
        const auto one = DecodeByte(cd.get(), b);
        if (one && one->empty())
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> TCodePage::Refused(std::string_view name)
{
    if (name.find("//") != std::string_view::npos)
        return std::string("has a \"//\" suffix, which would let iconv put stand-ins for "
                           "what it cannot convert, or drop it");
    const std::string upper = Upper(name);
    const std::string stateful = "is stateful: its escape or shift bytes change what the bytes "
                                 "after them mean, so its pages cannot be converted byte for byte";
    if (StartsWithAny(upper, {"ISO-2022", "ISO2022", "CSISO2022", "UTF-7", "UTF7",
                              "UNICODE-1-1-UTF-7", "CSUNICODE11UTF7", "HZ-GB-2312"}) ||
        upper == "HZ")
        return stateful;
    if (StartsWithAny(upper, {"UTF-16", "UTF16", "UTF-32", "UTF32", "UCS-2", "UCS2", "UCS-4",
                              "UCS4", "UNICODE", "WCHAR_T", "CP1200", "CP1201", "CP12000",
                              "CP12001", "CSUNICODE", "CSUCS4", "ISO-10646/UCS"}) &&
        !IsUtf8Label(upper))
        return std::string("is not ASCII-compatible: its characters are two or four bytes wide, "
                           "so its pages cannot be converted byte for byte");
    if (HasShiftBytes(upper))
        return stateful;
    return std::nullopt;
}

bool TCodePage::IsCalled(std::string_view charset) const
{
    const TCodePage declared = FromCodeset(charset);
    if (FNumber != 0 || declared.FNumber != 0)
        return declared.FNumber == FNumber;
    // Two single-byte code pages are one when every byte means the same in both, whatever
    // names iconv knows them by.
    if (declared.FIconvName == FIconvName)
        return true;
    const auto ours = DecodeEachByte(FIconvName);
    return ours && ours == DecodeEachByte(declared.FIconvName);
}

namespace {

// The bytes converted whole, or nullopt. Without //TRANSLIT iconv stops with EILSEQ at a
// character the target cannot hold, and with EINVAL at one cut short: exactly the refusals the
// program wants, rather than a stand-in character.
std::optional<std::string> ConvertWhole(const std::string& to, const std::string& from,
                                        std::string_view bytes)
{
    TIconv cd = OpenIconv(to, from);
    if (!cd)
        return std::nullopt;
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd.get(), &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    if (iconv(cd.get(), nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::optional<AnsiString> TCodePage::FromUtf8(std::string_view utf8) const
{
    if (IsUtf8(FIconvName))
        return AnsiString(utf8);
    return ConvertWhole(FIconvName, "UTF-8", utf8);
}

std::optional<std::string> TCodePage::ToUtf8(std::string_view bytes) const
{
    if (!IsUtf8(FIconvName))
        return ConvertWhole("UTF-8", FIconvName, bytes);
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t point = 0;
        const std::size_t length = DecodeUtf8At(bytes, i, point);
        if (length == 0)
            return std::nullopt;
        i += length;
    }
    return std::string(bytes);
}

std::string TCodePage::ToDisplay(std::string_view bytes) const
{
    TIconv cd = OpenIconv("UTF-8", IsUtf8(FIconvName) ? std::string("UTF-8") : FIconvName);
    std::string out;
    if (!cd) {
        for (unsigned char c : bytes)
            AppendUtf8(out, c < 0x80 ? c : 0xFFFD);
        return ShowControls(out);
    }
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char chunk[256];
    while (inLeft > 0) {
        char* dst = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &dst, &outLeft);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: one byte that does not decode; show it and go on after it.
            AppendUtf8(out, 0xFFFD);
            ++in;
            --inLeft;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return ShowControls(out);
}

std::string TCodePage::ShortName() const
{
    return FNumber != 0 ? std::to_string(FNumber) : FIconvName;
}

std::string TCodePage::Described() const
{
    return FNumber != 0 ? ShortName() + " (" + FIconvName + ")" : FIconvName;
}

namespace {

void AppendEscaped(std::string& out, std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const unsigned char c : bytes) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

// A character a terminal would not simply print: a control other than the tab, or one that
// turns the writing direction or breaks the line without being a control.
bool MovesTheTerminal(char32_t c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F || GarblesWithoutPicture(c);
}

// Appends one character decoded to `utf8` (from `bytes`), or the bytes escaped where it is one
// that a terminal would not show as it is.
void AppendCharacter(std::string& out, std::string_view utf8, std::string_view bytes)
{
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t point = 0;
        const std::size_t length = DecodeUtf8At(utf8, i, point);
        if (length == 0 || MovesTheTerminal(point)) {
            AppendEscaped(out, bytes);
            return;
        }
        i += length;
    }
    out.append(utf8);
}

} // namespace

std::string TCodePage::ToTerminal(std::string_view bytes) const
{
    std::string out;
    out.reserve(bytes.size());
    if (IsUtf8(FIconvName)) {
        for (std::size_t i = 0; i < bytes.size();) {
            char32_t point = 0;
            const std::size_t length = DecodeUtf8At(bytes, i, point);
            if (length == 0) {
                AppendEscaped(out, bytes.substr(i, 1));
                ++i;
                continue;
            }
            const std::string_view character = bytes.substr(i, length);
            if (MovesTheTerminal(point))
                AppendEscaped(out, character);
            else
                out.append(character);
            i += length;
        }
        return out;
    }
    TIconv cd = OpenIconv("UTF-8", FIconvName);
    // Character by character, so that a byte that does not decode is known by its place and
    // nothing beside it is lost: the shortest run of bytes from here that decodes whole is one
    // character; where none of up to four does, the first byte stands alone.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        // The double-byte code pages keep ASCII as it is.
        if (FDoubleByte && first < 0x80) {
            AppendCharacter(out, bytes.substr(i, 1), bytes.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t taken = 0;
        char decoded[32];
        std::size_t decodedSize = 0;
        for (std::size_t n = 1; cd && n <= 4 && i + n <= bytes.size(); ++n) {
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            char* in = const_cast<char*>(bytes.data() + i);
            std::size_t inLeft = n;
            char* dst = decoded;
            std::size_t outLeft = sizeof decoded;
            if (iconv(cd.get(), &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1) &&
                inLeft == 0) {
                taken = n;
                decodedSize = static_cast<std::size_t>(dst - decoded);
                break;
            }
            // Only a character cut short is worth a longer try.
            if (errno != EINVAL)
                break;
        }
        if (taken == 0) {
            AppendEscaped(out, bytes.substr(i, 1));
            ++i;
            continue;
        }
        AppendCharacter(out, std::string_view(decoded, decodedSize), bytes.substr(i, taken));
        i += taken;
    }
    return out;
}

std::string InitSystemCodePage()
{
    const bool taken = std::setlocale(LC_CTYPE, "") != nullptr;
    SetSystemCodePage(TCodePage::FromCodeset(nl_langinfo(CODESET)));
    // No old page was written in the codeset of a UTF-8 desktop, nor in ASCII: there the code
    // page the user means is each page's own.
    EachPageByDefaultSlot() = SystemCodePage().Number() == 65001;
    if (taken)
        return {};
    // The variable that decided, in the order the C library reads them.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            locale = std::string(variable) + "=" + value;
            break;
        }
    }
    const TCodePage& used = SystemCodePage();
    return "the locale " + locale + " is not installed; code page " + used.Described() +
           " is used instead";
}

void SetSystemCodePage(const TCodePage& codePage)
{
    SystemCodePageSlot() = std::make_unique<TCodePage>(codePage);
    EachPageByDefaultSlot() = false;
}

bool EachPageCodePageByDefault()
{
    return EachPageByDefaultSlot();
}

const TCodePage& SystemCodePage()
{
    auto& slot = SystemCodePageSlot();
    if (!slot)
        slot = std::make_unique<TCodePage>(TCodePage::FromCodeset("UTF-8"));
    return *slot;
}

std::string FormatFileMessage(const char* message, std::string_view name)
{
    std::string text(message);
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, ShowFileName(name));
    return text;
}
