#pragma once

#include "platform/AnsiString.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TCodePage;

// Moving a page from its code page into another (--to): the same characters in the other code
// page's bytes, where nothing may be lost on the way. A character the target cannot hold is
// written as an HTML numeric character reference, which every reader of the page takes for that
// very character; a page whose bytes are not characters of its own code page is not moved at all,
// since no target could tell what they meant.

// Where a page names its charset: the bytes of the name alone, as the page writes it.
struct TCharsetSpan {
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

inline constexpr std::size_t NoInvalidByte = static_cast<std::size_t>(-1);

struct TReencoded {
    // The page in the target code page; empty where InvalidAt says why there is none.
    AnsiString Text;
    // The offset of the first byte that begins no character of the page's code page (or begins
    // one that the page cuts short at its end); NoInvalidByte where every byte is one.
    std::size_t InvalidAt = NoInvalidByte;
};

// `bytes` in code page `from` as the same characters in `to` (one that KeepsAscii, as --to makes
// sure), through iconv without stand-ins:
// - a character `to` cannot hold, or that iconv would write as bytes that read back as another,
//   becomes "&#N;", N its code point in decimal;
// - each span of `declarations` (in order, apart, inside `bytes`) becomes DeclaredName(to), so
//   that the page names the code page it is now in;
// - a UTF-8 byte order mark that begins a UTF-8 page is kept where `to` is UTF-8 as well, and
//   left out otherwise: it marks the code page, and is no character of the text;
// - nothing else changes: a byte that stands alone for an ASCII character in both stays as it
//   is, so CR LF stays CR LF.
// Where `from` is `to`, the page is still checked and its declarations renamed. Raises nothing
// but std::bad_alloc.
TReencoded Reencode(std::string_view bytes, const TCodePage& from, const TCodePage& to,
                    const std::vector<TCharsetSpan>& declarations = {});

// The name a page declares `codePage` by, one every browser knows and TCodePage::FromName takes
// back: "UTF-8", "Shift_JIS", "EUC-JP", "windows-1252", the iconv name for the rest.
std::string DeclaredName(const TCodePage& codePage);

// Whether each byte below 0x80 is, in `codePage`, the ASCII character of that value: the code
// pages a page can be moved into, since its markup (and its CR LF) must stay ASCII. The EBCDIC
// code pages are not. Raises nothing but std::bad_alloc.
bool KeepsAscii(const TCodePage& codePage);
