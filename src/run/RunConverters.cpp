/*
 * Picks the converter each page goes through: either one fixed converter for every page, or one
 * per code page chosen from each page's byte order mark, declaration or detected content. Open
 * makes the page's source and records its name and size. For then chooses the converter, building
 * it under FLock when it is first needed, and Finish re-encodes the converted text when a --to
 * code page is set. Converters stay in FEntries for the object's life, so the references For hands
 * out remain valid.
 */
#include "run/RunConverters.h"

#include "conversion/PageSource.h"
#include "platform/Exceptions.h"
#include "platform/LocaleCodePage.h"
#include "platform/Reencode.h"
#include "run/CharsetNote.h"
#include "run/ListedPage.h"
#include "run/RunReport.h"

#include <algorithm>
#include <cctype>

TRunConverters::TRunConverters(std::vector<TReplacePair> pairs, const TLeadByteSet& leadBytes,
                               const TCodePage& codePage, std::size_t capacity)
    : FCapacity(capacity),
      FOne(std::make_unique<TEntry>(codePage, std::move(pairs), leadBytes, capacity))
{
}

TRunConverters::TRunConverters(const TEachPageCodePage& each, std::size_t capacity)
    : FCapacity(capacity), FEach(each)
{
}

TListedPage TRunConverters::Open(const char* listedName, TPageReport& page,
                                 TRunObserver& observer) const
{
    page.Name = listedName;
    page.BytesRead = 0;
    // In each-page mode the page is opened without the observer and code page, and For makes the
    // notes for such pages instead.
    if (FEach) {
        TListedPage source(page.Name);
        page.BytesRead = source.Size();
        return source;
    }
    TListedPage source(page.Name, observer, FOne->CodePage);
    page.BytesRead = source.Size();
    return source;
}

const std::optional<TCodePage>& TRunConverters::Named(const std::string& charset)
{
    // The cache is keyed by the uppercased name, so "utf-8" and "UTF-8" share an entry. Names that
    // are unknown are cached as nullopt as well, so FromName runs only once per name regardless of
    // case.
    std::string key = charset;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto found = FNames.find(key);
    if (found == FNames.end())
        found = FNames.emplace(key, TCodePage::FromName(charset)).first;
    return found->second;
}

TRunConverters::TChoice TRunConverters::For(TPageSource& source, TPageReport& page,
                                            TRunObserver& observer)
{
    // This path takes no lock, as FOne is only set in the constructor.
    if (FOne) {
        page.CodePage = FOne->CodePage.ShortName();
        return {FOne->Converter, FOne->CodePage};
    }

    // The declaration is looked for where the charset note looks for it: a load's text of the
    // first bytes, line breaks by the fallback's lead bytes, which no declaration is written in.
    AnsiString head(static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), CharsetWindow)),
                    '\0');
    source.Read(0, head.data(), head.size());
    // As a browser reads a page: its byte order mark first, then its declaration, then, where it
    // has neither, what its content looks like.
    const std::string mark = ByteOrderMarkCharset(head);
    if (!mark.empty() && mark != "UTF-8")
        throw EConvertError(WideCharsetMessage(page.Name, mark));
    const std::string charset = mark.empty() ? LeadingCharset(head, FEach->Fallback) : mark;
    std::optional<std::string> detected;
    const bool undeclared = charset.empty();
    // Detection reads the page before FLock is taken, so threads reading different pages do not
    // wait on each other here.
    if (undeclared)
        detected = DetectedCharset(source);

    std::lock_guard<std::mutex> lock(FLock);
    const TCodePage* codePage = &FEach->Fallback;
    if (!undeclared) {
        if (const std::optional<TCodePage>& named = Named(charset)) {
            codePage = &*named;
        } else {
            observer.Warning(UnknownCharsetNote(page.Name, charset, FEach->Fallback));
        }
    } else if (!detected) {
        observer.Warning(UnsureCodePageNote(page.Name, FEach->Fallback));
    } else if (!detected->empty()) {
        if (const std::optional<TCodePage>& named = Named(*detected)) {
            codePage = &*named;
            // The locale's code page is what the user expects of a page that says nothing.
            if (codePage->IconvName() != FEach->Fallback.IconvName())
                observer.Warning(GuessedCodePageNote(page.Name, *codePage));
        }
    }
    page.CodePage = codePage->ShortName();
    // operator[] inserts a null entry on first use. If CollectPairs throws, the entry stays null,
    // so the next page in that code page tries again and raises the same error.
    std::unique_ptr<TEntry>& entry = FEntries[codePage->IconvName()];
    if (!entry) {
        TPairTexts texts;
        TPairRows rows{};
        const std::int32_t count =
            CollectPairs(FEach->Boxes, *codePage, texts, rows, ShowFileName(page.Name));
        entry = std::make_unique<TEntry>(*codePage, ReplacePairs(texts, count),
                                         codePage->LeadByteSet(), FCapacity);
    }
    return {entry->Converter, entry->CodePage};
}

void TRunConverters::Finish(const TChoice& choice, TPageSource& source, const AnsiString& name,
                            TConvertedPage& converted) const
{
    if (!FTarget)
        return;
    const TCodePage& from = choice.CodePage;
    TReencoded moved =
        Reencode(converted.Text, from, *FTarget, CharsetDeclarations(converted.Text));
    if (moved.InvalidAt == NoInvalidByte) {
        // Valid output replaces the text only if it still fits within the capacity, since
        // re-encoding can change its length.
        if (moved.Text.size() > FCapacity)
            throw EInvalidOperation(Messages::MemoTooLarge);
        converted.Text = std::move(moved.Text);
        return;
    }
    // The offset is worth most in the page's own file, where the user can look it up; the
    // output's offsets have moved with every line break and replacement.
    AnsiString bytes(static_cast<std::size_t>(source.Size()), '\0');
    source.Read(0, bytes.data(), bytes.size());
    const std::size_t inSource = Reencode(bytes, from, TCodePage::FromCodeset("UTF-8")).InvalidAt;
    const std::string cannot =
        "; it cannot be moved into code page " + FTarget->Described() + ", nothing written for it";
    if (inSource != NoInvalidByte)
        throw EConvertError(ShowFileName(name) + ": not valid in code page " + from.Described() +
                            " at byte offset " + std::to_string(inSource) + cannot);
    throw EConvertError(ShowFileName(name) + ": its output is not valid in code page " +
                        from.Described() + " at byte offset " + std::to_string(moved.InvalidAt) +
                        ", where a row's match cut a two-byte character" + cannot);
}
