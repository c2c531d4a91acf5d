#include "run/OutputWriter.h"

#include "platform/FileAccess.h"
#include "run/MemoryBudget.h"

#include <system_error>
#include <utility>

namespace {

// Two pages waiting besides the one being written keep the writer busy while the reader runs
// ahead; more would only hold memory.
constexpr std::size_t QueueLength = 2;
// A text this large is written before the next page is read, so that a run holds one large
// page at a time.
constexpr std::size_t LargeText = std::size_t{64} << 20;
// Storage kept for the pages to come: each buffer is about a page, two for each thread that
// converts pages. A large text's storage is let go.
constexpr std::size_t SparesKept = 4;
// Outputs smaller than this are written in line until a larger one comes. 500 pages of 1 KB
// took 17 ms handed to the thread and 11 ms in line; 500 pages of 100 KB, 43 ms handed over
// and 53 ms in line.
constexpr std::size_t WorthTheThread = 16 * 1024;

} // namespace

TOutputWriter::TOutputWriter(TOutputFolder& outputs, TMemoryBudget& budget)
    : FOutputs(outputs), FBudget(budget)
{
}

TOutputWriter::~TOutputWriter()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TOutputWriter::Work()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStopping || (!FQueue.empty() && !FError); });
        // What is still queued when the run stops is written first: those pages come before
        // the one that stopped it. After a failed output nothing more is created.
        if (FQueue.empty() || FError)
            return;
        FBusy = true;
        TJob& job = FQueue.front();
        lock.unlock();
        std::exception_ptr error;
        try {
            FOutputs.Save(job.Page.Name, job.Text.data(), job.Text.size());
        } catch (...) {
            error = std::current_exception();
        }
        FBudget.Release(job.Text.capacity());
        lock.lock();
        FBusy = false;
        if (error) {
            FError = error;
        } else {
            Written(std::move(job.Page), std::move(job.Text));
        }
        FQueue.pop_front();
        if (error) {
            for (const TJob& dropped : FQueue)
                FBudget.Release(dropped.Text.capacity());
            FQueue.clear();
        }
        FChanged.notify_all();
    }
}

void TOutputWriter::RaiseIfFailed()
{
    if (FError && !FErrorRaised) {
        FErrorRaised = true;
        std::rethrow_exception(FError);
    }
}

void TOutputWriter::WriteInLine(AnsiString text, TPageReport page)
{
    FOutputs.Save(page.Name, text.data(), text.size());
    std::lock_guard<std::mutex> lock(FLock);
    Written(std::move(page), std::move(text));
}

void TOutputWriter::Written(TPageReport page, AnsiString text)
{
    FDone.push_back(std::move(page));
    if (FSpares.size() < SparesKept && text.capacity() < LargeText &&
        FBudget.HoldIfThereIsRoom(text.capacity()))
        FSpares.push_back(std::move(text));
}

void TOutputWriter::Write(AnsiString text, TPageReport page)
{
    if (!FThread.joinable()) {
        if (text.size() < WorthTheThread) {
            WriteInLine(std::move(text), std::move(page));
            return;
        }
        // A thread that cannot be made leaves the writing in line, only slower.
        try {
            FThread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            WriteInLine(std::move(text), std::move(page));
            return;
        }
    }
    const bool large = text.size() >= LargeText;
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FError || FQueue.size() < QueueLength; });
    RaiseIfFailed();
    if (FError)
        return;
    FBudget.Hold(text.capacity());
    FQueue.push_back({std::move(text), std::move(page)});
    FChanged.notify_all();
    if (large) {
        FChanged.wait(lock, [this] { return FError || FQueue.empty(); });
        RaiseIfFailed();
    }
}

void TOutputWriter::Finish()
{
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FError || FQueue.empty(); });
    RaiseIfFailed();
}

std::vector<TPageReport> TOutputWriter::TakeDone()
{
    std::lock_guard<std::mutex> lock(FLock);
    return std::exchange(FDone, {});
}

AnsiString TOutputWriter::TakeSpare()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FSpares.empty())
        return {};
    AnsiString spare = std::move(FSpares.back());
    FSpares.pop_back();
    FBudget.Release(spare.capacity());
    return spare;
}
