#pragma once

#include "AnsiString.h"
#include "CodePage.h"
#include "ReplaceEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The whole conversion of one page in a single walk over its bytes: the line breaks made CR LF,
// every row's replacements and the closing CR LF, giving the very bytes of the row-by-row way
// (NormaliseLineBreaks, then each pair's Apply from the last row to the first, then CR LF).
//
// Some row sets can never go in one walk (For refuses them). Others can on almost every page,
// but rows that share bytes at their ends could meet on some page: the search texts of two rows
// overlapping there, or a replacement making the search text of a row applied after it. Matching
// is by bytes, so in a two-byte code page this is common: a text ending in the second byte of a
// character and another beginning with that byte as a first byte. For these sets the walk looks
// at the few bytes around each of its replacements, and a page where rows do meet is converted
// row by row instead, so the output is always the row-by-row way's.
//
// Errors: For raises nothing but std::bad_alloc. Convert raises
// EInvalidOperation(Messages::MemoTooLarge) exactly where the row-by-row way raises it: when the
// page with its line breaks made CR LF is longer than capacity, or when a row would leave the
// text longer than capacity; `out` then holds no useful text and no count has changed. It raises
// std::bad_alloc or std::length_error when `out` cannot grow. Convert changes no state, so one
// sweep can serve several threads at once.
class TSweep {
public:
    // The most rows one walk looks for; the window has five.
    static constexpr std::size_t MaxRows = 8;

    // A sweep for `pairs` (in row order, applied last first) under `leadBytes`; nullopt for row
    // sets that one walk can never convert: a search text or a replacement holding CR or LF, an
    // empty replacement, a replacement that could make its own row's search text (one holding it
    // included), more than MaxRows rows.
    static std::optional<TSweep> For(const std::vector<TReplacePair>& pairs,
                                     const TLeadByteSet& leadBytes);

    // Whether some page could need the row-by-row way: whether rows could meet.
    bool ChecksPages() const noexcept { return FChecksPages; }

    // The output for the page bytes `raw` (which must not lie in `out`), in `out`, whose storage
    // is used again when it is large enough; its bytes from before are overwritten, not cleared
    // first. With `counts` (one per row, in row order), each row's replacements are added
    // to its entry, as Apply adds them. True when the page went in one walk, false when rows met
    // on it and it was converted row by row.
    bool Convert(std::string_view raw, AnsiString& out, std::size_t capacity,
                 std::size_t* counts = nullptr) const;

    // Where a piece of a page may end in `bytes`, which begin where a piece may begin: just
    // behind the last LF, or 0 when there is none. No search text and no line break of the page
    // is cut there.
    std::size_t PieceEnd(std::string_view bytes) const noexcept;

    // A page too large to hold beside its output, converted piece by piece in page order, each
    // piece ending where PieceEnd says (the last at the page's end): the same bytes in `out`
    // as Convert's, and the same errors, given at End. Add raises EInvalidOperation where the
    // error is certain already, and returns false, with `out` of no further use, where the page
    // has to go row by row instead: rows meet on the piece, or the output passed the capacity
    // where that is not yet certain to be an error.
    class TPieces {
    public:
        TPieces(const TSweep& sweep, AnsiString& out, std::size_t pageSize, std::size_t capacity);
        bool Add(std::string_view piece);
        // Adds the closing CR LF, and each row's replacements to `counts` when given.
        void End(std::size_t* counts = nullptr);

    private:
        const TSweep& FSweep;
        AnsiString& FOut;
        const std::size_t FCapacity;
        std::size_t FWritten = 0;
        std::size_t FNormalised = 0; // the pieces' bytes with their line breaks made CR LF
        std::array<std::size_t, MaxRows> FFound{};
    };

    // The widest vectors a walk may use, in bits: 0 for none, 128 (SSE2), 256 (AVX2) or 512
    // (AVX-512BW), within what the processor has; 512 unless limited. For tests, which hold
    // each narrower path against the rules on a machine that has the wider; takes effect for
    // walks that start afterwards.
    static void LimitVectorBits(unsigned bits) noexcept;

private:
    TSweep(std::vector<TReplacePair> pairs, const TLeadByteSet& leadBytes);

    // One replacement of the walk: the row, and where its search text stood in the page.
    struct TTaken {
        std::size_t At;
        std::size_t Row;
    };

    struct TWalked;
    template <std::size_t RowCount> class TWalk;

    // Raises EInvalidOperation(Messages::MemoTooLarge) when the page, `normalised` bytes with
    // its line breaks made CR LF, or the text after a row would be longer than capacity, with
    // `found` replacements for each row.
    void CheckLengths(std::size_t normalised, const std::array<std::size_t, MaxRows>& found,
                      std::size_t capacity) const;

    // Whether the rows meet on `raw` around the replacements of the walk (in page order).
    bool RowsMeet(std::string_view raw, const std::vector<TTaken>& taken) const;
    // Whether the search text of `row` stands in `raw` overlapping the occurrence `taken`.
    bool SearchOverlaps(std::string_view raw, const TTaken& taken, std::size_t row) const;
    // Whether the copy of the replacement that taken[k] put in could make the search text of
    // `row` with the page bytes around it, or stands too close to another for that to be seen.
    bool CopyMakes(std::string_view raw, const std::vector<TTaken>& taken, std::size_t k,
                   std::size_t row) const;

    // The row-by-row way itself, for the pages where the rows meet.
    void ConvertRowByRow(std::string_view raw, AnsiString& out, std::size_t capacity,
                         std::size_t* counts) const;

    std::vector<TReplacePair> FPairs; // in row order
    TLeadByteSet FLeads;              // CR and LF never among them
    // Bit b of FOverlaps[a]: the search texts of rows a and b can overlap (a != b). Bit i of
    // FMakes[j]: the replacement of row j can make the search text of row i, applied after it.
    std::vector<std::uint32_t> FOverlaps;
    std::vector<std::uint32_t> FMakes;
    bool FChecksPages = false;
};
