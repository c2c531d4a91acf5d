#pragma once

#include "AnsiString.h"
#include "DocumentBuffer.h"
#include "Pairs.h"
#include "ReplaceEngine.h"
#include "RunReport.h"
#include "SourceList.h"
#include "Sweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TOutputFolder;

// The run that one press of the window's button makes, and that --batch makes without a window:
// one piece of code for both, so that the list, its order, the rules, the guard of the sources
// and the messages cannot drift apart. No Qt in here.
//
// How a run flows: the complete rows become pairs (CollectPairs); the output folder is made when
// missing; then each listed page, last first, is loaded into the document buffer (line breaks
// normalised), the pairs run over it last row first (ApplyPairs), and the buffer is saved into
// NewFile under the page's name. Where the pairs allow it, a page goes from its bytes to the
// buffer in one walk (TSweep) instead, with the same bytes as the result. The first error ends
// the run and goes to the caller; what was written before it stays.

class TBatchRun {
public:
    // Prepares the pairs once for every page of the run.
    TBatchRun(const TPairTexts& pairTexts, std::int32_t pairCount);

    // Converts the listed pages, the last first, into ./NewFile. With dryRun nothing is made or
    // written: each output is only checked as the save would check it. Raises what the load,
    // the pairs and the save raise (EFOpenError, EReadError, EInvalidOperation, EFCreateError,
    // EWriteError, std::bad_alloc); the pages done before stay done.
    void Run(const TFileNameSlot* fileNames, std::int32_t fileCount, TDocumentBuffer& memo,
             AnsiString& workText, TRunObserver& observer, bool dryRun = false) const;

    // Runs the pairs over the document in memo, the last pair first, by way of workText, and
    // hands the result back to memo as one line. Counts each pair's replacements into
    // `replacements` when given. Raises EInvalidOperation when the text would grow past memo's
    // capacity; the run ends then, and neither memo nor
    // workText is read again.
    void ApplyPairs(TDocumentBuffer& memo, AnsiString& workText,
                    std::array<std::size_t, MaxPairs>* replacements = nullptr) const;

private:
    // Loads one page into memo and converts it there; its report so far comes back.
    // With a sweep for the pairs, a page up to SweepLimit bytes goes in one walk from the bytes
    // read (in workText) into memo, and a larger one in pieces (WalkInPieces); without, the page
    // is converted row by row in its own storage.
    TPageReport ConvertPage(const char* listedName, TDocumentBuffer& memo, AnsiString& workText,
                            TRunObserver& observer, const TSweep* sweep) const;
    // Reads the open page a piece at a time into `buffer` and walks each piece into memo; false
    // when the page has to go row by row instead (rows meet on it, or a stretch of PieceSize
    // bytes holds no line break), memo's text then being of no use.
    bool WalkInPieces(TPageReport& page, const TFileHandle& file, TDocumentBuffer& memo,
                      AnsiString& buffer, TRunObserver& observer, const TSweep& sweep) const;
    // The pages converted in turn while the outputs are written on the writer's thread.
    void WriteEach(const TFileNameSlot* fileNames, std::int32_t fileCount, TDocumentBuffer& memo,
                   AnsiString& workText, TRunObserver& observer, TOutputFolder& outputs,
                   const TFileIdentities& sources, const TSweep* sweep) const;

    static constexpr std::size_t SweepLimit = std::size_t{32} << 20;

    std::vector<TReplacePair> FPairs;
};
