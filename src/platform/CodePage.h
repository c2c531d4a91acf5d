#pragma once

#include "platform/AnsiString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One flag per byte value: set where the byte begins a two-byte character.
using TLeadByteSet = std::array<bool, 256>;

// The lead-byte ranges as the system reports them: up to six (low, high) pairs.
using TLeadByteRanges = std::array<std::uint8_t, 12>;

// Pairs in order; the first pair of two zeros ends the list; a pair with high below low adds
// nothing; any other pair adds low to high, both included.
TLeadByteSet MakeLeadByteSet(const TLeadByteRanges& ranges);

// The facts about the program's code page, read once at start-up. Texts from the window are
// converted into it; bytes from the file system are decoded from it for display.
class TCodePage {
public:
    // Builds the facts for a codeset name as nl_langinfo(CODESET) reports it. Unknown names are
    // taken as single-byte code pages of that name.
    static TCodePage FromCodeset(std::string_view codeset);

    // The code page a user names for a run, or a page declares: 932, 936, 949, 950 or 65001 by
    // number, any codeset name FromCodeset knows (letter case ignored: "sjis", "cp932", "utf-8"),
    // EUC-JP and EUC-TW (by their names and labels, with their lead bytes), or any codeset iconv
    // has in which every byte stands alone. nullopt for anything else, so that a mistyped name
    // cannot silently become a code page that matches nothing, and for every name Refused gives
    // a reason for.
    static std::optional<TCodePage> FromName(std::string_view name);

    // Why a name that iconv may well know is no code page the program converts in, as the end of
    // a sentence that names it ("code page \"UTF-7\" is stateful: ..."): a "//" suffix
    // (//TRANSLIT, //IGNORE), a code page that is not ASCII-compatible (UTF-16, UTF-32, UCS-2,
    // UCS-4), or a stateful one (ISO-2022-*, UTF-7, HZ, and any whose bytes include a shift byte
    // that alone decodes into nothing, as the EBCDIC double-byte ones IBM930, IBM939, IBM1390,
    // IBM1399 have). nullopt for any other name, known or not. Raises nothing but
    // std::bad_alloc.
    static std::optional<std::string> Refused(std::string_view name);

    // Whether a charset name, as a page declares it, is this code page ("Shift_JIS" and
    // "Windows-31J" are both 932).
    bool IsCalled(std::string_view charset) const;

    int Number() const noexcept { return FNumber; }
    // The name a user knows the code page by, and --code-page takes: its number where it has one
    // ("932", "65001"), else its iconv name ("ISO-8859-1").
    std::string ShortName() const;
    const std::string& IconvName() const noexcept { return FIconvName; }
    // The code page as the program's notes name it: its number and iconv name ("932 (CP932)"),
    // or its iconv name alone where it has no number ("ISO-8859-15").
    std::string Described() const;
    bool DoubleByte() const noexcept { return FDoubleByte; }
    const TLeadByteRanges& LeadByteRanges() const noexcept { return FRanges; }
    const TLeadByteSet& LeadByteSet() const noexcept { return FLeadByteSet; }

    // UTF-8 into the code page. No stand-in characters: a character the code page cannot hold
    // gives nullopt.
    std::optional<AnsiString> FromUtf8(std::string_view utf8) const;

    // Code page bytes as UTF-8; nullopt where they do not decode (no stand-in characters).
    std::optional<std::string> ToUtf8(std::string_view bytes) const;

    // Code page bytes for display, as UTF-8. Never fails: what cannot be decoded becomes U+FFFD,
    // and control characters become their visible pictures so a name cannot garble a message;
    // those without a picture (C1 controls, line and paragraph separators, the controls of the
    // writing direction) become U+FFFD as well.
    std::string ToDisplay(std::string_view bytes) const;

    // Code page bytes for a terminal, as UTF-8, where every byte must stay visible: each byte of
    // what does not decode, and of a control character other than a tab (one that would move
    // the cursor, start a terminal sequence or turn the writing direction), is shown as \xNN.
    // Nothing is dropped. Raises nothing but std::bad_alloc.
    std::string ToTerminal(std::string_view bytes) const;

private:
    TCodePage() = default;

    int FNumber = 65001;
    std::string FIconvName = "UTF-8";
    bool FDoubleByte = false;
    TLeadByteRanges FRanges{};
    TLeadByteSet FLeadByteSet{};
};

// The code page of the running program. InitSystemCodePage reads the LC_CTYPE locale of the
// environment; it runs once, before the application object exists. Tests install their own.
// When the environment names a locale this system does not have, the C library falls back to
// the C locale (UTF-8 here) without a word; the result then says which locale failed and which
// code page is used instead, for the caller to tell the user. Empty when the locale was taken.
std::string InitSystemCodePage();
// SetSystemCodePage installs a code page that holds for every page (--code-page; a test's own).
void SetSystemCodePage(const TCodePage& codePage);
const TCodePage& SystemCodePage();

// Whether a run reads each page in its own code page without being told to: the system code page
// is the locale's, as InitSystemCodePage read it, and that is UTF-8 or ASCII (the C and POSIX
// locales), in which no old page is written; under a legacy codeset (CP932 and the like) each
// run has the one code page. False until InitSystemCodePage and after SetSystemCodePage.
bool EachPageCodePageByDefault();

// Appends the UTF-8 of one code point. Raises nothing but std::bad_alloc.
void AppendUtf8(std::string& out, char32_t c);

// The length of the valid UTF-8 sequence at text[i] (shortest form, at most U+10FFFF, no
// surrogate) with its code point, or 0 where none begins. Raises nothing.
std::size_t DecodeUtf8At(std::string_view text, std::size_t i, char32_t& point);

// The message of a file error, with the name decoded for display in place of %s.
std::string FormatFileMessage(const char* message, std::string_view name);
