#include "conversion/RowSet.h"

#include "conversion/Characters.h"
#include "conversion/LineBreaks.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <span>
#include <utility>

// Why a walk gives the row-by-row bytes, stretch by stretch.
//
// The row-by-row way (RowByRow.h) makes the page's line breaks CR LF and then lets each row, the
// last first, replace the leftmost occurrence of its search text in the whole text again and
// again (TReplacePair::Apply). Call the page with its line breaks made CR LF the normalised page.
//
// Stretches. In a walkable set no search text and no replacement holds CR or LF, so no
// replacement adds or removes a CR or LF byte, and every occurrence of a search text, in any
// text on the way, lies between two of them. Normalising only puts a CR or LF next to a CR or
// LF, so the runs of bytes between them, the stretches, are the same in the page and in the
// normalised page. A row replacing the leftmost occurrence again and again in the whole text
// therefore does to each stretch exactly what it would do to that stretch alone: it finishes
// the first stretch that has an occurrence before it touches the next, and what it does there
// depends on that stretch's bytes only. So the row-by-row output is the page's breaks, each
// made CR LF where NormaliseLineBreaks makes it so (KindOfBreak, on the page's own bytes), with
// every stretch replaced by ApplyRows of that stretch alone, and one CR LF more. A walk may
// thus convert each stretch its own way, as long as that way gives ApplyRows's bytes for it;
// where rows meet on a stretch, the page converter hands that stretch alone to ApplyRows.
//
// One stretch in one walk. Take a stretch and the replacements the walk took on it. For each row
// i, the text row i starts from is, by induction from the last row down, the stretch with the
// walk's replacements of the rows below it (rows i + 1 and on) put in, as long as the rows do
// not meet; row i then replaces exactly the walk's occurrences of its own search text, which
// gives the next row's text. Why, for row i:
// - Its own replacement never helps make its search text: a walkable row's replacement cannot
//   lie over an occurrence of its search text in any way (LaidOver below), and it is not empty, so
//   an occurrence that a replacement of row i makes would have to share a byte with it.
// - No occurrence of row i's search text shares a byte with a copy of a lower row's replacement
//   in the text row i starts from (CopyMakes below, asked for every copy whose replacement could
//   share bytes with that search text: FMakes). Replacements of row i itself cannot help make
//   one either (the first point). So every occurrence row i meets lies in bytes of the stretch
//   itself, untouched by the rows before it, and is an occurrence in the stretch.
// - No occurrence in the stretch of row i's search text overlaps a replacement the walk took for
//   a row above it (a row a < i, applied later; SearchStandsOver below, asked for the rows above
//   each replacement: FOverlaps), including one at the same place: there the walk took the
//   upper row, as it tries rows in their order. So the occurrences row i can replace are the
//   stretch's occurrences of its search text that overlap no replacement of another row: one
//   that overlaps a lower row's is gone before row i runs, and by the last point none overlaps
//   an upper row's. (A lower row's search text overlapping an upper row's replacement is fine:
//   the lower row replaces first, in both ways, and the walk never took the upper one there.)
// - Of those, the walk took the leftmost, then the leftmost behind it, and so on: an occurrence
//   of row i that it did not take, and that overlaps no other row's replacement, lies inside one
//   it took for row i, as the walk goes on behind each replacement. Replacing the leftmost
//   occurrence again and again takes the same ones, since replacing one removes exactly those
//   that overlap it and makes none (the first point). So row i's replacements are the walk's,
//   in number too, and the rule ends, as nothing new is ever made.
// So each row's count is the walk's count of its replacements, and since a row changes the length
// by the same amount at each replacement, the longest text it leaves is the one it starts from or
// the one it ends with; CheckLengths raises exactly where the row-by-row way would.

