#include "run/PagesAhead.h"

#include "conversion/PageConverter.h"
#include "conversion/TextStorage.h"
#include "run/ListedPage.h"
#include "run/MemoryBudget.h"
#include "run/OutputWriter.h"
#include "run/RunConverters.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// Output beyond this is for the run's own thread to make: such texts side by side would strain
// memory.
constexpr std::size_t LargeOutput = std::size_t{64} << 20;
// A thread's storage for the pages' bytes that it keeps from page to page.
constexpr std::size_t KeptReadStorage = std::size_t{1} << 20;

} // namespace

TPagesAhead::TPagesAhead(const TPageList& pages, TRunConverters& converters, TOutputWriter& writer,
                         TMemoryBudget& budget)
    : FPages(pages), FFileCount(static_cast<std::int32_t>(pages.size())), FConverters(converters),
      FWriter(writer), FBudget(budget)
{
}

TPagesAhead::~TPagesAhead()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FStop = true;
    FChanged.notify_all();
    FBudget.Wake();
    for (std::thread& thread : FThreads)
        thread.join();
}

void TPagesAhead::Start(std::int32_t index)
{
    if (FStarted || index + 1 >= FFileCount)
        return;
    FFirst = index + 1;
    FNext = FFirst;
    FTaking = FFirst;
    const unsigned cores = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < cores; ++i) {
        try {
            FThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    FStarted = !FThreads.empty();
}

TPagesAhead::TResult TPagesAhead::Convert(std::int32_t index, AnsiString& read)
{
    TResult result;
    result.Index = index;
    try {
        TListedPage source = FConverters.Open(
            FPages[static_cast<std::size_t>(FFileCount - 1 - index)].c_str(), result.Page, result);
        const TRunConverters::TChoice choice = FConverters.For(source, result.Page, result);
        const auto size = static_cast<std::size_t>(source.Size());
        const std::uint64_t bytes = size;
        const std::uint64_t output = size + LikelyGrowth(size);
        FBudget.Met(size);
        if (choice.Converter.RouteOf(size) == TPageRoute::WholeWalk &&
            FBudget.HoldWhenThereIsRoom(bytes + output, FStop,
                                        [&] { return FTaking.load() == index; })) {
            struct THeld {
                TMemoryBudget& Budget;
                std::uint64_t Bytes;
                ~THeld() { Budget.Release(Bytes); }
            } held{FBudget, bytes + output};
            TPageStorage storage{FWriter.TakeSpare(), std::move(read)};
            std::optional<TConvertedPage> converted =
                choice.Converter.ConvertWithin(source, storage, true, LargeOutput);
            // The bytes of a page of some size go with it, so that the budget holds them no
            // longer than it counts them; small storage stays for the next page.
            read = std::move(storage.Read);
            if (read.capacity() >= KeptReadStorage)
                AnsiString().swap(read);
            result.Converted = converted.has_value();
            if (converted) {
                FConverters.Finish(choice, source, result.Page.Name, *converted);
                result.Page.Take(*converted);
                result.Output = std::move(converted->Text);
                result.Held = result.Output.capacity();
                FBudget.Hold(result.Held);
            }
        }
    } catch (...) {
        result.Error = std::current_exception();
    }
    if (!result.Converted && !result.Error) {
        // The run reads the page again, and says its notes then.
        result.Notes.clear();
        result.Page = TPageReport();
    }
    return result;
}

void TPagesAhead::Work()
{
    AnsiString read; // the thread's own storage for the pages' bytes
    for (;;) {
        std::int32_t index;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [this] {
                return FStopping || FFailed || FNext >= FFileCount || FNext < FTaking + Window;
            });
            if (FStopping || FFailed || FNext >= FFileCount)
                return;
            index = FNext++;
        }
        TResult result = Convert(index, read);
        {
            std::lock_guard<std::mutex> lock(FLock);
            // A page begun is always handed over, so the run never waits for one in vain.
            FFailed = FFailed || result.Error;
            result.Done = true;
            FResults[static_cast<std::size_t>(index % Window)] = std::move(result);
        }
        FChanged.notify_all();
    }
}

bool TPagesAhead::Take(std::int32_t index, TPageReport& page, AnsiString& output,
                       TRunObserver& observer)
{
    TResult result;
    {
        std::unique_lock<std::mutex> lock(FLock);
        TResult& slot = FResults[static_cast<std::size_t>(index % Window)];
        FChanged.wait(lock, [&] { return slot.Done && slot.Index == index; });
        result = std::move(slot);
        slot.Done = false;
        FTaking = index + 1;
    }
    FChanged.notify_all();
    // The writer holds the output from here on.
    FBudget.Release(result.Held);
    for (const std::string& note : result.Notes)
        observer.Warning(note);
    if (result.Error)
        std::rethrow_exception(result.Error);
    if (!result.Converted)
        return false;
    page = std::move(result.Page);
    output = std::move(result.Output);
    return true;
}
