#pragma once

#include "conversion/PageConverter.h"
#include "platform/FileAccess.h"
#include "run/MemoryBudget.h"
#include "run/RunReport.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TCodePage;
class TPageSource;

// What became of one page that a worker took: its report, the notes it gave, its output written
// but not yet under its name, or the error it ended with. Its notes go to the run's observer
// straight away where the page is the next the run reports (`direct`), and wait with the page
// otherwise, to be said in the run's order.
class TPageDone final : public TRunObserver {
public:
    explicit TPageDone(TRunObserver* direct = nullptr) noexcept : FDirect(direct) {}

    void Warning(const std::string& text) override
    {
        if (FDirect)
            FDirect->Warning(text);
        else
            Notes.push_back(text);
    }
    bool WantsOutputs() const override { return FDirect && FDirect->WantsOutputs(); }
    void PageConverted(const TPageReport& page, TPageSource& source, const TCodePage& codePage,
                       std::string_view output) override
    {
        if (FDirect)
            FDirect->PageConverted(page, source, codePage, output);
    }

    TPageReport Page;
    std::vector<std::string> Notes;
    std::optional<TOutputFolder::TNewOutput> Output;
    std::exception_ptr Error;

private:
    TRunObserver* FDirect;
};

// A thread that takes pages, with the storage it converts them through, held in the run's memory
// budget for as long as it keeps it.
class TPageWorker {
public:
    // `waits`: the worker waits for room in the budget before it takes a large page (the second
    // worker); the run's own thread never waits, so that the run always goes on.
    TPageWorker(TMemoryBudget& budget, bool waits) noexcept : FBudget(budget), FWaits(waits) {}
    ~TPageWorker() { FBudget.Release(FHeld); }
    TPageWorker(const TPageWorker&) = delete;
    TPageWorker& operator=(const TPageWorker&) = delete;

    // A page of `size` bytes comes, whose conversion will hold about `bytes` bytes: storage too
    // small for it goes, and the room for it is held. A worker that waits goes on once the run
    // waits for this very page, whatever is held. Raises EWorkersStopped where the run stops
    // meanwhile (the page is then of no use).
    void Needs(std::uint64_t size, std::uint64_t bytes);
    // The page is done: the budget holds what the storage keeps for the next.
    void Done();

    TPageStorage Storage;

private:
    friend class TPageWorkers;
    TMemoryBudget& FBudget;
    const bool FWaits;
    std::uint64_t FHeld = 0;
    const std::atomic<bool>* FStop = nullptr;
    std::function<bool()> FUrgent;
};

// A worker's page that is of no use: the run stopped before the first page in its order failed.
struct EWorkersStopped {};

// The pages of a run taken whole, in the run's order, by the run's own thread and, where the
// pages are worth it, by one more: each worker reads, converts and writes a page into its new
// output (not yet under its name) by the job it is given, and whoever finishes the page the run
// reports next puts the outputs in place, in the run's order, each once every page before it is
// in place. So a run leaves behind what it would on one thread: the outputs of the pages before
// the first that fails in the run's order, none of a page after it. What the pages say (their
// notes, then PageDone) is said on the run's own thread, in the run's order.
//
// The second worker takes at most a few pages ahead of the first page not yet in place, and a
// page only where the memory budget has room for it beside the other worker's (or the run waits
// for that page).
//
// Errors: Run raises the error of the first page in the run's order that failed (its job's, or
// that of putting its output in place), once every page before it is reported.
class TPageWorkers {
public:
    // The job of page `index` (0 first in the run's order), on `worker`, into `done`.
    using TJob = std::function<void(std::int32_t index, TPageWorker& worker, TPageDone& done)>;

    // `count` pages; their outputs go into `outputs`, or nowhere (nullptr: a dry run, on one
    // thread). With `oneThread`, the run's thread takes every page.
    TPageWorkers(std::int32_t count, TOutputFolder* outputs, TRunObserver& observer,
                 bool oneThread);
    ~TPageWorkers();
    TPageWorkers(const TPageWorkers&) = delete;
    TPageWorkers& operator=(const TPageWorkers&) = delete;

    // Whether a second worker takes pages from now on.
    bool TwoWorkers() const noexcept { return FHelper.joinable(); }

    // Pages whose mean size, over the first few, is at least this are taken by two workers; the
    // tests lower it to see two workers on small pages.
    void SetTwoWorkersFrom(std::uint64_t bytes) noexcept { FTwoWorkersFrom = bytes; }

    void Run(const TJob& job);

private:
    // Pages taken ahead of the first not yet in place, at most.
    static constexpr std::int32_t Window = 4;

    void Work(const TJob& job, TPageWorker& worker, bool runThread);
    // The pages done, in order, put in place; under FLock.
    void PutDoneInPlace();
    // Says the pages put in place since the last call to the observer; on the run's thread.
    void Report();
    void StartHelper(const TJob& job);
    void Stop();

    const std::int32_t FCount;
    TOutputFolder* FOutputs;
    TRunObserver& FObserver;
    const bool FOneThread;
    std::uint64_t FTwoWorkersFrom;
    TMemoryBudget FBudget;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::atomic<bool> FStopping{false};
    std::int32_t FNext = 0;                   // the next page a worker takes
    std::int32_t FInPlace = 0;                // the first page not yet put in place
    std::atomic<std::int32_t> FInPlaceNow{0}; // the same, for a worker waiting for the budget
    std::int32_t FEnd; // no page from here on is taken: FCount, or past a failed one
    std::optional<std::int32_t> FFailed; // the first page in order that failed, once in turn
    std::array<std::optional<TPageDone>, Window> FDone;
    std::vector<TPageDone> FToReport;
    std::thread FHelper;
};