namespace {

bool HoldsBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// What looking for the ways rows meet may cost, in bytes compared, and how many of them a set of
// more than FewRows rows may keep: a set past either goes row by row, which costs each row one
// pass over the page, where a walk would ask after each of its replacements about every way the
// replacement's row meets others. Link renames, the set that many rows are for, need a few bytes
// per pair of rows and keep none. A few rows have a budget too, smaller, as their rows one after
// the other cost only a few passes: texts of tens of KiB that repeat themselves lie over each
// other at every repeat, a cost that grows with the square of their length (a pair file of
// 512 KiB took 0.12 s, three times that of 256 KiB), where everyday rows of a hundred bytes
// compare some ten thousand bytes a pair. The rows one after the other are right whatever the
// look would have found.
constexpr std::size_t LookBudget = std::size_t{1} << 27;
constexpr std::size_t FewRowsLookBudget = std::size_t{1} << 22;
constexpr std::size_t LaidOverBudget = std::size_t{1} << 16;

// The search texts of rows indexed by their bytes, so that the search texts that can lie over a
// text are found from that text's bytes instead of by trying every row at every offset.
class TSearchIndex {
public:
    explicit TSearchIndex(std::span<const TReplacePair> rows)
        : FRows(rows), FFirst(256), FInner(256)
    {
        for (std::size_t b = 0; b < rows.size(); ++b) {
            const std::string_view search = rows[b].Search();
            FFirst[static_cast<unsigned char>(search[0])].push_back(b);
            for (std::size_t i = 1; i < search.size(); ++i)
                FInner[static_cast<unsigned char>(search[i])].push_back({b, i});
        }
    }

    // Calls found(b, offset) for every row b that `wanted` takes and every offset at which b's
    // search text, its first byte `offset` bytes after a's, agrees with `a` on every position
    // they share (they share at least one). Adds the bytes it compared to `cost`, and stops
    // early, returning false, once that passes `budget`.
    template <typename TWanted, typename TFound>
    bool LaidOver(std::string_view a, TWanted&& wanted, TFound&& found, std::size_t& cost,
                  std::size_t budget) const
    {
        // The search text begins inside a: its first byte is a byte of a.
        for (std::size_t offset = 0; offset < a.size(); ++offset) {
            for (const std::size_t b : FFirst[static_cast<unsigned char>(a[offset])]) {
                if (!wanted(b))
                    continue;
                if (Agree(a, b, static_cast<std::ptrdiff_t>(offset), cost))
                    found(b, static_cast<std::ptrdiff_t>(offset));
                if (cost > budget)
                    return false;
            }
        }
        // It begins before a: a's first byte is one of its later bytes.
        for (const auto& [b, i] : FInner[static_cast<unsigned char>(a[0])]) {
            if (!wanted(b))
                continue;
            if (Agree(a, b, -static_cast<std::ptrdiff_t>(i), cost))
                found(b, -static_cast<std::ptrdiff_t>(i));
            if (cost > budget)
                return false;
        }
        return true;
    }

private:
    bool Agree(std::string_view a, std::size_t b, std::ptrdiff_t offset, std::size_t& cost) const
    {
        const std::string_view search = FRows[b].Search();
        const std::size_t from = offset > 0 ? static_cast<std::size_t>(offset) : 0;
        const std::size_t to =
            std::min(a.size(),
                     static_cast<std::size_t>(offset + static_cast<std::ptrdiff_t>(search.size())));
        std::size_t i = from;
        while (i < to &&
               a[i] == search[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) - offset)])
            ++i;
        cost += i - from + 1;
        return i == to;
    }

    std::span<const TReplacePair> FRows;
    std::vector<std::vector<std::size_t>> FFirst;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> FInner;
};

} // namespace

