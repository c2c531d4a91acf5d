#include "conversion/RowSet.h"

#include "conversion/Characters.h"
#include "conversion/LineBreaks.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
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
//
// The look counts the bytes it compares against a budget, pair by pair as LaidOver compares
// them: for a row whose search text begins inside the text, its first byte at `offset`, the bytes
// the two agree on and one more. A thousand link renames that all begin with "old/page" are a
// million such pairs, so for the rows put in (Insert) InsertedLaidOver counts the same bytes from
// the search texts sorted instead: the rows that agree on the first d bytes are a range of them,
// and each range narrows to the next by the byte that follows, so that every step counts all of
// its rows at once.
class TSearchIndex {
public:
    explicit TSearchIndex(std::span<const TReplacePair> rows)
        : FRows(rows), FFirst(256), FInner(256), FSorted(rows.size()), FPlaceOf(rows.size()),
          FIn(rows.size(), 0), FTree(rows.size() + 1, 0)
    {
        for (std::size_t b = 0; b < rows.size(); ++b) {
            const std::string_view search = rows[b].Search();
            FFirst[static_cast<unsigned char>(search[0])].push_back(b);
            for (std::size_t i = 1; i < search.size(); ++i)
                FInner[static_cast<unsigned char>(search[i])].push_back({b, i});
        }
        std::iota(FSorted.begin(), FSorted.end(), std::size_t{0});
        std::stable_sort(FSorted.begin(), FSorted.end(),
                         [&](std::size_t x, std::size_t y) { return Text(x) < Text(y); });
        for (std::size_t place = 0; place < FSorted.size(); ++place)
            FPlaceOf[FSorted[place]] = place;
        for (std::size_t place = FSorted.size(); place-- > 0;)
            FFirstPlaces[ByteOf(place, 0)].first = place;
        for (std::size_t place = 0; place < FSorted.size(); ++place)
            FFirstPlaces[ByteOf(place, 0)].second = place + 1;
    }

    // Calls found(b, offset) for every row b of [from, to) and every offset at which b's search
    // text, its first byte `offset` bytes after a's, agrees with `a` on every position they share
    // (they share at least one). Adds the bytes it compared to `cost`, and stops early, returning
    // false, once that passes `budget`. The lists are in row order, so the rows of [from, to) are
    // found in them without a look at the others.
    template <typename TFound>
    bool LaidOver(std::string_view a, std::size_t from, std::size_t to, TFound&& found,
                  std::size_t& cost, std::size_t budget) const
    {
        // The search text begins inside a: its first byte is a byte of a.
        for (std::size_t offset = 0; offset < a.size(); ++offset) {
            const std::vector<std::size_t>& first = FFirst[static_cast<unsigned char>(a[offset])];
            for (auto b = std::lower_bound(first.begin(), first.end(), from);
                 b != first.end() && *b < to; ++b) {
                if (Agree(a, *b, static_cast<std::ptrdiff_t>(offset), cost))
                    found(*b, static_cast<std::ptrdiff_t>(offset));
                if (cost > budget)
                    return false;
            }
        }
        return InnerLaidOver(a, from, to, found, cost, budget);
    }

    // LaidOver for the rows put in so far, whatever their numbers: the same calls in the same
    // order, the same bytes added to `cost`, and false where that passes `budget` (having found
    // only some then).
    template <typename TFound>
    bool InsertedLaidOver(std::string_view a, std::size_t from, std::size_t to, TFound&& found,
                          std::size_t& cost, std::size_t budget)
    {
        for (std::size_t offset = 0; offset < a.size(); ++offset) {
            const std::string_view x = a.substr(offset);
            auto [begin, end] = FFirstPlaces[static_cast<unsigned char>(x[0])];
            std::size_t count = Count(begin, end);
            if (count == 0)
                continue;
            // [begin, end): the search texts that begin with the first `depth` bytes of x,
            // `count` of them put in, each of which agrees with x on its byte `depth - 1`, and
            // compares one byte more where it stops agreeing.
            cost += count;
            FFound.clear();
            for (std::size_t depth = 1;; ++depth) {
                cost += count;
                if (cost > budget)
                    return false;
                // Those that end here, sorted first, agree on every byte they share with x.
                std::size_t place = begin;
                for (; place < end && Text(FSorted[place]).size() == depth; ++place)
                    Found(place);
                if (depth == x.size()) {
                    // So does every one that goes on behind the whole of x.
                    for (; place < end; ++place)
                        Found(place);
                    break;
                }
                const auto next = static_cast<unsigned char>(x[depth]);
                begin = Narrow(place, end, depth, next, false);
                end = Narrow(begin, end, depth, next, true);
                count = Count(begin, end);
                if (count == 0)
                    break;
            }
            std::sort(FFound.begin(), FFound.end());
            for (const std::size_t b : FFound)
                found(b, static_cast<std::ptrdiff_t>(offset));
        }
        return InnerLaidOver(a, from, to, found, cost, budget);
    }

