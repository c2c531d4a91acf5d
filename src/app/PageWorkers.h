#pragma once

#include "AnsiString.h"
#include "BatchRun.h"
#include "DocumentBuffer.h"
#include "FileAccess.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The pages of a run worked on by two threads, the caller's and one more, so that a run uses
// both cores of a desktop: each thread takes the next page, reads it and converts it on its own,
// then waits for the page's turn to create and write its output. The second thread starts only
// once a page is large enough to be worth handing over. The turns go in page order, so
// outputs are created strictly in the order of the pages, each whole before the next is
// created; the observer hears of a page in its turn, in the same order, from either thread.
//
// A page larger than the limit given is read and converted only in its turn, while the other
// thread holds at most a page below the limit: a run never holds two large pages at once.
//
// What a failure leaves is what working in line would leave: the error of a page (its read, its
// conversion or its output) takes effect in the page's turn, after every page before it is
// written; no later page gets a turn, so none is created. A later page may have been read
// meanwhile; reading changes nothing.
class TPageWorkers {
public:
    struct TPageJob {
        const char* Name;      // as listed
        AnsiString* Source;    // the bytes read, in storage of the thread's own
        TDocumentBuffer* Memo; // where the output is made, the thread's own
        AnsiString* WorkText;  // the thread's own
        TRunObserver* Notes;   // gathers the page's warnings until its turn
    };
    // Converts the page whose bytes are in *Source into *Memo; its report comes back.
    using TConvert = std::function<TPageReport(const TPageJob&)>;

    // `names` in the order the pages are handled; `memo` and `workText` serve the caller's thread
    // (memo's capacity and lead bytes serve the other's as well).
    TPageWorkers(std::vector<const char*> names, TDocumentBuffer& memo, AnsiString& workText,
                 const TFileIdentities& keepUnchanged, bool freshFolder, std::size_t holdAtMost,
                 TConvert convert, TRunObserver& observer);

    // Works the pages through. Raises the error of the earliest page that failed
    // (EFOpenError, EReadError, EInvalidOperation, EFCreateError, EWriteError, std::bad_alloc),
    // once every page before it is written. `memo` is left empty, its storage given back.
    void Run();

private:
    struct TThreadState {
        TDocumentBuffer* Memo;
        AnsiString* WorkText;
        AnsiString Source;
        // The caller's thread starts the other with it, once a page is worth it.
        std::function<void()> StartsHelper;
    };

    void Work(TThreadState& state);
    void StartHelperFor(const TPageReport& page, TThreadState& state);
    // Takes the next page; false when there is none left to take.
    bool TakeNext(std::size_t& index);
    // Reads the page into the thread's storage and converts it; false, with nothing read or
    // converted, when it is larger than holdAtMost.
    bool ReadAndConvert(std::size_t index, TThreadState& state, std::size_t holdAtMost,
                        TPageReport& page, std::vector<std::string>& warnings);
    // Waits for the page's turn; false when the run stopped before it.
    bool AwaitTurn(std::size_t index);
    void EndTurn(std::size_t index, std::exception_ptr error);

    const std::vector<const char*> FNames;
    TDocumentBuffer& FMemo;
    AnsiString& FWorkText;
    const TFileIdentities& FKeepUnchanged;
    const bool FFreshFolder;
    const std::size_t FHoldAtMost;
    const TConvert FConvert;
    TRunObserver& FObserver;

    std::mutex FLock;
    std::condition_variable FTurnChanged;
    std::size_t FNext = 0;
    std::size_t FTurn = 0;
    std::size_t FStopAt; // no page from here on gets its turn
    std::exception_ptr FError;
    std::jthread FHelper;
};
