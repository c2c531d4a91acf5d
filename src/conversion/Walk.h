#pragma once

#include "conversion/RowSet.h"
#include "conversion/TextStorage.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// What walks over a page took, added up for the page by its converter, which owns it: each row's
// replacements, those that cut a two-byte character (where counted), the breaks made CR LF, and
// the stretches the converter handed to the rows alone. A walk adds a stretch's replacements only
// once the stretch is settled in the walk, so nothing is ever taken back out.
// Where a walk of more than TRowSet::FewRows rows keeps what it took on the stretch it is on, row
// by row, until the stretch is settled, so that a walk costs nothing for the many rows it never
// takes: made once for the pages one after another. All zero and empty between walks.
struct TWalkPending {
    std::vector<std::size_t> Counts;
    std::vector<std::size_t> Cuts;
    std::vector<std::size_t> Rows; // the rows with a count
};

struct TWalkTally {
    explicit TWalkTally(std::size_t rows) : TWalkTally(rows, FOwnPending) {}
    // With the storage a walk of many rows keeps what it took on a stretch in, kept by whoever
    // converts page after page.
    TWalkTally(std::size_t rows, TWalkPending& pending)
        : Rows(rows, 0), Cuts(rows, 0), Pending(pending)
    {
    }
    TWalkTally(const TWalkTally&) = delete;
    TWalkTally& operator=(const TWalkTally&) = delete;

private:
    TWalkPending FOwnPending; // where no storage is given

public:
    std::vector<std::size_t> Rows;
    std::vector<std::size_t> Cuts;
    std::size_t Lone = 0;
    std::size_t Handed = 0;
    TWalkPending& Pending;
};

// One walk over bytes of a page for a walkable row set: every line break made CR LF as
// NormaliseLineBreaks makes it, and at each position it reaches the first row whose search text
// stands there replaced, going on behind it. It writes to a cursor (or only counts what it would
// write) and decides nothing about what follows: it stops when it is done, when a stretch is for
// the rows alone (rows meet on it, RowSet.h says what a stretch is and why the rest of the bytes
// stay right; or it is too long a line to keep what the walk took on it), when the cursor has
// too little room for its next step, or when what it has written passes the capacity.
//
// The bytes walked must begin at the start of a page or right behind an LF of it, and end at its
// end or right behind an LF, or begin or end right behind a byte that is no lead byte, no CR and
// in no search text (TPageConverter::CutBytes): the breaks, the characters and the matches are
// then judged from the bytes walked alone. A stretch may then end at the end of the bytes walked
// without being the end of its line.
//
// Errors: Run raises std::bad_alloc; the walk is of no further use then.
class TWalk {
public:
    // The most replacements a walk keeps on one stretch, where it keeps them (rows that could
    // meet, or cuts counted): 24 bytes each. A stretch with more goes to the rows, whose memory
    // is that of the stretch and its output.
    static constexpr std::size_t MaxTaken = std::size_t{1} << 16;

    enum class TStop {
        Done,         // every byte walked is in the output, the closing CR LF not yet
        ToRows,       // [StretchBegin(), StretchEnd()) is for the rows alone: see there
        NeedsRoom,    // the cursor must hold Needed() bytes before the walk goes on
        PastCapacity, // the output has passed the capacity: the error is certain
    };

    // With countCuts, the replacements that cut a two-byte character are counted as the rows
    // would count them (TRowSet::CutsAt). What the walk takes goes into `tally`.
    TWalk(const TRowSet& rows, std::string_view bytes, TOutputCursor& out, TWalkTally& tally,
          std::size_t capacity, bool countCuts = false);
    TWalk(const TRowSet& rows, std::string_view bytes, TOutputCount& out, TWalkTally& tally,
          std::size_t capacity, bool countCuts = false);
    ~TWalk();
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    // Walks on from where it stands. After NeedsRoom it takes the same step again.
    TStop Run();

    // Hands the stretch being walked to the rows, whether or not rows meet on it (which is always
    // right): ToRows, or NeedsRoom where the bytes before it need more room first.
    TStop HandBack();

    // After ToRows: the output holds the bytes walked, converted, up to StretchBegin(), and none
    // of the stretch: the caller writes the stretch's conversion (ApplyRows of it alone) and calls
    // SkipStretch, and Run goes on behind it.
    std::size_t StretchBegin() const noexcept;
    std::size_t StretchEnd() const noexcept;
    void SkipStretch() noexcept;

    // After NeedsRoom: the size the cursor's text must reach.
    std::size_t Needed() const noexcept;

    class TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};