TRowSet::TRowSet(std::vector<TReplacePair> rows, const TLeadByteSet& leadBytes)
    : FRows(std::move(rows)), FLeads(WithoutBreaks(leadBytes)), FLooked(FRows.size(), 0),
      FMeetsBefore(FRows.size() <= FewRows ? FRows.size() * ByteIndexes : 0, 0),
      FHalfAtEnd(FRows.size(), 0), FOverlaps(FRows.size()), FMakes(FRows.size())
{
    FWalkable = true;
    for (const TReplacePair& row : FRows) {
        FCouldGrow = FCouldGrow || row.Replacement().size() > row.Search().size();
        FWalkable = FWalkable && !HoldsBreak(row.Search()) && !HoldsBreak(row.Replacement()) &&
                    !row.Replacement().empty();
    }
    if (!FWalkable)
        return;
    const bool many = FRows.size() > FewRows;
    const std::size_t budget = many ? LookBudget : FewRowsLookBudget;
    std::size_t cost = 0;
    std::size_t laidOver = 0;
    const TSearchIndex index(FRows);
    for (std::size_t a = 0; a < FRows.size() && FWalkable; ++a) {
        // A replacement that could make its own row's search text.
        bool makesOwn = false;
        FWalkable = index.LaidOver(
            FRows[a].Replacement(), [&](std::size_t b) { return b == a; },
            [&](std::size_t, std::ptrdiff_t) { makesOwn = true; }, cost, budget);
        FWalkable = FWalkable && !makesOwn;
        if (!FWalkable)
            break;
        FWalkable = index.LaidOver(
                        FRows[a].Search(), [&](std::size_t b) { return b > a; },
                        [&](std::size_t b, std::ptrdiff_t offset) {
                            FOverlaps[a].push_back({b, offset});
                        },
                        cost, budget) &&
                    index.LaidOver(
                        FRows[a].Replacement(), [&](std::size_t b) { return b < a; },
                        [&](std::size_t b, std::ptrdiff_t offset) {
                            const std::string_view copy = FRows[a].Replacement();
                            const std::string_view search = FRows[b].Search();
                            TAlignment alignment{b, offset};
                            if (offset < 0)
                                alignment.Before = static_cast<unsigned char>(search[-offset - 1]);
                            const std::ptrdiff_t behind =
                                static_cast<std::ptrdiff_t>(copy.size()) - offset;
                            if (behind < static_cast<std::ptrdiff_t>(search.size()))
                                alignment.After = static_cast<unsigned char>(search[behind]);
                            FMakes[a].push_back(alignment);
                        },
                        cost, budget);
        laidOver += FOverlaps[a].size() + FMakes[a].size();
        FWalkable = FWalkable && (!many || laidOver <= LaidOverBudget);
        if (!FOverlaps[a].empty() || !FMakes[a].empty()) {
            FLooked[a] = 1;
            FAnyLooked = true;
        }
        FHalfAtEnd[a] = CutsCharacterBehind(0, FRows[a].Search(), FLeads, true) ? 1 : 0;
        // Many rows go without the table of the bytes before them, which would take 512 bytes
        // each: MayMeet looks further at every replacement of theirs that is looked at.
        if (many || !FLooked[a])
            continue;
        std::uint8_t* before = FMeetsBefore.data() + a * ByteIndexes;
        bool anyhow = !FOverlaps[a].empty();
        for (const TAlignment& other : FMakes[a]) {
            if (other.Before < 0)
                anyhow = true;
            else
                before[other.Before] = 1;
        }
        if (anyhow)
            std::fill(before, before + ByteIndexes, 1);
    }
    if (!FWalkable) {
        // Nothing of a set that goes row by row is asked for.
        FOverlaps.assign(FRows.size(), {});
        FMakes.assign(FRows.size(), {});
        return;
    }
    FFilter.Breaks = true;
    for (std::size_t r = 0; r < FRows.size(); ++r) {
        if (!many) {
            FFilter.Add(FRows[r].Search());
            FFirstRows[static_cast<unsigned char>(FRows[r].Search().front())] |=
                static_cast<std::uint8_t>(1u << r);
        }
        FPadded.push_back(FRows[r].Replacement() + AnsiString(31, '\0'));
        FPaddedSearch.push_back(FRows[r].Search() + AnsiString(15, '\0'));
    }
    // The padded texts are all in place now.
    for (std::size_t r = 0; r < FRows.size(); ++r)
        FTexts.push_back({FPaddedSearch[r].data(), FPadded[r].data(), FRows[r].Search().size(),
                          FRows[r].Replacement().size()});
    if (many)
        FTrie = std::make_unique<const TRowTrie>(FRows);
    if (!FAnyLooked)
        FMeetsBefore.clear();
    for (const TReplacePair& row : FRows)
        FLastOfReplacement.push_back(static_cast<unsigned char>(row.Replacement().back()));
    std::copy(FLeads.begin(), FLeads.end(), FLeadsOrNone.begin());
}

