#pragma once

#include "conversion/DocumentBuffer.h"
#include "conversion/PageConverter.h"
#include "conversion/ReplaceEngine.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "run/Pairs.h"
#include "run/RunConverters.h"
#include "run/RunReport.h"
#include "run/SourceList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TOutputFolder;
class TPageDone;
class TPageWorker;

// The run that one press of the window's button makes, and that --batch makes without a window:
// one piece of code for both, so that the list, its order, the rules, the guard of the sources
// and the messages cannot drift apart. No Qt in here.
//
// How a run flows: the complete rows become pairs in the run's code page (MakeBatchRun); NewFile
// is opened once (made when missing); then the listed pages, last first, are taken whole by the
// run's thread and, where they are worth it, one more (TPageWorkers): each reads a page, converts
// it by the page converter (TPageConverter: the same bytes as the line breaks made CR LF, the
// rows applied last first, and one CR LF more) into storage of its own and writes it into a new
// output without a name; the outputs take their names in the run's order. The first error in
// that order ends the run and goes to the caller; the outputs written before it stay, and none
// after it is put in place.

class TBatchRun {
public:
    // Prepares the pairs, already in `codePage`, once for every page of the run. No page's text
    // may pass `capacity` bytes (the document buffer's limit).
    TBatchRun(const TPairTexts& pairTexts, std::int32_t pairCount, const TCodePage& codePage,
              std::size_t capacity = TDocumentBuffer::DefaultCapacity);
    // Each page in its own code page (TRunConverters).
    explicit TBatchRun(const TEachPageCodePage& each,
                       std::size_t capacity = TDocumentBuffer::DefaultCapacity);

    // Whether each page goes in its own code page, so that pages may differ in it.
    bool EachPageCodePage() const noexcept { return FEach.has_value(); }

    // --to: each output moved into `target` after the rows (TRunConverters::Finish).
    void ReencodeInto(const TCodePage& target) { FTarget = target; }

    // Converts the pages, the last first, into ./NewFile. With dryRun nothing is made or
    // written: each output is only checked as the save would check it. Raises what the load,
    // the pairs and the save raise (EFOpenError, EReadError, EInvalidOperation, EFCreateError,
    // EWriteError, std::bad_alloc; each page in its own code page, EConvertError for a row that a
    // page's code page cannot hold, or a page that is UTF-16 or UTF-32); the pages done before
    // stay done. With a target code page, EConvertError and EInvalidOperation as
    // TRunConverters::Finish raises them. The run's storage is its own: nothing of the pages
    // stays once it returns.
    void Run(const TPageList& pages, TRunObserver& observer, bool dryRun = false) const;

    // Pages whose mean size, over the first few, is at least `bytes` are taken by two workers
    // (TPageWorkers): for tests, which see two workers on small pages.
    void SetTwoWorkersFrom(std::uint64_t bytes) noexcept { FTwoWorkersFrom = bytes; }

private:
    // Converts the page listed as `name` on `worker` (by the page converter `converters` has for
    // it) and makes it its output: written into a new output of `outputs` in done.Output, not yet
    // under its name, or, for a dry run, only checked as the save would check it. Its report goes
    // into done.Page. The one place where a converted page becomes its output.
    void ConvertPage(const std::string& name, TPageWorker& worker, TPageDone& done,
                     TRunConverters& converters, TOutputFolder& outputs, bool dryRun) const;

    std::vector<TReplacePair> FPairs;
    std::optional<TCodePage> FCodePage; // the run's one code page, without FEach
    std::optional<TEachPageCodePage> FEach;
    std::size_t FCapacity;
    std::optional<TCodePage> FTarget;
    std::optional<std::uint64_t> FTwoWorkersFrom;
};

// The run the rows of the boxes (UTF-8) make, as the window's button and --batch both make it: in
// `codePage`, or with `eachPageCodePage` (--code-page auto, and where the locale leaves the code
// page to the pages: EachPageCodePageByDefault) in each page's own, `codePage` for the pages that
// say nothing of theirs. The number of each complete row goes into rows, their count into
// pairCount. Raises EConvertError as CollectPairs does, in the one code page only: in each page's
// own, a row meets a page's code page only when the page comes (Run).
TBatchRun MakeBatchRun(const TBoxTexts& boxes, bool eachPageCodePage, const TCodePage& codePage,
                       TPairRows& rows, std::int32_t& pairCount,
                       std::size_t capacity = TDocumentBuffer::DefaultCapacity);
