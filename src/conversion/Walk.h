#pragma once

#include "conversion/RowSet.h"
#include "conversion/TextStorage.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

// One walk over bytes of a page for a walkable row set: every line break made CR LF as
// NormaliseLineBreaks makes it, and at each position it reaches the first row whose search text
// stands there replaced, going on behind it. It writes to a cursor (or only counts what it would
// write) and decides nothing about what follows: it stops when it is done, when rows meet on a
// stretch (RowSet.h says what a stretch is and why the rest of the bytes stay right), or when what
// it has written passes the capacity.
//
// The bytes walked must begin at the start of a page or right behind an LF of it, and end at its
// end or right behind an LF: the breaks are then judged from the bytes walked alone.
//
// Errors: Run raises what the cursor's room raises, and std::bad_alloc; the walk is of no further
// use then.
class TWalk {
public:
    enum class TStop {
        Done,         // every byte walked is in the output, the closing CR LF not yet
        RowsMet,      // rows meet on [MetBegin(), MetEnd()): see there
        PastCapacity, // the output has passed the capacity: the error is certain
    };

    // With countCuts, the replacements that cut a two-byte character are counted as the rows
    // would count them (TRowSet::CutsAt).
    TWalk(const TRowSet& rows, std::string_view bytes, TOutputCursor& out, std::size_t capacity,
          bool countCuts = false);
    TWalk(const TRowSet& rows, std::string_view bytes, TOutputCount& out, std::size_t capacity,
          bool countCuts = false);
    ~TWalk();
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    // Walks on from where it stands.
    TStop Run();

    // After RowsMet: the stretch where rows meet. The output holds the bytes walked, converted,
    // up to MetBegin(), and none of the stretch: the caller writes the stretch's conversion
    // (ApplyRows of it alone) and calls SkipStretch, and Run goes on behind it.
    std::size_t MetBegin() const noexcept;
    std::size_t MetEnd() const noexcept;
    void SkipStretch() noexcept;

    // What the walk took, each row's replacements and the breaks it made CR LF, without those of
    // the stretches it handed back.
    const std::size_t* Found() const noexcept;
    const std::size_t* Cuts() const noexcept;
    std::size_t LoneBreaks() const noexcept;

    class TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};
