#pragma once

#include "run/Pairs.h"
#include "run/RunReport.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// The notes of a run on stderr, each a line behind the program's name. The window and --batch
// both print theirs through one of these, so that they say the same, and say it once.
//
// A page's note can come for every page of a run, 500 lines that bury the one that matters. Of
// each kind (TRunObserver::Warning: a page that declares another charset, or none; CutNote: a page
// where matches cut two-byte characters) the first PageNotesShown are printed as they come; the
// rest are only counted, and the count is said in one line when the run ends. Writing raises
// nothing.
class TRunNotes {
public:
    static constexpr std::size_t PageNotesShown = 5;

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
    // Says how many page notes of each kind were only counted, when any were; once, as the run
    // ends.
    void Finish();

private:
    std::ostream& FErr;
    std::size_t FPageNotes = 0;
    std::size_t FHiddenUndeclared = 0; // of the page notes not shown, pages that declare none
    std::size_t FCutNotes = 0;
    bool FFinished = false;
};

// A run's observer that says the run's notes through a TRunNotes: each page's note as the run
// gives it, and the cuts of each page done. The window watches its run with one; --batch's report
// is one that prints its lines besides.
class TNotesObserver : public TRunObserver {
public:
    // `rows` as CollectPairs gives them; it outlives the observer, as `notes` does.
    TNotesObserver(TRunNotes& notes, const TPairRows& rows, std::int32_t pairCount)
        : FNotes(notes), FRows(rows), FPairCount(pairCount)
    {
    }
    void Warning(const std::string& text) override { FNotes.PageNote(text); }
    void PageDone(const TPageReport& page) override { FNotes.CutNote(page, FRows, FPairCount); }

private:
    TRunNotes& FNotes;
    const TPairRows& FRows;
    std::int32_t FPairCount;
};

// How many of a page's replacements cut a two-byte character, of all its rows.
std::size_t CutCount(const TPageReport& page);

// What cut a page's two-byte characters, naming the code page and each row by its number
// (`rows` as CollectPairs gives them): "2 matches cut a two-byte character of code page 932
// (row 1: 1, row 3: 1)". Empty when no match did.
std::string CutsText(const TPageReport& page, const TPairRows& rows, std::int32_t pairCount);
