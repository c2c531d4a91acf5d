#include "BatchRun.h"

#include "CharsetNote.h"
#include "CodePage.h"
#include "DirectorySearch.h"
#include "Exceptions.h"
#include "FileAccess.h"
#include "ListedPage.h"
#include "OutputWriter.h"
#include "RowByRow.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

TBatchRun::TBatchRun(const TPairTexts& pairTexts, std::int32_t pairCount)
{
    for (std::int32_t j = 0; j < pairCount; ++j)
        FPairs.emplace_back(pairTexts[2 * j], pairTexts[2 * j + 1]);
}

TBatchRun::TBatchRun(const TEachPageCodePage& each) : FEach(each) {}

void TBatchRun::ApplyPairs(TDocumentBuffer& memo, AnsiString& workText,
                           std::size_t* replacements) const
{
    // The working text takes the document's own storage, which has room to grow in, and hands
    // it back with the line: a page is never held twice, however large it is.
    workText = ApplyRows(memo.TakeText(), FPairs, memo.Capacity(), replacements);
    memo.ClearDocument();
    memo.AddLine(std::move(workText));
}

namespace {

// Makes ./NewFile when a search finds nothing there; true when this run made it, so that every
// output in it is new. A failure shows as the error of the first save.
bool MakeOutputFolder()
{
    TSearchRec found;
    if (TDirectorySearch("./NewFile/*", faDirectory).Next(found))
        return false;
    return CreateFolder("./NewFile");
}

// No output may land on a source: a NewFile that links back to the working folder would
// otherwise truncate the very file being converted.
TFileIdentities IdentitiesOf(const TFileNameSlot* fileNames, std::int32_t fileCount)
{
    TFileIdentities sources;
    sources.reserve(static_cast<std::size_t>(fileCount));
    for (std::int32_t i = 0; i < fileCount; ++i) {
        TFileIdentity id;
        if (IdentityOf(fileNames[i], id))
            sources.push_back(id);
    }
    return sources;
}

} // namespace

TPageReport TBatchRun::ConvertPage(const char* listedName, TDocumentBuffer& memo,
                                   AnsiString& workText, TRunObserver& observer,
                                   TRunConverters& converters) const
{
    TPageReport page;
    page.Name = listedName;
    // A page converted in the charset it declares has nothing to be noted about it.
    TListedPage source(page.Name, FEach ? nullptr : &observer);
    page.BytesRead = source.Size();
    const TRunConverters::TChoice choice = converters.For(source, page, observer);
    // The output goes into the storage the buffer holds, which an earlier page's output may
    // have lent it; the page's bytes go through workText.
    AnsiString output = memo.TakeText();
    choice.Converter.Convert(source, output, page.Replacements.data(), workText, page.Cuts.data());
    memo.SetText(std::move(output));
    page.BytesOut = memo.Text().size();
    observer.PageConverted(page, source, choice.CodePage, memo.Text());
    return page;
}

void TBatchRun::Run(const TFileNameSlot* fileNames, std::int32_t fileCount, TDocumentBuffer& memo,
                    AnsiString& workText, TRunObserver& observer, bool dryRun) const
{
    // The working text's storage serves the pages of one run; the window keeps none of it
    // between runs, however the run ends.
    struct TRelease {
        AnsiString& Text;
        ~TRelease() { AnsiString().swap(Text); }
    } release{workText};
    const bool freshFolder = !dryRun && MakeOutputFolder();
    const TFileIdentities sources = IdentitiesOf(fileNames, fileCount);
    std::optional<TRunConverters> converters;
    if (FEach)
        converters.emplace(*FEach, memo.Capacity());
    else
        converters.emplace(FPairs, memo.LeadBytes(), SystemCodePage(), memo.Capacity());
    if (!dryRun) {
        WriteEach(fileNames, fileCount, memo, workText, observer, sources, freshFolder,
                  *converters);
        return;
    }
    for (std::int32_t countdown = fileCount; countdown > 0; --countdown) {
        const TPageReport page =
            ConvertPage(fileNames[countdown - 1], memo, workText, observer, *converters);
        CheckOutputFile("./NewFile/" + page.Name, sources);
        observer.PageDone(page);
        memo.ClearDocument();
    }
}

void TBatchRun::WriteEach(const TFileNameSlot* fileNames, std::int32_t fileCount,
                          TDocumentBuffer& memo, AnsiString& workText, TRunObserver& observer,
                          const TFileIdentities& sources, bool freshFolder,
                          TRunConverters& converters) const
{
    TOutputWriter writer(sources, freshFolder);
    auto reportDone = [&] {
        for (const TPageReport& page : writer.TakeDone())
            observer.PageDone(page);
    };
    try {
        for (std::int32_t countdown = fileCount; countdown > 0; --countdown) {
            reportDone();
            memo.LendStorage(writer.TakeSpare());
            TPageReport page =
                ConvertPage(fileNames[countdown - 1], memo, workText, observer, converters);
            AnsiString output = "./NewFile/" + page.Name;
            writer.Write(std::move(output), memo.TakeText(), std::move(page));
        }
        writer.Finish();
    } catch (...) {
        // The pages before the one that failed are written whole first; if one of them fails,
        // that error is the one the run ends with, as it would be had they been written in line.
        // Either way every page written before it is reported.
        reportDone();
        try {
            writer.Finish();
        } catch (...) {
            reportDone();
            throw;
        }
        reportDone();
        throw;
    }
    reportDone();
}
