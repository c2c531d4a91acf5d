#pragma once

#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "platform/Reencode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPageSource;

// A page is converted byte for byte whatever charset it declares. In the run's one code page,
// when the declaration names another, the user hears of it, since pairs typed for one code page
// match nothing in another. Where each page is read in its own code page, it is the page that
// says which: its byte order mark, its declaration, or, where it has neither, its content.

// How far into a page a declaration is looked for: as far as a browser's pre-scan looks.
inline constexpr std::size_t CharsetWindow = 1024;

// How much of a page that declares no charset the detector reads: enough for any page that is
// not mostly ASCII, and a bound on what a large page costs to read twice.
inline constexpr std::size_t DetectionWindow = 1024 * 1024;

// The charset a page declares in its first CharsetWindow bytes, found as a browser's pre-scan
// finds it: the first <meta> with charset=..., or with http-equiv="Content-Type" and
// content="...; charset=...", outside comments (<!-- ... -->) and outside other tags' attribute
// values, letter case of names ignored; where there is none, the encoding of an XML declaration
// that begins the page (<?xml ... encoding="..."?>). The name as the page writes it ("UTF-8"
// where it names UTF-16, which a page that could say so in ASCII is not); empty when it declares
// none.
std::string DeclaredCharset(std::string_view page);

// Where a page names its charset, for a page moved into another code page to name that one
// instead: the encoding of the XML declaration the page begins with, for XML's readers, and the
// <meta> DeclaredCharset finds, for a browser's; in the order they stand. Nothing inside a comment
// or another tag's attribute value, nothing past the first CharsetWindow bytes. Raises nothing
// but std::bad_alloc.
std::vector<TCharsetSpan> CharsetDeclarations(std::string_view page);

// The code page a page's byte order mark makes it, by its iconv name ("UTF-8", "UTF-16LE",
// "UTF-16BE", "UTF-32LE", "UTF-32BE"); empty where the page begins with none.
std::string ByteOrderMarkCharset(std::string_view pageStart);

// The charset the content of a page that declares none reads as, by the detector (uchardet), from
// its first DetectionWindow bytes: empty where they are ASCII, which every code page the program
// takes reads alike; nullopt where the detector is not sure: it names no charset, or a
// single-byte one (which it names for a few two-byte characters as readily). Raises what the
// page's Read raises (EReadError), and std::bad_alloc.
std::optional<std::string> DetectedCharset(TPageSource& page);

// The charset a page declares, from the page's first bytes as read (at least CharsetWindow of them
// where the page has them): their line breaks made CR LF by `codePage`'s lead bytes first, as a
// load would have them; empty when it declares none.
std::string LeadingCharset(std::string_view pageStart, const TCodePage& codePage);

// The note for a page whose declared charset is not `codePage`, from the page's first bytes as
// read (at least CharsetWindow of them where the page has them; their line breaks are made
// CR LF first, as a load would have them); nullopt when it declares none, or `codePage` itself.
// The text is UTF-8, without the program's prefix. Raises nothing but std::bad_alloc.
std::optional<std::string> OtherCharsetNote(const AnsiString& name, std::string_view pageStart,
                                            const TCodePage& codePage);

// The note for a page (`name` as listed) whose declared `charset` is no code page the program
// can convert in, converted in `fallback` all the same (each page in its own code page). Where
// the program refuses the name (TCodePage::Refused) the note says why. The text is UTF-8,
// without the program's prefix; names are shown in the program's code page. Raises nothing but
// std::bad_alloc.
std::string UnknownCharsetNote(const AnsiString& name, const std::string& charset,
                               const TCodePage& fallback);

// The note for a page that declares no charset, converted in `codePage`, the one the detector
// reads its content as; and for one whose content the detector is not sure of, converted in
// `fallback`, the locale's. UTF-8, without the program's prefix. Raises nothing but
// std::bad_alloc.
std::string GuessedCodePageNote(const AnsiString& name, const TCodePage& codePage);
std::string UnsureCodePageNote(const AnsiString& name, const TCodePage& fallback);

// Whether a note is one of those two (for the count of the notes not shown). Raises nothing.
bool IsUndeclaredNote(std::string_view note) noexcept;

// The message of the error that ends a run at a page whose byte order mark makes it UTF-16 or
// UTF-32 (`charset`), whose bytes no conversion byte for byte can keep whole: each line break
// made CR LF would put one byte into characters of two or four.
std::string WideCharsetMessage(const AnsiString& name, const std::string& charset);
