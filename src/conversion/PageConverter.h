#pragma once

#include "platform/AnsiString.h"
#include "platform/CodePage.h"
#include "conversion/ReplaceEngine.h"
#include "conversion/RowSet.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

class TOutputCursor;
class TPageSource;

// The conversion of whole pages, as fast as the rows allow and always with ConvertRowByRow's
// bytes, counts and errors. It owns every choice of how a page goes:
// - rows that can never go in one walk (TRowSet::Walkable): the page row by row, read whole;
// - otherwise a page of up to WholePageLimit bytes is read whole and walked in one go, and a
//   larger one is read and walked in pieces of about PieceSize bytes, each cut right behind an
//   LF, so that it is held about once beside its output;
// - a stretch where the rows meet goes row by row alone (ApplyRows), the rest of the page stays
//   in the walk (RowSet.cpp says why that is the same);
// - the output's storage is sized for a page's likely growth, and grows by half while it is small;
//   a page whose output grows large is counted first (a walk that only counts, over the whole
//   page), so that one whose output would pass the capacity is refused before its storage grows
//   large, and one that fits grows its storage once more, to its exact size.
//
// Memory: the page's bytes (or a piece of them) and its output; while a growing page is counted,
// a second piece buffer. The output storage keeps room for the closing CR LF.
//
// Errors: Convert raises EInvalidOperation(Messages::MemoTooLarge) where ConvertRowByRow would,
// and for a page larger than the capacity before anything is read or allocated; what the source
// raises (EReadError); std::bad_alloc. `out` then holds no useful text and no count has
// changed. Convert changes no state, so one converter can serve several threads at once.
class TPageConverter {
public:
    // Where a page stops being read whole, and its output stops growing as it goes.
    struct TLimits {
        std::size_t WholePageLimit = std::size_t{32} << 20;
        std::size_t PieceSize = std::size_t{8} << 20;
        std::size_t LargeOutput = std::size_t{64} << 20;
    };

    // The rows in row order (applied last first); `limits` lets tests cut small pages.
    TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                   std::size_t capacity);
    TPageConverter(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes,
                   std::size_t capacity, TLimits limits);

    // The output for the page `source` gives, in `out`, whose storage is used again where it is
    // large enough (its bytes are overwritten). `counts` and `cuts`, when given, have one entry
    // per row, to which each row's replacements are added, and those of them that cut a two-byte
    // character, as ConvertRowByRow counts them. `read` is storage for the page's bytes, kept
    // between pages so that they go through storage of one size.
    void Convert(TPageSource& source, AnsiString& out, std::size_t* counts, AnsiString& read,
                 std::size_t* cuts = nullptr) const;

    // Convert for a page converted ahead, beside another, which must not take much memory: false,
    // with nothing counted and `out` of no use, for a page that is not walked whole or whose
    // output would pass `outputLimit` bytes; the caller then converts it with Convert. Raises as
    // Convert does.
    bool ConvertWithin(TPageSource& source, AnsiString& out, std::size_t* counts, AnsiString& read,
                       std::size_t* cuts, std::size_t outputLimit) const;

private:
    class TPageRoom;
    struct TOutgrown {};

    // What a walk over bytes found: each row's replacements, those that cut a character (where
    // asked), and the breaks made CR LF.
    struct TFound {
        std::size_t Rows[TRowSet::MaxRows] = {};
        std::size_t Cuts[TRowSet::MaxRows] = {};
        bool CountCuts = false;
        std::size_t Lone = 0;
    };

    void WalkWhole(TPageSource& source, AnsiString& out, TFound& found, AnsiString& read,
                   std::size_t outputLimit = 0) const;
    void AddCounts(const TFound& found, std::size_t* counts, std::size_t* cuts) const noexcept;
    void WalkInPieces(TPageSource& source, AnsiString& out, TFound& found, AnsiString& read) const;
    // Walks `bytes` into `out` (a cursor or a count), the stretches where rows meet row by row;
    // false when the output passed the capacity.
    template <typename TCursor>
    bool WalkBytes(std::string_view bytes, TCursor& out, TFound& found) const;
    // The length of the output of the whole page, closing CR LF included, with every row's
    // replacements, raising where the output is certain to pass the capacity.
    // `page` is the whole page where it is held, otherwise it is read from the source again.
    std::size_t CountOutput(TPageSource& source, std::optional<std::string_view> page) const;
    // Ends a walked page: checks the lengths and adds the closing CR LF.
    void Finish(std::size_t size, const TFound& found, TOutputCursor& out) const;

    TRowSet FRows;
    std::size_t FCapacity;
    TLimits FLimits;
};
