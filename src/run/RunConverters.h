#pragma once

#include "platform/CodePage.h"
#include "conversion/PageConverter.h"
#include "run/Pairs.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TListedPage;
class TPageSource;
class TRunObserver;
struct TPageReport;

// --code-page auto: the rows as typed (UTF-8), to be converted into each page's code page, and
// the code page of the pages that declare none (the locale's).
struct TEachPageCodePage {
    TBoxTexts Boxes;
    TCodePage Fallback;
};

// The converter each page of a run goes through. In the run's one code page that is one converter
// for every page. Under --code-page auto each page is converted in the code page its
// <meta charset> or http-equiv declaration names (DeclaredCharset, in its first CharsetWindow
// bytes, read before the conversion reads the page), the fallback where it declares none or one
// that is no code page the program can convert in; one converter per code page, made when the
// first page needs it: the rows converted from what was typed into that code page, the line
// breaks by its lead bytes.
//
// For may be called from several threads at once; what it hands out lives as long as this.
class TRunConverters {
public:
    // One code page for every page: `pairs` already in it, line breaks by `leadBytes`.
    TRunConverters(std::vector<TReplacePair> pairs, const TLeadByteSet& leadBytes,
                   const TCodePage& codePage, std::size_t capacity);
    TRunConverters(const TEachPageCodePage& each, std::size_t capacity);
    TRunConverters(const TRunConverters&) = delete;
    TRunConverters& operator=(const TRunConverters&) = delete;

    // Opens the page listed as `listedName` for its conversion: the name and the size go into
    // page. In the run's one code page the page is watched for a charset it declares that is not
    // the run's (TListedPage's note, to `observer`); under --code-page auto it is converted in the
    // charset it declares, and has nothing to be noted. Raises EFOpenError as TListedPage does.
    TListedPage Open(const char* listedName, TPageReport& page, TRunObserver& observer) const;

    struct TChoice {
        const TPageConverter& Converter;
        const TCodePage& CodePage;
    };

    // The converter for the page `source` (listed as page.Name). Under --code-page auto the code
    // page's ShortName goes into page.CodePage, and a page that declares a charset the program
    // cannot convert in is said to `observer` (Warning). Raises EReadError as the page's Read
    // does; EConvertError naming the row, the box, the code page and the page where a row holds
    // a character the page's code page cannot hold; std::bad_alloc.
    TChoice For(TPageSource& source, TPageReport& page, TRunObserver& observer);

private:
    struct TEntry {
        TEntry(const TCodePage& codePage, std::vector<TReplacePair> pairs,
               const TLeadByteSet& leadBytes, std::size_t capacity)
            : CodePage(codePage), Converter(std::move(pairs), leadBytes, capacity)
        {
        }
        TCodePage CodePage;
        TPageConverter Converter;
    };

    // The code page a declared charset names, nullopt for none the program can convert in;
    // under FLock.
    const std::optional<TCodePage>& Named(const std::string& charset);

    std::size_t FCapacity;
    std::optional<TEachPageCodePage> FEach;
    std::unique_ptr<TEntry> FOne;
    std::mutex FLock;
    std::map<std::string, std::optional<TCodePage>> FNames;  // by the declared name
    std::map<std::string, std::unique_ptr<TEntry>> FEntries; // by iconv name
};
