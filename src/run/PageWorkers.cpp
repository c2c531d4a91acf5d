#include "run/PageWorkers.h"

#include <algorithm>
#include <malloc.h>
#include <system_error>
#include <utility>

namespace {

// The pages' memory a run holds, in pages as large as the largest it has met: each worker holds
// a page and its output, and a little more where the output grows.
constexpr std::uint64_t BudgetPages = 4;

// The pages a run judges by before it takes a second worker.
constexpr std::int32_t JudgedBy = 4;

// Pages smaller than this on average stay on one thread: 500 pages of 1 KB took longer on two,
// the hand-over of each page costing more than the other core saves.
constexpr std::uint64_t TwoWorkersFromBytes = 16 * 1024;

} // namespace

void TPageWorker::Needs(std::uint64_t size, std::uint64_t bytes)
{
    FBudget.Met(size);
    if (FHeld >= bytes)
        return;
    // Storage too small for the page would go as the page grows it anyway; it goes first, so
    // that the budget never counts a buffer that is only on its way out.
    TPageStorage().Output.swap(Storage.Output);
    AnsiString().swap(Storage.Read);
    FBudget.Release(FHeld);
    FHeld = 0;
    if (!FWaits || FStop == nullptr) {
        FBudget.Hold(bytes);
    } else if (!FBudget.HoldWhenThereIsRoom(bytes, *FStop, FUrgent)) {
        throw EWorkersStopped();
    }
    FHeld = bytes;
}

void TPageWorker::Done()
{
    const std::uint64_t kept = Storage.Output.capacity() + Storage.Read.capacity();
    if (kept > FHeld)
        FBudget.Hold(kept - FHeld);
    else
        FBudget.Release(FHeld - kept);
    FHeld = kept;
}

TPageWorkers::TPageWorkers(std::int32_t count, TOutputFolder* outputs, TRunObserver& observer,
                           bool oneThread)
    : FCount(count), FOutputs(outputs), FObserver(observer),
      FOneThread(oneThread || outputs == nullptr), FTwoWorkersFrom(TwoWorkersFromBytes),
      FBudget(BudgetPages), FEnd(count)
{
}

TPageWorkers::~TPageWorkers()
{
    Stop();
}

void TPageWorkers::Stop()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEnd = std::min(FEnd, FNext);
    }
    FStopping = true;
    FChanged.notify_all();
    FBudget.Wake();
    if (FHelper.joinable())
        FHelper.join();
}

void TPageWorkers::StartHelper(const TJob& job)
{
    // Threads' own heaps (glibc gives each thread that allocates an arena of its own) would keep
    // what the other thread's pages left behind, for pages of a few KB many times the pages
    // themselves: the workers allocate little apart from their storage, which they keep, and
    // share one heap. (glibc's alone: other C libraries have no such arenas.)
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
    // A thread that cannot be made leaves every page to the run's own, only slower.
    try {
        FHelper = std::thread([this, &job] {
            TPageWorker worker(FBudget, true);
            Work(job, worker, false);
        });
    } catch (const std::system_error&) {
    }
}

void TPageWorkers::PutDoneInPlace()
{
    while (!FFailed && FInPlace < FCount) {
        std::optional<TPageDone>& slot = FDone[static_cast<std::size_t>(FInPlace % Window)];
        if (!slot)
            return;
        if (!slot->Error && slot->Output) {
            try {
                FOutputs->PutInPlace(*slot->Output);
            } catch (...) {
                slot->Error = std::current_exception();
            }
            // The new file is closed, and an old output it replaced unlocked.
            slot->Output.reset();
        }
        if (slot->Error) {
            // Nothing after it is put in place, nor begun.
            FFailed = FInPlace;
            FEnd = std::min(FEnd, FInPlace + 1);
            return;
        }
        FToReport.push_back(std::move(*slot));
        slot.reset();
        FInPlaceNow = ++FInPlace;
    }
}

void TPageWorkers::Report()
{
    std::vector<TPageDone> done;
    {
        std::lock_guard<std::mutex> lock(FLock);
        done.swap(FToReport);
    }
    for (const TPageDone& page : done) {
        for (const std::string& note : page.Notes)
            FObserver.Warning(note);
        FObserver.PageDone(page.Page);
    }
}

void TPageWorkers::Work(const TJob& job, TPageWorker& worker, bool runThread)
{
    std::uint64_t judgedBytes = 0;
    for (;;) {
        std::int32_t index;
        bool direct;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock,
                          [&] { return FStopping || FNext >= FEnd || FNext < FInPlace + Window; });
            if (FStopping || FNext >= FEnd)
                return;
            index = FNext++;
            // On one thread the page is the next to be reported: it says its notes at once,
            // where its conversion meets them, as the run on one thread always has.
            direct = runThread && !FHelper.joinable();
        }
        TPageDone done(direct ? &FObserver : nullptr);
        worker.FStop = &FStopping;
        worker.FUrgent = [this, index] { return FInPlaceNow.load() == index; };
        try {
            job(index, worker, done);
        } catch (...) {
            done.Error = std::current_exception();
            // The pages after it are not begun.
            std::lock_guard<std::mutex> lock(FLock);
            FEnd = std::min(FEnd, index + 1);
        }
        worker.Done();
        const std::uint64_t bytes = done.Page.BytesRead;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FDone[static_cast<std::size_t>(index % Window)].emplace(std::move(done));
            PutDoneInPlace();
        }
        FChanged.notify_all();
        FBudget.Wake();
        if (runThread) {
            Report();
            if (!FOneThread && !FHelper.joinable() && index < JudgedBy) {
                judgedBytes += bytes;
                if (index + 1 == JudgedBy && judgedBytes >= FTwoWorkersFrom * JudgedBy)
                    StartHelper(job);
            }
        }
    }
}

void TPageWorkers::Run(const TJob& job)
{
    {
        TPageWorker worker(FBudget, false);
        Work(job, worker, true);
        // The pages the other worker still has are put in place before the run ends.
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FFailed || FInPlace >= FEnd; });
    }
    Stop();
    Report();
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFailed)
        return;
    TPageDone& failed = *FDone[static_cast<std::size_t>(*FFailed % Window)];
    for (const std::string& note : failed.Notes)
        FObserver.Warning(note);
    std::rethrow_exception(failed.Error);
}
