#pragma once

#include "platform/AnsiString.h"
#include "run/RunReport.h"
#include "run/SourceList.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TMemoryBudget;
class TOutputWriter;
class TRunConverters;

// The pages of a run converted ahead of it on threads of their own, so that pages with a
// replacement every few bytes, where the conversion and not the disk is what a run waits for, are
// converted beside the run. Two threads at most, one where the system reports a single core (or
// none): the run's own thread and the writer's work as well, each of these threads holds a page
// and its output while it converts, and two is what the gain was measured with.
//
// The run takes the pages in its order as ever, each whole before the next: the threads only
// convert a few pages ahead of it, and hand each over when the run comes to it, with the notes
// it gave (which the run says then, in its order) or the error it ended with (which the run
// raises then, as if it had converted that page itself). After an error no further page is
// begun. A page that is not walked whole, or whose output would grow large, is handed over
// unconverted and the run converts it itself, so that large texts are never held side by side.
// A page is begun only once its bytes and its likely output fit in the run's memory budget beside
// what the run holds already (or nothing is held): its bytes are let go when it is converted,
// its output when the run takes it.
//
// Errors: Take raises the error the page's conversion raised. The destructor stops the threads
// and waits for them; it raises nothing.
class TPagesAhead {
public:
    // The pages are the run's, in its order (the last listed first): pages[size - 1 - index] for
    // the run's index. No thread starts before Start.
    TPagesAhead(const TPageList& pages, TRunConverters& converters, TOutputWriter& writer,
                TMemoryBudget& budget);
    ~TPagesAhead();
    TPagesAhead(const TPagesAhead&) = delete;
    TPagesAhead& operator=(const TPagesAhead&) = delete;

    // Converts the pages after `index` ahead of the run. Threads that cannot be made leave the
    // pages to the run.
    void Start(std::int32_t index);

    // Whether the page at `index` is converted here.
    bool Converts(std::int32_t index) const noexcept { return FStarted && index >= FFirst; }

    // The page at `index` (Converts), once converted: its report and output, its notes said to
    // `observer` first; false when it is handed over unconverted. The pages are taken in order.
    // Raises its error.
    bool Take(std::int32_t index, TPageReport& page, AnsiString& output, TRunObserver& observer);

private:
    // A page converted ahead, and what it said on the way.
    struct TResult : TRunObserver {
        void Warning(const std::string& text) override { Notes.push_back(text); }
        std::int32_t Index = -1;
        bool Done = false;
        bool Converted = false;
        TPageReport Page;
        AnsiString Output;
        std::vector<std::string> Notes;
        std::exception_ptr Error;
        std::uint64_t Held = 0; // what the output holds of the budget
    };

    // Pages converted ahead of the one the run takes next, at most: each holds a page and its
    // output until the run takes it.
    static constexpr std::int32_t Window = 3;

    void Work();
    TResult Convert(std::int32_t index, AnsiString& read);

    const TPageList& FPages;
    const std::int32_t FFileCount;
    TRunConverters& FConverters;
    TOutputWriter& FWriter;
    TMemoryBudget& FBudget;
    std::atomic<bool> FStop{false}; // for the threads that wait for the budget
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FStarted = false;
    bool FStopping = false;
    bool FFailed = false;
    std::int32_t FFirst = 0;
    std::int32_t FNext = 0; // the next page a thread begins
    // The next page the run takes: read by the threads that wait for the budget, which the
    // page the run waits for never does.
    std::atomic<std::int32_t> FTaking{0};
    std::array<TResult, Window> FResults;
    std::vector<std::thread> FThreads;
};
