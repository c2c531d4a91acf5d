#pragma once

#include "conversion/ByteMasks.h"
#include "conversion/ReplaceEngine.h"
#include "conversion/RowTrie.h"
#include "platform/AnsiString.h"
#include "platform/CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// The rows of a run as the walk sees them: whether they can go in one walk over a page at all,
// where on a page they could meet, and the byte filter that finds their candidates.
//
// A walk converts a page in one pass: it takes, at each position it reaches, the first row whose
// search text stands there and goes on behind it, and makes every break CR LF as it passes. That
// gives the row-by-row bytes (ApplyRows on the page with its line breaks made CR LF) whenever the
// rows do not meet: see the argument in RowSet.cpp. Rows that cannot go in one walk at all are
// said by Walkable; for the others RowsMeet tells, stretch by stretch, where they do meet.
//
// Errors: the constructor raises nothing but std::bad_alloc; CheckLengths raises
// EInvalidOperation(Messages::MemoTooLarge); the rest raises nothing.
class TRowSet {
public:
    // The most rows a walk tells apart by the first and last bytes of their search texts (the
    // window has five); a walk of more finds them through a trie of their search texts (Trie).
    static constexpr std::size_t FewRows = MaxFilterRows;

    // One replacement of a walk: where the row's search text stood in the bytes walked.
    struct TTaken {
        std::size_t At;
        std::size_t Row;
    };

    // The rows in row order (applied last first), under the code page's lead bytes.
    TRowSet(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes);

    std::span<const TReplacePair> Rows() const noexcept { return FRows; }
    std::size_t Size() const noexcept { return FRows.size(); }
    // The lead bytes without CR and LF, as the line breaks are judged by them (KindOfBreak).
    const TLeadByteSet& Leads() const noexcept { return FLeads; }

    // Whether the rows can go in one walk: no search text or replacement holding CR or LF, no
    // empty replacement, no replacement that could make its own row's search text, alone or with
    // the bytes around it (so none that holds it), no texts whose ways to meet cost more to look
    // for than the rows one after the other (LookBudget, FewRowsLookBudget), and, for more than
    // FewRows rows, not so many ways for the rows to meet (LaidOverBudget).
    bool Walkable() const noexcept { return FWalkable; }

    // Whether rows could meet on some page, so that a walk has to keep what it took on each
    // stretch and ask RowsMeet.
    bool CouldMeet() const noexcept { return FAnyLooked; }

    // Whether a walk finds the rows through Trie() rather than Filter() and RowsBeginningWith.
    bool Many() const noexcept { return FTrie != nullptr; }
    // The search texts of a walkable set of more than FewRows rows.
    const TRowTrie& Trie() const noexcept { return *FTrie; }

    // Whether some row's replacement is longer than its search text.
    bool CouldGrow() const noexcept { return FCouldGrow; }

    // The first and last bytes of the search texts, and the line breaks: a walk's events, for up
    // to FewRows rows.
    const TByteFilter& Filter() const noexcept { return FFilter; }

    // Bit r set where row r's search text begins with `byte`: the rows a candidate can be of.
    std::uint8_t RowsBeginningWith(unsigned char byte) const noexcept { return FFirstRows[byte]; }

    // Row r's replacement, followed by at least 31 bytes of nothing: a walk copies a short one
    // in one fixed move of 32 bytes.
    const char* PaddedReplacement(std::size_t r) const noexcept { return FPadded[r].data(); }
    // Row r's search text, followed by at least 15 bytes of nothing: a walk compares a short one
    // with a page's 16 bytes at once.
    const char* PaddedSearch(std::size_t r) const noexcept { return FPaddedSearch[r].data(); }

    // A row's texts as a walk reads them at each candidate and replacement, one load away, for a
    // walkable set: made once with the set, as a set of many rows is walked in many pieces.
    struct TTexts {
        const char* Search;      // PaddedSearch
        const char* Replacement; // PaddedReplacement
        std::size_t SearchSize;
        std::size_t ReplacementSize;
    };
    const TTexts* Texts() const noexcept { return FTexts.data(); }

