#pragma once

#include "platform/AnsiString.h"
#include "run/RunReport.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class TMemoryBudget;
class TOutputFolder;

// Writes the outputs of a run into its output folder on a thread of its own, so that writing one
// page overlaps with reading and converting the next on the other core. Outputs are created and
// written strictly in the order they are given, each whole and in place before the next is
// created; after an output fails, nothing more is created, so what a run leaves behind is what
// writing in line would leave.
// Small outputs are written in line, in Write itself, until the first large one starts the
// thread: for pages of a few KB the hand-over would cost more than the overlap saves.
//
// The texts it holds, queued, being written or kept as storage for later pages, are held in the
// run's memory budget; storage is kept only where the budget has room for it.
//
// Errors: Write and Finish raise the error of the first output that failed (EFCreateError,
// EWriteError, std::bad_alloc), once; the caller then stops the run. The destructor waits for
// the thread and raises nothing.
class TOutputWriter {
public:
    // Outputs go into `outputs`; both it and `budget` outlive the writer.
    TOutputWriter(TOutputFolder& outputs, TMemoryBudget& budget);
    ~TOutputWriter();
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    // Queues `text` for the output of `page` (named as page.Name is), which comes back from
    // TakeDone once it is written.
    // Waits while the queue is full, and, for a text so large that a second one beside it
    // would strain memory, until it is written. Raises the error of an earlier output, or of
    // this one when it is written in line.
    void Write(AnsiString text, TPageReport page);

    // Waits until every queued output is written. Raises the first error.
    void Finish();

    // The pages whose outputs are complete, in order, since the last call.
    std::vector<TPageReport> TakeDone();

    // Storage of a written text, for the next page to be read into; empty when there is none.
    AnsiString TakeSpare();

private:
    struct TJob {
        AnsiString Text;
        TPageReport Page;
    };

    void Work();
    void RaiseIfFailed();
    void WriteInLine(AnsiString text, TPageReport page);
    // A page whose output is complete, its text's storage kept for later pages; under FLock.
    void Written(TPageReport page, AnsiString text);

    TOutputFolder& FOutputs;
    TMemoryBudget& FBudget;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TJob> FQueue; // the front is being written while Busy
    bool FBusy = false;
    bool FStopping = false;
    std::exception_ptr FError;
    bool FErrorRaised = false;
    std::vector<TPageReport> FDone;
    std::vector<AnsiString> FSpares;
    std::thread FThread; // started by the first large output
};
