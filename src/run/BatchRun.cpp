#include "run/BatchRun.h"

#include "conversion/RowByRow.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "run/ListedPage.h"
#include "run/MemoryBudget.h"
#include "run/OutputWriter.h"
#include "run/PagesAhead.h"

#include <optional>
#include <utility>

TBatchRun::TBatchRun(const TPairTexts& pairTexts, std::int32_t pairCount, const TCodePage& codePage,
                     std::size_t capacity)
    : FPairs(ReplacePairs(pairTexts, pairCount)), FCodePage(codePage), FCapacity(capacity)
{
}

TBatchRun::TBatchRun(const TEachPageCodePage& each, std::size_t capacity)
    : FEach(each), FCapacity(capacity)
{
}

TBatchRun MakeBatchRun(const TBoxTexts& boxes, bool eachPageCodePage, const TCodePage& codePage,
                       TPairRows& rows, std::int32_t& pairCount, std::size_t capacity)
{
    if (eachPageCodePage) {
        pairCount = CompleteRows(boxes, rows);
        return TBatchRun(TEachPageCodePage{boxes, codePage}, capacity);
    }
    TPairTexts pairTexts;
    pairCount = CollectPairs(boxes, codePage, pairTexts, rows);
    return TBatchRun(pairTexts, pairCount, codePage, capacity);
}

namespace {

// No output may land on a source: a NewFile that links back to the working folder would
// otherwise replace the very file being converted.
TFileIdentities IdentitiesOf(const TPageList& pages)
{
    TFileIdentities sources;
    sources.reserve(pages.size());
    for (const std::string& name : pages) {
        TFileIdentity id;
        if (IdentityOf(name.c_str(), id))
            sources.push_back(id);
    }
    return sources;
}

// Whether the pages of a run are worth converting ahead of the run (TPagesAhead): where there
// is a replacement every few bytes, their conversion takes longer than reading and writing them
// (on pages with a replacement every 16 bytes, three times as long), and they are not so small
// that handing them from thread to thread costs more than it saves. Where pages are cheap to
// convert, the threads' hand-overs cost a run a tenth and more. Told of each page the run
// converted itself, it judges by its first few pages.
class TAheadWorthIt {
public:
    bool After(const TPageReport& page)
    {
        constexpr std::uint64_t smallPages = 16 * 1024;
        constexpr std::uint64_t bytesPerReplacement = 64;
        constexpr int judgedBy = 4;
        if (FJudged >= judgedBy)
            return false;
        FBytes += page.BytesRead;
        for (const std::size_t count : page.Replacements)
            FReplacements += count;
        return ++FJudged == judgedBy && FBytes >= judgedBy * smallPages &&
               FReplacements * bytesPerReplacement >= FBytes;
    }

private:
    int FJudged = 0;
    std::uint64_t FBytes = 0;
    std::uint64_t FReplacements = 0;
};

// The pages' memory a run holds beside the page it converts, in pages as large as the largest it
// has met: with the page being converted, a run stays within about four of them.
constexpr std::uint64_t AheadBudgetPages = 3;

} // namespace

TPageReport TBatchRun::ConvertPage(const std::string& name, TPageStorage& storage,
                                   AnsiString& output, TRunObserver& observer,
                                   TRunConverters& converters) const
{
    TPageReport page;
    TListedPage source = converters.Open(name.c_str(), page, observer);
    const TRunConverters::TChoice choice = converters.For(source, page, observer);
    // The output goes into storage an earlier page's output may have left.
    storage.Output = std::move(output);
    TConvertedPage converted = choice.Converter.Convert(source, storage, true);
    converters.Finish(choice, source, page.Name, converted);
    page.Take(converted);
    output = std::move(converted.Text);
    if (observer.WantsOutputs())
        observer.PageConverted(page, source, choice.CodePage, output);
    return page;
}

void TBatchRun::Run(const TPageList& pages, TRunObserver& observer, bool dryRun) const
{
    // NewFile as the user has it now, made when missing; a failure shows as the error of the
    // first save. Every output goes into this open folder, whatever becomes of the name.
    TOutputFolder outputs("./NewFile", !dryRun, IdentitiesOf(pages));
    std::optional<TRunConverters> converters;
    if (FEach)
        converters.emplace(*FEach, FCapacity);
    else
        converters.emplace(FPairs, FCodePage->LeadByteSet(), *FCodePage, FCapacity);
    if (FTarget)
        converters->ReencodeInto(*FTarget);
    if (!dryRun) {
        // A run killed while it put an output in place (SIGKILL leaves no time to clean up) left
        // its hidden name behind; the next run in the folder is the first that can tell.
        if (const std::size_t left = outputs.RemoveEndedRunsHiddenNames(); left > 0)
            observer.Warning("removed " + std::to_string(left) +
                             (left == 1
                                  ? " hidden file left in ./NewFile by a run that was ended"
                                  : " hidden files left in ./NewFile by runs that were ended"));
        WriteEach(pages, observer, outputs, *converters);
        return;
    }
    TPageStorage storage;
    AnsiString output;
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        const TPageReport done = ConvertPage(*page, storage, output, observer, *converters);
        outputs.Check(done.Name);
        observer.PageDone(done);
    }
}

void TBatchRun::WriteEach(const TPageList& pages, TRunObserver& observer, TOutputFolder& outputs,
                          TRunConverters& converters) const
{
    const auto pageCount = static_cast<std::int32_t>(pages.size());
    // What the pages held beside the one being converted may take: the writer's, and those
    // converted ahead.
    TMemoryBudget budget(AheadBudgetPages);
    TOutputWriter writer(outputs, budget);
    // Declared after the writer, so that its thread stops first.
    TPagesAhead ahead(pages, converters, writer, budget);
    TAheadWorthIt aheadWorthIt;
    auto reportDone = [&] {
        for (const TPageReport& page : writer.TakeDone())
            observer.PageDone(page);
    };
    // The storage the run's own thread converts pages through.
    TPageStorage storage;
    try {
        for (std::int32_t index = 0; index < pageCount; ++index) {
            reportDone();
            TPageReport page;
            AnsiString output;
            if (!ahead.Converts(index) || !ahead.Take(index, page, output, observer)) {
                output = writer.TakeSpare();
                page = ConvertPage(pages[static_cast<std::size_t>(pageCount - 1 - index)], storage,
                                   output, observer, converters);
                budget.Met(page.BytesRead);
                // Pages converted ahead are closed by the time the run takes them: whoever wants
                // each output beside its page gets them from the run alone.
                if (aheadWorthIt.After(page) && !observer.WantsOutputs()) {
                    // From here on the run converts only the pages handed back to it.
                    AnsiString().swap(storage.Read);
                    ahead.Start(index);
                }
            }
            writer.Write(std::move(output), std::move(page));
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