    // Whether the rows meet on the stretch [begin, end) of `bytes` (a walkable set; a stretch is
    // a run of bytes between two CR or LF bytes, or an end of the bytes, and holds none; the
    // bytes walked may end within a line, where Walk.h allows), given the replacements a walk
    // took there, in order. Looks at no byte outside the stretch.
    bool RowsMeet(std::string_view bytes, std::size_t begin, std::size_t end,
                  std::span<const TTaken> taken) const noexcept;

    // Whether the rows could meet through the last of `taken`, the replacements a walk took so far
    // on the stretch from `begin` of `bytes` (whose end is not known yet): false where RowsMeet
    // would find nothing through it whatever follows, so that a stretch whose replacements all
    // say false needs no RowsMeet. A walk asks as it takes each one, while the bytes before it
    // are at hand; what is behind it is looked at by RowsMeet only where this says true.
    // `adjacent`: the replacement before it on the stretch ends where it begins (the walk knows
    // that without looking). Most replacements of such a row meet only as a copy with a certain
    // byte before it, and are told by the bytes that can stand there; a few rows that are
    // looked at that way have the answer in one table for every byte, so that a dense page's
    // replacements of every row are told by two reads and no branch.
    [[gnu::always_inline]] bool MayMeet(std::string_view bytes, std::size_t begin,
                                        std::span<const TTaken> taken, bool adjacent) const noexcept
    {
        const std::size_t k = taken.size() - 1;
        const std::size_t row = taken[k].Row;
        if (FMeetsBefore.empty()) {
            if (!FLooked[row])
                return false;
        } else {
            const std::uint8_t* before = FMeetsBefore.data() + row * ByteIndexes;
            const std::size_t beside =
                IndexOf(FLastOfReplacement[taken[k - adjacent].Row], adjacent);
            if ((before[ByteBefore(bytes, begin, taken[k].At)] | before[beside]) == 0)
                return false;
        }
        return MayMeetLooked(bytes, begin, taken);
    }

    // Whether the replacement taken[k] cuts a two-byte character (CutsCharacter) of the text its
    // row replaced in, row by row: the stretch [begin, ...) of `bytes` with the walk's earlier
    // replacements there of that row and the rows below it put in. The taken before it must be
    // all that the walk took on the stretch before it; `adjacent` as for MayMeet, of taken[k].
    // Inline, as a walk asks for each replacement. A match that no lead byte stands right before
    // begins a character, so only its own bytes can cut one: its last byte, where that is a lead
    // byte left without its partner, cuts the byte behind it (always there but at the page's
    // end). Only a match behind a lead byte needs the run of them read, and on most pages few do.
    [[gnu::always_inline]] bool CutsAt(std::string_view bytes, std::size_t begin,
                                       std::span<const TTaken> taken, std::size_t k,
                                       bool adjacent) const noexcept
    {
        const std::size_t row = taken[k].Row;
        // The byte right before it: the last of the replacement beside it where that row
        // replaces first (NearestBefore), else the page's own.
        const std::size_t beside = taken[k - adjacent].Row;
        const bool copied = adjacent & (beside >= row);
        const bool copyLead = FLeadsOrNone[FLastOfReplacement[beside]];
        const bool pageLead = FLeadsOrNone[ByteBefore(bytes, begin, taken[k].At)];
        if (!((copied & copyLead) | (!copied & pageLead)))
            return FHalfAtEnd[row] && EndOf(taken[k]) < bytes.size();
        return CutsByRun(bytes, begin, taken, k);
    }

    // Raises when the row-by-row way would: when the page, `normalised` bytes with its line
    // breaks made CR LF, or the text after a row is longer than capacity, with found[j]
    // replacements of each row j.
    void CheckLengths(std::size_t normalised, const std::size_t* found, std::size_t capacity) const;

private:
    // A way two texts stand laid over each other and agree on every byte they share: the other
    // text (a search text of row `Row`) begins `Offset` bytes after this one.
    struct TAlignment {
        std::size_t Row;
        std::ptrdiff_t Offset;
        // For a search text laid over a copy: the byte it needs right before the copy, and right
        // behind it, or -1 where it needs none there.
        int Before = -1;
        int After = -1;
    };