    // Puts row b in for InsertedLaidOver.
    void Insert(std::size_t b)
    {
        FIn[b] = 1;
        for (std::size_t i = FPlaceOf[b] + 1; i < FTree.size(); i += i & (~i + 1))
            ++FTree[i];
    }

    // Takes every row out again.
    void Clear()
    {
        std::fill(FIn.begin(), FIn.end(), 0);
        std::fill(FTree.begin(), FTree.end(), 0);
    }

private:
    // LaidOver's rows of [from, to) whose search text begins before a: a's first byte is one of
    // its later bytes.
    template <typename TFound>
    bool InnerLaidOver(std::string_view a, std::size_t from, std::size_t to, TFound&& found,
                       std::size_t& cost, std::size_t budget) const
    {
        const auto& inner = FInner[static_cast<unsigned char>(a[0])];
        for (auto it =
                 std::lower_bound(inner.begin(), inner.end(), std::pair{from, std::size_t{0}});
             it != inner.end() && it->first < to; ++it) {
            const auto& [b, i] = *it;
            if (Agree(a, b, -static_cast<std::ptrdiff_t>(i), cost))
                found(b, -static_cast<std::ptrdiff_t>(i));
            if (cost > budget)
                return false;
        }
        return true;
    }

    // Whether a and b's search text agree where `offset` lays them over each other; the bytes
    // compared, up to the first that differs, go into `cost`. Eight bytes at a time where both
    // have them: the look compares every pair of rows that begin alike.
    bool Agree(std::string_view a, std::size_t b, std::ptrdiff_t offset, std::size_t& cost) const
    {
        const std::string_view search = FRows[b].Search();
        const std::size_t from = offset > 0 ? static_cast<std::size_t>(offset) : 0;
        const std::size_t to =
            std::min(a.size(),
                     static_cast<std::size_t>(offset + static_cast<std::ptrdiff_t>(search.size())));
        // The bytes of each from `from` on, where they begin to share.
        const char* x = a.data() + from;
        const char* y =
            search.data() + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from) - offset);
        const std::size_t shared = to - from;
        std::size_t i = 0;
        while (shared - i >= 8) {
            std::uint64_t u;
            std::uint64_t v;
            std::memcpy(&u, x + i, 8);
            std::memcpy(&v, y + i, 8);
            if (u != v) {
                if constexpr (std::endian::native == std::endian::little)
                    i += static_cast<std::size_t>(std::countr_zero(u ^ v)) / 8;
                else
                    i += static_cast<std::size_t>(std::countl_zero(u ^ v)) / 8;
                cost += i + 1;
                return false;
            }
            i += 8;
        }
        while (i < shared && x[i] == y[i])
            ++i;
        cost += i + 1;
        return i == shared;
    }

    std::string_view Text(std::size_t b) const noexcept { return FRows[b].Search(); }
    unsigned char ByteOf(std::size_t place, std::size_t i) const noexcept
    {
        return static_cast<unsigned char>(Text(FSorted[place])[i]);
    }

    // The first place of [begin, end) whose search text's byte `depth` is past `byte` (or is not
    // before it, where not `past`); the texts there are sorted by that byte.
    std::size_t Narrow(std::size_t begin, std::size_t end, std::size_t depth, unsigned char byte,
                       bool past) const noexcept
    {
        while (begin < end) {
            const std::size_t middle = begin + (end - begin) / 2;
            const unsigned char here = ByteOf(middle, depth);
            if (here < byte || (past && here == byte))
                begin = middle + 1;
            else
                end = middle;
        }
        return begin;
    }

    // The rows put in at the places [begin, end).
    std::size_t Count(std::size_t begin, std::size_t end) const noexcept
    {
        return CountBefore(end) - CountBefore(begin);
    }
    std::size_t CountBefore(std::size_t place) const noexcept
    {
        std::size_t count = 0;
        for (std::size_t i = place; i > 0; i &= i - 1)
            count += FTree[i];
        return count;
    }

    void Found(std::size_t place)
    {
        if (FIn[FSorted[place]])
            FFound.push_back(FSorted[place]);
    }

    std::span<const TReplacePair> FRows;
    std::vector<std::vector<std::size_t>> FFirst;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> FInner;
    // The rows sorted by their search texts, and each row's place there.
    std::vector<std::size_t> FSorted;
    std::vector<std::size_t> FPlaceOf;
    // The places whose search texts begin with each byte.
    std::array<std::pair<std::size_t, std::size_t>, 256> FFirstPlaces{};
    // The rows put in: by row, and counted by place in a Fenwick tree.
    std::vector<std::uint8_t> FIn;
    std::vector<std::size_t> FTree;
    std::vector<std::size_t> FFound;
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
        if (row.Replacement().size() > row.Search().size())
            FMostGrowth = std::max(FMostGrowth, row.Replacement().size() - row.Search().size());
        FWalkable = FWalkable && !HoldsBreak(row.Search()) && !HoldsBreak(row.Replacement()) &&
                    !row.Replacement().empty();
    }
    if (!FWalkable)
        return;
    const bool many = FRows.size() > FewRows;
    const std::size_t budget = many ? LookBudget : FewRowsLookBudget;
    std::size_t cost = 0;
    std::size_t laidOver = 0;
    TSearchIndex index(FRows);
    // The rows in order for the copies of their replacements, each against the rows before it,
    // put in as it is done; then backwards for their search texts, each against the rows after it.
    for (std::size_t a = 0; a < FRows.size() && FWalkable; ++a) {
        // A replacement that could make its own row's search text.
        bool makesOwn = false;
        FWalkable = index.LaidOver(
            FRows[a].Replacement(), a, a + 1, [&](std::size_t, std::ptrdiff_t) { makesOwn = true; },
            cost, budget);
        FWalkable = FWalkable && !makesOwn;
        if (!FWalkable)
            break;
        FWalkable = index.InsertedLaidOver(
            FRows[a].Replacement(), 0, a,
            [&](std::size_t b, std::ptrdiff_t offset) {
                const std::string_view copy = FRows[a].Replacement();
                const std::string_view search = FRows[b].Search();
                TAlignment alignment{b, offset};
                if (offset < 0)
                    alignment.Before = static_cast<unsigned char>(search[-offset - 1]);
                const std::ptrdiff_t behind = static_cast<std::ptrdiff_t>(copy.size()) - offset;
                if (behind < static_cast<std::ptrdiff_t>(search.size()))
                    alignment.After = static_cast<unsigned char>(search[behind]);
                FMakes[a].push_back(alignment);
            },
            cost, budget);
        laidOver += FMakes[a].size();
        FWalkable = FWalkable && (!many || laidOver <= LaidOverBudget);
        index.Insert(a);
    }
    index.Clear();
    for (std::size_t a = FRows.size(); a-- > 0 && FWalkable;) {
        FWalkable = index.InsertedLaidOver(
            FRows[a].Search(), a + 1, FRows.size(),
            [&](std::size_t b, std::ptrdiff_t offset) {
                FOverlaps[a].push_back({b, offset});
            },
            cost, budget);
        laidOver += FOverlaps[a].size();
        FWalkable = FWalkable && (!many || laidOver <= LaidOverBudget);
        index.Insert(a);
    }
    if (!FWalkable) {
        // Nothing of a set that goes row by row is asked for.
        FOverlaps.assign(FRows.size(), {});
        FMakes.assign(FRows.size(), {});
        return;
    }
    for (std::size_t a = 0; a < FRows.size(); ++a) {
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
    // No text on the way is longer than the page with every replacement grown by the most any
    // row grows, which most pages are far within: a sum the processor adds a few rows at a time,
    // where the rows one by one wait each for the one before. The counts are of occurrences in
    // texts held in memory, so their sum is far from overflowing.
    std::size_t replacements = 0;
    for (std::size_t j = 0; j < FRows.size(); ++j)
        replacements += found[j];
    if (FMostGrowth == 0 || replacements <= (capacity - length) / FMostGrowth)
        return;
    for (std::size_t j = FRows.size(); j-- > 0;) {
        // The row's occurrences are all in the text it starts from, so this never goes below 0.
        length =
            length - found[j] * FRows[j].Search().size() + found[j] * FRows[j].Replacement().size();
        if (length > capacity)
            throw EInvalidOperation(Messages::MemoTooLarge);
    }
}
