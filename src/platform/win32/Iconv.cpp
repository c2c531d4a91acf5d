#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

struct TWin32Iconv {
    UINT From;
    UINT To;
    // Of the source code page: which bytes begin a character of two.
    bool Lead[256];
};

namespace {

std::string Upper(const char* name)
{
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The Windows code page glibc's name stands for; 0 where Windows has none.
UINT CodePageNamed(const char* codeset)
{
    const std::string name = Upper(codeset);
    struct TAlias {
        std::string_view Name;
        UINT Number;
    };
    static constexpr TAlias Aliases[] = {
        {"UTF-8", CP_UTF8},     {"UTF8", CP_UTF8},
        {"SHIFT_JIS", 932},     {"SJIS", 932},
        {"WINDOWS-31J", 932},   {"MS_KANJI", 932},
        {"SHIFT-JIS", 932},     {"EUC-JP", 20932},
        {"GBK", 936},           {"GB2312", 936},
        {"EUC-CN", 936},        {"GB18030", 54936},
        {"EUC-KR", 949},        {"UHC", 949},
        {"BIG5", 950},          {"KOI8-R", 20866},
        {"KOI8-U", 21866},      {"ASCII", 20127},
        {"US-ASCII", 20127},    {"ANSI_X3.4-1968", 20127},
        {"MACINTOSH", 10000},   {"ISO-8859-13", 28603},
        {"ISO-8859-15", 28605}, {"TIS-620", 874},
    };
    for (const auto& alias : Aliases)
        if (name == alias.Name)
            return alias.Number;
    auto number = [](std::string_view digits) -> UINT {
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        return static_cast<UINT>(std::stoul(std::string(digits)));
    };
    const std::string_view view(name);
    if (view == "CP819")
        return 28591;
    if (view.starts_with("CP"))
        return number(view.substr(2));
    if (view.starts_with("WINDOWS-"))
        return number(view.substr(8));
    // The ISO 8859 parts Windows has, by glibc's names for them: ISO-8859-N, ISO8859-N,
    // ISO_8859-N, ISO8859N and LATINn (latin1 is the label pages give ISO-8859-1 most).
    auto isoPart = [](UINT part) -> UINT {
        return (part >= 1 && part <= 9) || part == 13 || part == 15 ? 28590 + part : 0;
    };
    for (const std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-", "ISO8859"})
        if (view.starts_with(prefix))
            return isoPart(number(view.substr(prefix.size())));
    struct TLatin {
        std::string_view Name;
        UINT Part;
    };
    static constexpr TLatin Latins[] = {{"LATIN1", 1},  {"L1", 1},      {"LATIN2", 2},  {"L2", 2},
                                        {"LATIN3", 3},  {"L3", 3},      {"LATIN4", 4},  {"L4", 4},
                                        {"LATIN5", 9},  {"L5", 9},      {"LATIN7", 13}, {"L7", 13},
                                        {"LATIN9", 15}, {"LATIN-9", 15}};
    for (const auto& latin : Latins)
        if (view == latin.Name)
            return isoPart(latin.Part);
    if (view == "IBM819")
        return 28591;
    return 0;
}

// Code pages whose conversions take no flags but these: no best-fit switch, no default char.
bool Unicode(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == 54936;
}

// The length of the character that begins at `bytes`, by its first byte (and the second, for
// GB18030's four-byte characters); 0 where the first byte begins none.
std::size_t CharacterLength(const TWin32Iconv& cd, const unsigned char* bytes, std::size_t left)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    switch (cd.From) {
    case CP_UTF8:
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 0;
    case 20932: // EUC-JP: SS2 two bytes, SS3 three, else two from 0xA1 on
        if (lead == 0x8F)
            return 3;
        return lead == 0x8E || lead >= 0xA1 ? 2 : 1;
    case 54936:
        if (lead == 0x80 || lead == 0xFF)
            return 1;
        if (left >= 2 && bytes[1] >= 0x30 && bytes[1] <= 0x39)
            return 4;
        return 2;
    default:
        return cd.Lead[lead] ? 2 : 1;
    }
}

} // namespace

iconv_t iconv_open(const char* to, const char* from)
{
    const UINT toPage = CodePageNamed(to);
    const UINT fromPage = CodePageNamed(from);
    if (toPage == 0 || fromPage == 0 || !IsValidCodePage(toPage) || !IsValidCodePage(fromPage)) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    auto* cd = new TWin32Iconv{fromPage, toPage, {}};
    CPINFOEXW info;
    if (fromPage != CP_UTF8 && GetCPInfoExW(fromPage, 0, &info))
        for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] || info.LeadByte[i + 1]); i += 2)
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
                cd->Lead[b] = true;
    return cd;
}

int iconv_close(iconv_t cd)
{
    delete cd;
    return 0;
}

std::size_t iconv(iconv_t cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft)
{
    constexpr auto failed = static_cast<std::size_t>(-1);
    if (!in || !*in)
        return 0; // no state to reset or to flush
    // One character at a time, so that an error stops exactly before the character that made it,
    // with everything before it converted, as glibc leaves it.
    while (*inLeft > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(*in);
        const std::size_t length = CharacterLength(*cd, bytes, *inLeft);
        if (length == 0) {
            errno = EILSEQ;
            return failed;
        }
        if (length > *inLeft) {
            errno = EINVAL;
            return failed;
        }
        wchar_t wide[4];
        const int wideCount = MultiByteToWideChar(cd->From, MB_ERR_INVALID_CHARS, *in,
                                                  static_cast<int>(length), wide, 4);
        if (wideCount <= 0) {
            errno = EILSEQ;
            return failed;
        }
        char bytesOut[16];
        BOOL usedDefault = FALSE;
        const bool unicode = Unicode(cd->To);
        const int outCount = WideCharToMultiByte(
            cd->To, unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, wideCount,
            bytesOut, sizeof bytesOut, nullptr, unicode ? nullptr : &usedDefault);
        if (outCount <= 0 || usedDefault) {
            errno = EILSEQ;
            return failed;
        }
        if (static_cast<std::size_t>(outCount) > *outLeft) {
            errno = E2BIG;
            return failed;
        }
        std::copy(bytesOut, bytesOut + outCount, *out);
        *out += outCount;
        *outLeft -= static_cast<std::size_t>(outCount);
        *in += length;
        *inLeft -= length;
    }
    return 0;
}