    bool MayMeetLooked(std::string_view bytes, std::size_t begin,
                       std::span<const TTaken> taken) const noexcept;
    // The tables read by the byte before a replacement have a second half, read where there is
    // none (the replacement begins its stretch, or none ends right before it): the walk asks
    // MayMeet and CutsAt at every replacement, and which it is follows the page's bytes, which
    // no branch predictor foresees; an index made without a branch costs less than a wrong
    // guess. (The compiler makes a branch of a choice between two bytes, even where both are
    // at hand.)
    static constexpr std::size_t ByteIndexes = 512;
    static std::size_t IndexOf(unsigned char byte, bool there) noexcept
    {
        return byte + (static_cast<std::size_t>(!there) << 8);
    }
    // The byte before `at`, where a match stands, in the stretch from `begin`.
    static std::size_t ByteBefore(std::string_view bytes, std::size_t begin,
                                  std::size_t at) noexcept
    {
        const bool inside = at > begin;
        return IndexOf(static_cast<unsigned char>(bytes[at - inside]), inside);
    }
    bool SearchStandsOver(std::string_view bytes, std::size_t begin, std::size_t end,
                          const TTaken& taken, const TAlignment& other) const noexcept;
    // The byte right before taken[k], and right behind it, in the stretch with the walk's
    // replacements of the rows from `replacedFrom` on put in; -1 where the stretch ends.
    [[gnu::always_inline]] int NearestBefore(std::string_view bytes, std::size_t begin,
                                             std::span<const TTaken> taken, std::size_t k,
                                             std::size_t replacedFrom) const noexcept
    {
        const std::size_t at = taken[k].At;
        if (k > 0 && EndOf(taken[k - 1]) == at && taken[k - 1].Row >= replacedFrom)
            return static_cast<unsigned char>(FRows[taken[k - 1].Row].Replacement().back());
        return at > begin ? static_cast<unsigned char>(bytes[at - 1]) : -1;
    }
    int NearestAfter(std::string_view bytes, std::size_t end, std::span<const TTaken> taken,
                     std::size_t k, std::size_t replacedFrom) const noexcept;
    // CutsAt for a match its nearest byte does not tell: the run of lead bytes before it read.
    bool CutsByRun(std::string_view bytes, std::size_t begin, std::span<const TTaken> taken,
                   std::size_t k) const noexcept;
    bool CopyMakes(std::string_view bytes, std::size_t begin, std::size_t end,
                   std::span<const TTaken> taken, std::size_t k,
                   const TAlignment& other) const noexcept;
    class TReader;
    std::size_t EndOf(const TTaken& taken) const noexcept
    {
        return taken.At + FRows[taken.Row].Search().size();
    }

    std::vector<TReplacePair> FRows;
    TLeadByteSet FLeads;
    TByteFilter FFilter;
    std::array<std::uint8_t, 256> FFirstRows{};
    std::vector<AnsiString> FPadded;
    std::vector<AnsiString> FPaddedSearch;
    std::vector<TTexts> FTexts;
    bool FWalkable = false;
    bool FCouldGrow = false;
    std::size_t FMostGrowth = 0; // the most bytes a replacement adds
    std::unique_ptr<const TRowTrie> FTrie;
    bool FAnyLooked = false;
    std::vector<std::uint8_t> FLooked; // a replacement of row a is looked at (FOverlaps, FMakes)
    // For MayMeet, where a few rows are looked at, FMeetsBefore[a * ByteIndexes + IndexOf(b)]: a
    // replacement of row a with byte b (or none) before it may meet. None where row a is not
    // looked at; all where it may meet whatever stands before it; otherwise the bytes that,
    // standing right before a copy, make another row's search text with it.
    std::vector<std::uint8_t> FMeetsBefore;
    // The last byte of each row's replacement, which is never empty in a walkable set.
    std::vector<unsigned char> FLastOfReplacement;
    // FLeads, and no lead where there is no byte.
    std::array<bool, ByteIndexes> FLeadsOrNone{};
    // Row a's search text, read from a character's start, ends on a lead byte without its partner.
    std::vector<std::uint8_t> FHalfAtEnd;
    // FOverlaps[a]: where the search text of a row b > a can stand over an occurrence of row a's.
    std::vector<std::vector<TAlignment>> FOverlaps;
    // FMakes[j]: where the search text of a row i < j can stand over a copy of row j's
    // replacement.
    std::vector<std::vector<TAlignment>> FMakes;
};
