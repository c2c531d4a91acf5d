#pragma once

#include "platform/AnsiString.h"
#include "platform/CodePage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A page is converted byte for byte whatever charset it declares; when the declaration names
// another code page than the run's, the user hears of it, since pairs typed for one code page
// match nothing in another.

// How far into a page a declaration is looked for.
inline constexpr std::size_t CharsetWindow = 1024;

// The charset a page declares in its first CharsetWindow bytes, with <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">, letter case ignored; empty when
// it declares none.
std::string DeclaredCharset(std::string_view page);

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
// can convert in, converted in `fallback` all the same (--code-page auto). The text is UTF-8,
// without the program's prefix; names are shown in the program's code page. Raises nothing but
// std::bad_alloc.
std::string UnknownCharsetNote(const AnsiString& name, const std::string& charset,
                               const TCodePage& fallback);