bool TRowSet::RowsMeet(std::string_view bytes, std::size_t begin, std::size_t end,
                       std::span<const TTaken> taken) const noexcept
{
    for (std::size_t k = 0; k < taken.size(); ++k) {
        if (!FLooked[taken[k].Row])
            continue;
        for (const TAlignment& other : FOverlaps[taken[k].Row]) {
            if (SearchStandsOver(bytes, begin, end, taken[k], other))
                return true;
        }
        // The bytes right beside the copy tell most of the time; a dense page has a copy of some
        // replacement every few bytes.
        for (const TAlignment& other : FMakes[taken[k].Row]) {
            if (other.Before >= 0 &&
                NearestBefore(bytes, begin, taken, k, other.Row + 1) != other.Before)
                continue;
            if (other.After >= 0 &&
                NearestAfter(bytes, end, taken, k, other.Row + 1) != other.After)
                continue;
            if (CopyMakes(bytes, begin, end, taken, k, other))
                return true;
        }
    }
    return false;
}

// RowsMeet's look at one replacement, as far as it goes without the bytes behind it. A search text
// holds no CR or LF, so one that stands in the bytes from the stretch's start stands in the
// stretch, wherever it ends.
bool TRowSet::MayMeetLooked(std::string_view bytes, std::size_t begin,
                            std::span<const TTaken> taken) const noexcept
{
    const std::size_t k = taken.size() - 1;
    for (const TAlignment& other : FOverlaps[taken[k].Row]) {
        if (SearchStandsOver(bytes, begin, bytes.size(), taken[k], other))
            return true;
    }
    for (const TAlignment& other : FMakes[taken[k].Row]) {
        if (other.Before < 0 ||
            NearestBefore(bytes, begin, taken, k, other.Row + 1) == other.Before)
            return true;
    }
    return false;
}

// Whether the search text of other.Row stands in the stretch where `other` lays it over the
// occurrence `taken`.
bool TRowSet::SearchStandsOver(std::string_view bytes, std::size_t begin, std::size_t end,
                               const TTaken& taken, const TAlignment& other) const noexcept
{
    const std::string_view search = FRows[other.Row].Search();
    const auto at = static_cast<std::ptrdiff_t>(taken.At) + other.Offset;
    if (at < static_cast<std::ptrdiff_t>(begin) ||
        static_cast<std::size_t>(at) + search.size() > end)
        return false;
    return bytes.substr(static_cast<std::size_t>(at), search.size()) == search;
}

// The bytes of a stretch read away from a replacement the walk took, with the walk's replacements
// of the rows from `replacedFrom` on put in: backwards from its start, or forwards from its end.
// Next gives -1 where the stretch ends.
class TRowSet::TReader {
public:
    TReader(const TRowSet& rows, std::string_view bytes, std::size_t limit,
            std::span<const TTaken> taken, std::size_t k, std::size_t replacedFrom,
            bool forward) noexcept
        : FRows(rows), FBytes(bytes), FLimit(limit), FTaken(taken), FNext(forward ? k + 1 : k),
          FAt(forward ? rows.EndOf(taken[k]) : taken[k].At), FReplacedFrom(replacedFrom),
          FForward(forward)
    {
    }

    int Next() noexcept
    {
        for (;;) {
            if (FLeft > 0) {
                --FLeft;
                return static_cast<unsigned char>(FForward ? *FPut++ : FPut[FLeft]);
            }
            // A replacement of the walk's right beside what has been read.
            if (FForward ? FNext < FTaken.size() && FTaken[FNext].At == FAt
                         : FNext > 0 && FRows.EndOf(FTaken[FNext - 1]) == FAt) {
                const TTaken& t = FForward ? FTaken[FNext++] : FTaken[--FNext];
                if (t.Row >= FReplacedFrom) {
                    FAt = FForward ? FRows.EndOf(t) : t.At;
                    const AnsiString& put = FRows.FRows[t.Row].Replacement();
                    FPut = put.data();
                    FLeft = put.size();
                }
                continue;
            }
            if (FAt == FLimit)
                return -1;
            return static_cast<unsigned char>(FForward ? FBytes[FAt++] : FBytes[--FAt]);
        }
    }

private:
    const TRowSet& FRows;
    std::string_view FBytes;
    std::size_t FLimit; // where the stretch begins, or ends
    std::span<const TTaken> FTaken;
    std::size_t FNext; // the walk's replacement to meet next, or the one after it going back
    std::size_t FAt;
    std::size_t FReplacedFrom;
    bool FForward;
    const char* FPut = nullptr;
    std::size_t FLeft = 0;
};

