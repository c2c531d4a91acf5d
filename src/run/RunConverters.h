#pragma once

#include "conversion/PageConverter.h"
#include "platform/CodePage.h"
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

// Each page in its own code page (--code-page auto, and by default under a UTF-8 or ASCII
// locale): the rows as typed (UTF-8), to be converted into each page's code page, and the code
// page of the pages that say nothing of theirs (the locale's).
struct TEachPageCodePage {
    TBoxTexts Boxes;
    TCodePage Fallback;
};

// The converter each page of a run goes through. In the run's one code page that is one converter
// for every page. Where each page is read in its own code page, that is the one a browser would
// read it in: a UTF-8 byte order mark makes it UTF-8; else its declaration names it (a <meta
// charset>, an http-equiv or an XML declaration, as DeclaredCharset finds it in its first
// CharsetWindow bytes, read before the conversion reads the page); else the detector reads its
// content (DetectedCharset); and the fallback where it declares one that is no code page the
// program can convert in, or where the detector is not sure. One converter per code page, made
// when the first page needs it: the rows converted from what was typed into that code page, the
// line breaks by its lead bytes.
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
    // the run's (TListedPage's note, to `observer`); where each page has its own, For says what
    // there is to note. Raises EFOpenError as TListedPage does.
    TListedPage Open(const char* listedName, TPageReport& page, TRunObserver& observer) const;

    struct TChoice {
        const TPageConverter& Converter;
        const TCodePage& CodePage;
    };

    // The converter for the page `source` (listed as page.Name). Where each page has its own code
    // page, the code page's ShortName goes into page.CodePage, and `observer` is told (Warning)
    // of a page that declares a charset the program cannot convert in (UnknownCharsetNote), and
    // of one that declares none but is not ASCII: the code page the detector read it as where
    // that is not the fallback (GuessedCodePageNote), or that the detector was not sure
    // (UnsureCodePageNote). Raises EReadError as the page's Read does; EConvertError naming the
    // row, the box, the code page and the page where a row holds a character the page's code page
    // cannot hold, and naming the page where its byte order mark makes it UTF-16 or UTF-32
    // (WideCharsetMessage); std::bad_alloc.
    TChoice For(TPageSource& source, TPageReport& page, TRunObserver& observer);

    // --to: each page's output moved into `target` once the rows are applied (Finish).
    void ReencodeInto(const TCodePage& target) { FTarget = target; }
    // Whether each output is moved into another code page, which takes the page's output whole.
    bool Reencodes() const noexcept { return FTarget.has_value(); }

    // The page `source` (listed as `name`) as the run writes it, from what `choice` made of it:
    // with a target code page, `converted.Text` moved into it (Reencode, its charset declarations
    // (CharsetDeclarations) made to name it); without one, nothing changes. The one step between
    // a page's conversion and its output, for the pages the run converts and those converted
    // ahead alike. Raises EConvertError where the page is not valid in its code page, naming it,
    // the code pages and the byte offset in the page's file where it stops being valid (or in its
    // output, where the source is valid and a row's match cut a character); EInvalidOperation
    // (Messages::MemoTooLarge) where the moved text would pass the capacity; what the source's
    // Read raises (EReadError); std::bad_alloc.
    void Finish(const TChoice& choice, TPageSource& source, const AnsiString& name,
                TConvertedPage& converted) const;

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
    std::optional<TCodePage> FTarget;
    std::unique_ptr<TEntry> FOne;
    std::mutex FLock;
    std::map<std::string, std::optional<TCodePage>> FNames;  // by the declared name
    std::map<std::string, std::unique_ptr<TEntry>> FEntries; // by iconv name
};
