#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// The notes of a run on stderr, each a line behind the program's name. The window and --batch
// both print theirs through one of these, so that they say the same, and say it once.
//
// A page's note (TRunObserver::Warning: a page that declares another charset) can come for every
// page of a run, 500 lines that bury the one that matters. The first PageNotesShown are printed
// as they come; the rest are only counted, and the count is said in one line when the run ends.
// Writing raises nothing.
class TRunNotes {
public:
    static constexpr std::size_t PageNotesShown = 5;

    explicit TRunNotes(std::ostream& err) : FErr(err) {}
    // Says the count, when Finish has not.
    ~TRunNotes();
    TRunNotes(const TRunNotes&) = delete;
    TRunNotes& operator=(const TRunNotes&) = delete;

    // How many pages the list's cap left out; nothing when none.
    void LeftOut(std::size_t count);
    // A page's note, as the run gives it.
    void PageNote(const std::string& text);
    // Says how many page notes were only counted, when any were; once, as the run ends.
    void Finish();

private:
    std::ostream& FErr;
    std::size_t FPageNotes = 0;
    bool FFinished = false;
};