// Whether the search text of other.Row stands, where `other` lays it over the copy of the
// replacement that taken[k] put in, in the text that row starts from: the stretch with the
// walk's replacements of the rows below it put in. Only the bytes beside the copy need a look,
// the nearest first; those of the copy agree by the alignment. RowsMeet asks only where the bytes
// right beside the copy fit (NearestBefore, NearestAfter); the readers here read those again.
bool TRowSet::CopyMakes(std::string_view bytes, std::size_t begin, std::size_t end,
                        std::span<const TTaken> taken, std::size_t k,
                        const TAlignment& other) const noexcept
{
    const std::string_view search = FRows[other.Row].Search();
    const std::size_t copySize = FRows[taken[k].Row].Replacement().size();
    const std::size_t before = other.Offset < 0 ? static_cast<std::size_t>(-other.Offset) : 0;
    const auto reach = other.Offset + static_cast<std::ptrdiff_t>(search.size()) -
                       static_cast<std::ptrdiff_t>(copySize);
    const std::size_t after = reach > 0 ? static_cast<std::size_t>(reach) : 0;
    TReader back(*this, bytes, begin, taken, k, other.Row + 1, false);
    for (std::size_t i = before; i-- > 0;) {
        if (back.Next() != static_cast<unsigned char>(search[i]))
            return false;
    }
    TReader ahead(*this, bytes, end, taken, k, other.Row + 1, true);
    for (std::size_t i = search.size() - after; i < search.size(); ++i) {
        if (ahead.Next() != static_cast<unsigned char>(search[i]))
            return false;
    }
    return true;
}

int TRowSet::NearestAfter(std::string_view bytes, std::size_t end, std::span<const TTaken> taken,
                          std::size_t k, std::size_t replacedFrom) const noexcept
{
    const std::size_t at = EndOf(taken[k]);
    if (k + 1 < taken.size() && taken[k + 1].At == at && taken[k + 1].Row >= replacedFrom)
        return static_cast<unsigned char>(FRows[taken[k + 1].Row].Replacement().front());
    return at < end ? static_cast<unsigned char>(bytes[at]) : -1;
}

bool TRowSet::CutsByRun(std::string_view bytes, std::size_t begin, std::span<const TTaken> taken,
                        std::size_t k) const noexcept
{
    const TTaken& match = taken[k];
    const std::string_view search = FRows[match.Row].Search();
    // Nothing follows the match only at the end of the page: a piece ends behind an LF or a byte
    // that no search text holds, which no match covers.
    const bool followed = EndOf(match) < bytes.size();
    // Mostly the run of lead bytes before the match lies in the page's own bytes, short of the
    // walk's replacement before it.
    const std::size_t floor = k > 0 ? EndOf(taken[k - 1]) : begin;
    const std::size_t run = LeadRunBefore(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          match.At, floor, FLeads);
    // CutsCharacterBehind of an even run asks the search text alone, as FHalfAtEnd did.
    if (match.At - run > floor || k == 0)
        return run % 2 == 1 || (FHalfAtEnd[match.Row] && followed);
    TReader back(*this, bytes, begin, taken, k, match.Row, false);
    return CutsCharacter(
        search, FLeads, [&](std::size_t) { return back.Next(); }, followed);
}

void TRowSet::CheckLengths(std::size_t normalised, const std::size_t* found,
                           std::size_t capacity) const
{
    std::size_t length = normalised;
    if (length > capacity)
        throw EInvalidOperation(Messages::MemoTooLarge);
    for (std::size_t j = FRows.size(); j-- > 0;) {
        // The row's occurrences are all in the text it starts from, so this never goes below 0.
        length =
            length - found[j] * FRows[j].Search().size() + found[j] * FRows[j].Replacement().size();
        if (length > capacity)
            throw EInvalidOperation(Messages::MemoTooLarge);
    }
}
