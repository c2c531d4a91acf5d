#pragma once

#include "run/Pairs.h"
#include "run/RunReport.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The notes of a run on stderr, each a line behind the program's name. The window and --batch
// both print theirs through one of these, so that they say the same, and say it once.
//
// A page's note can come for every page of a run, 500 lines that bury the one that matters. Of
// each kind (TRunObserver::Warning: a page that declares another charset, or none; CutNote: a page
// where matches cut two-byte characters) the first PageNotesShown are printed as they come; the
// rest are only counted, and the count is said in one line when the run ends. Writing raises
// nothing but std::bad_alloc, as a line is kept.
//
// A window user never sees stderr, so every line said is also kept (Said), for the window to
// show once the run is over.
class TRunNotes {
public:
    static constexpr std::size_t PageNotesShown = 5;
    // How many characters of a search text NothingReplaced shows; "..." stands for the rest.
    static constexpr std::size_t SearchShown = 40;

    // The note of LeftOut, without the program's name; empty when count is 0.
    static std::string LeftOutText(std::size_t count);

    explicit TRunNotes(std::ostream& err) : FErr(err) {}
    // Says the counts, when Finish has not.
    ~TRunNotes();
    TRunNotes(const TRunNotes&) = delete;
    TRunNotes& operator=(const TRunNotes&) = delete;

    // How many pages the list's cap left out; nothing when none.
    void LeftOut(std::size_t count);
    // A page's note, as the run gives it.
    void PageNote(const std::string& text);
    // The note of a page done (written, or checked in a dry run) where matches cut a two-byte
    // character (CutsText); nothing for a page without such a match.
    void CutNote(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount);
    // The note of a row (its number, and its search text as typed, UTF-8, the first SearchShown
    // characters of a longer one) that replaced nothing on any page of a run that went through
    // every page.
    void NothingReplaced(std::int32_t row, const std::string& search);
    // How many more rows replaced nothing, past the first PageNotesShown that were noted one by
    // one (a run of hundreds of rows from a pair file).
    void MoreNothingReplaced(std::size_t count);
    // Says how many page notes of each kind were only counted, when any were; once, as the run
    // ends.
    void Finish();

    // Every line said so far, in order, as on stderr but without the program's name and the line
    // break.
    const std::vector<std::string>& Said() const { return FSaid; }

private:
    // Writes one line behind the program's name, and keeps it.
    void Say(std::string text);

    std::ostream& FErr;
    std::vector<std::string> FSaid;
    std::size_t FPageNotes = 0;
    std::size_t FHiddenUndeclared = 0; // of the page notes not shown, pages that declare none
    std::size_t FCutNotes = 0;
    bool FFinished = false;
};

// A run's observer that says the run's notes through a TRunNotes: each page's note as the run
// gives it, the cuts of each page done, and, once the run has gone through every page, the rows
// that replaced nothing anywhere. The window watches its run with one; --batch's report is one
// that prints its lines besides.
class TNotesObserver : public TRunObserver {
public:
    // `rows` as CollectPairs gives them; it outlives the observer, as `notes` does.
    TNotesObserver(TRunNotes& notes, const TPairRows& rows, std::int32_t pairCount)
        : FNotes(notes), FRows(rows), FPairCount(pairCount)
    {
    }
    void Warning(const std::string& text) override { FNotes.PageNote(text); }
    void PageDone(const TPageReport& page) override;

    // The run went through every page: each complete row that replaced nothing on any of them
    // is noted, its search text taken from `boxes` (UTF-8, as MakeBatchRun took them). Nothing
    // when no page was done: a row can only miss on a page there is.
    void RunEnded(const TBoxTexts& boxes);

private:
    TRunNotes& FNotes;
    const TPairRows& FRows;
    std::int32_t FPairCount;
    std::size_t FPagesDone = 0;
    std::vector<std::size_t> FReplacements; // of each pair, over the pages done
};

// How many of a page's replacements cut a two-byte character, of all its rows.
std::size_t CutCount(const TPageReport& page);

// What cut a page's two-byte characters, naming the code page and each row by its number
// (`rows` as CollectPairs gives them): "2 matches cut a two-byte character of code page 932
// (row 1: 1, row 3: 1)". Empty when no match did.
std::string CutsText(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount);
