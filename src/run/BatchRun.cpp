#include "run/BatchRun.h"

#include "conversion/TextStorage.h"
#include "platform/CodePage.h"
#include "platform/FileAccess.h"
#include "run/ListedPage.h"
#include "run/PageWorkers.h"

#include <exception>
#include <optional>
#include <string_view>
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

} // namespace

namespace {

// Where the output of a page goes as it is made: a new output of the run's folder, made when the
// first bytes come (not yet under its name), or, for a dry run, nothing but the check a save would
// make. What making or writing it raises waits until the page is converted, so that a page that
// fails to convert ends the run with that error, as when outputs were made only once their page
// was converted; the output's bytes are of no use from then on.
class TPageOutput final : public TOutputSink {
public:
    TPageOutput(TOutputFolder& outputs, TPageDone& done, bool dryRun) noexcept
        : FOutputs(outputs), FDone(done), FDryRun(dryRun)
    {
    }

    // Here the converted page becomes its output.
    void Put(std::string_view bytes) override
    {
        if (FDryRun || FError)
            return;
        try {
            if (!FDone.Output)
                FDone.Output = FOutputs.Begin(FDone.Page.Name);
            FOutputs.Append(*FDone.Output, bytes.data(), bytes.size());
        } catch (...) {
            FError = std::current_exception();
            FDone.Output.reset();
        }
    }

    // The page is converted, its source closed: raises what the output met.
    void Finish()
    {
        if (FDryRun)
            FOutputs.Check(FDone.Page.Name);
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    TOutputFolder& FOutputs;
    TPageDone& FDone;
    const bool FDryRun;
    std::exception_ptr FError;
};

} // namespace

void TBatchRun::ConvertPage(const std::string& name, TPageWorker& worker, TPageDone& done,
                            TRunConverters& converters, TOutputFolder& outputs, bool dryRun) const
{
    TPageReport& page = done.Page;
    TPageOutput output(outputs, done, dryRun);
    TConvertedPage converted;
    {
        TListedPage source = converters.Open(name.c_str(), page, done);
        const TRunConverters::TChoice choice = converters.For(source, page, done);
        const auto size = static_cast<std::size_t>(source.Size());
        // Whoever wants the output whole beside its page has it whole, and so does a move into
        // another code page, which reads the whole page for its declaration; a large page's
        // otherwise goes into its output a piece at a time, as it is made.
        const bool observed = done.WantsOutputs();
        const bool wantsWhole = observed || converters.Reencodes();
        const bool pieces = choice.Converter.RouteOf(size) == TPageRoute::Pieces;
        // The page's bytes (or a piece of them) and its output, each with room to grow.
        const std::size_t piece = choice.Converter.Limits().PieceSize;
        const std::size_t held = pieces ? piece : size;
        const std::size_t out = pieces && !wantsWhole ? piece : size;
        worker.Needs(size,
                     StorageFor(held, LikelyGrowth(held)) + StorageFor(out, LikelyGrowth(out)));
        converted =
            choice.Converter.Convert(source, worker.Storage, true, wantsWhole ? nullptr : &output);
        converters.Finish(choice, source, page.Name, converted);
        page.Take(converted);
        if (observed)
            done.PageConverted(page, source, choice.CodePage, converted.Text);
        // The page is closed (and unlocked) before an output held whole is made: a NewFile that
        // leads back to the pages finds the page itself there, and refuses it as a page, not as
        // a locked file.
    }
    if (converted.Streamed == 0)
        output.Put(converted.Text);
    output.Finish();
    // The output's storage takes the next page's output.
    if (converted.Streamed == 0)
        worker.Storage.Output = std::move(converted.Text);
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
        if (const std::size_t left = outputs.RemoveEndedRunsHiddenNames(pages); left > 0)
            observer.Warning("removed " + std::to_string(left) +
                             (left == 1
                                  ? " hidden file left in ./NewFile by a run that was ended"
                                  : " hidden files left in ./NewFile by runs that were ended"));
    }
    const auto count = static_cast<std::int32_t>(pages.size());
    // Whoever wants each output beside its page gets them on the run's own thread, the page
    // still open; a dry run writes nothing to share out.
    TPageWorkers workers(count, dryRun ? nullptr : &outputs, observer, observer.WantsOutputs());
    if (FTwoWorkersFrom)
        workers.SetTwoWorkersFrom(*FTwoWorkersFrom);
    workers.Run([&](std::int32_t index, TPageWorker& worker, TPageDone& done) {
        ConvertPage(pages[static_cast<std::size_t>(count - 1 - index)], worker, done, *converters,
                    outputs, dryRun);
    });
}
