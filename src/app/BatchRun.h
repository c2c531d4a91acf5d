#pragma once

#include "AnsiString.h"
#include "CodePage.h"
#include "DocumentBuffer.h"
#include "ReplaceEngine.h"
#include "Sweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

struct TCommandLine;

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

inline constexpr int MaxFiles = 500;
// NAME_MAX + 1: every name the directory search can report fits whole, with its ending zero.
inline constexpr std::size_t NameSlotSize = 256;
using TFileNameSlot = char[NameSlotSize];

// Lists the "*.htm" entries of the working folder into `fileNames` (each slot all zero before),
// in the search's order, at most MaxFiles; plain directories are passed over. Returns how many
// were taken. With `leftOut`, the entries the cap left out are counted into it; without, the
// search stops at the cap, as the window's does.
std::int32_t ScanSourceFiles(TFileNameSlot* fileNames, std::size_t* leftOut = nullptr);

inline constexpr int MaxPairs = 5;
using TBoxTexts = std::array<std::string, 2 * MaxPairs>; // Edit1 to Edit10, as UTF-8
using TPairTexts = std::array<AnsiString, 2 * MaxPairs>;
using TPairRows = std::array<int, MaxPairs>; // the row each pair came from, 1 to 5

// Takes the complete rows (both texts non-empty), row 1 first and without gaps, into pairTexts
// (search, replacement, ...) converted into the code page, and the row of each pair into rows.
// Returns the number of pairs. Raises EConvertError naming the row and the box when a text
// holds a character the code page cannot hold.
std::int32_t CollectPairs(const TBoxTexts& boxes, const TCodePage& codePage, TPairTexts& pairTexts,
                          TPairRows& rows);

// What became of one page, for the report.
struct TPageReport {
    AnsiString Name; // as listed
    // Replacements made by each pair, pair 1 first.
    std::array<std::size_t, MaxPairs> Replacements{};
    std::uint64_t BytesRead = 0;
    std::uint64_t BytesOut = 0; // what the output has, or would have in a dry run
};

// What a run tells on its way. Raises nothing.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void PageDone(const TPageReport& /*page*/) {}
    // A note for the user (UTF-8, no line break): a page that declares another charset.
    virtual void Warning(const std::string& /*text*/) {}
};

// The charset a page declares in its first 1024 bytes, with <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">, letter case ignored; empty when
// it declares none.
std::string DeclaredCharset(std::string_view page);
inline constexpr std::size_t CharsetWindow = 1024;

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
                   AnsiString& workText, TRunObserver& observer, const TFileIdentities& sources,
                   bool freshFolder, const TSweep* sweep) const;

    static constexpr std::size_t SweepLimit = std::size_t{32} << 20;

    std::vector<TReplacePair> FPairs;
};

// The whole of `wordmill --batch`: scans the working folder, runs, prints the report to `out`
// and notes and errors to `err`. Returns the exit status: 0 when every page was written, 1
// after an error.
int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err);
