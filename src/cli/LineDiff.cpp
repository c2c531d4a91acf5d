#include "cli/LineDiff.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

namespace {

using TNumber = std::uint32_t;

// Lines are compared by number: each distinct line has one, so that a comparison is one step.
// The numbers are kept in an open table that stands each number for the first line that had
// it, rather than in a map of the texts, which would take a node of several times a short
// line's size for every distinct line.
template <class TLines> class TLineNumbers {
public:
    // The table is made for every line being distinct, at most three quarters full, so that a
    // line not yet seen meets an empty slot soon and the table never has to be made again.
    TLineNumbers(const TLines& before, const TLines& after) : FBefore(before), FAfter(after)
    {
        // A page is at most the buffer's capacity, 2 GiB, so both pages' lines fit one count.
        if (before.size() + after.size() >= std::numeric_limits<TNumber>::max() / 2)
            throw std::bad_alloc();
        std::size_t slots = 64;
        while (slots < 4 * (before.size() + after.size()) / 3)
            slots *= 2;
        FSlots.assign(slots, 0);
    }

    // The number of line `line`, counted through `before` and on into `after`.
    TNumber Number(TNumber line)
    {
        const std::string_view text = Text(line);
        std::size_t slot = std::hash<std::string_view>{}(text) & (FSlots.size() - 1);
        for (;; slot = (slot + 1) & (FSlots.size() - 1)) {
            const TNumber held = FSlots[slot];
            if (held == 0)
                break;
            if (Text(FFirst[held - 1]) == text)
                return held - 1;
        }
        const auto number = static_cast<TNumber>(FFirst.size());
        FFirst.push_back(line);
        FSlots[slot] = number + 1;
        return number;
    }

private:
    std::string_view Text(TNumber line) const
    {
        return line < FBefore.size() ? FBefore[line] : FAfter[line - FBefore.size()];
    }

    const TLines& FBefore;
    const TLines& FAfter;
    std::vector<TNumber> FSlots; // a number + 1, 0 where none is
    std::vector<TNumber> FFirst; // the line that stands for each number
};

class TLineDiff {
public:
    // `setAside`: a region past the limit may set aside the lines the other side lacks. Only
    // the diff of a whole page does, so that what is set aside is compared once more at most.
    TLineDiff(std::vector<TNumber> a, std::vector<TNumber> b, std::size_t costLimit, bool setAside)
        : FA(std::move(a)), FB(std::move(b)), FCostLimit(costLimit), FSetAside(setAside)
    {
        FOut.reserve(FA.size() + FB.size());
    }

    // The changes in the order the search finds them.
    std::vector<TLineChange> Changes()
    {
        Compare(0, FA.size(), 0, FB.size());
        return std::move(FOut);
    }

private:
    struct TSnake {
        std::size_t X, Y, U, V; // from (X, Y) to (U, V) along a diagonal
    };
    // The end of a region's search: the middle snake, or, past the limit, the point the search
    // from the start got furthest to (X == U, Y == V), or nothing when it got nowhere inside.
    struct TMiddle {
        bool Found;
        std::optional<TSnake> Snake;
    };

    void Put(TLineChange change, std::size_t count) { FOut.insert(FOut.end(), count, change); }

    void Compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        // The part after a region's middle is done in this loop rather than by a call of its
        // own, so that a page cut many times past the limit needs no deeper stack. The kept
        // lines at the ends of the parts all come last, together.
        std::size_t suffixes = 0;
        // Where no line of a region could be set aside, the parts it is cut into are not looked
        // at again: that would read the rest of the region once for every cut.
        bool setAside = FSetAside;
        for (;;) {
            std::size_t prefix = 0;
            while (aLo < aHi && bLo < bHi && FA[aLo] == FB[bLo]) {
                ++aLo;
                ++bLo;
                ++prefix;
            }
            Put(TLineChange::Kept, prefix);
            while (aLo < aHi && bLo < bHi && FA[aHi - 1] == FB[bHi - 1]) {
                --aHi;
                --bHi;
                ++suffixes;
            }
            if (aLo == aHi) {
                Put(TLineChange::Added, bHi - bLo);
                break;
            }
            if (bLo == bHi) {
                Put(TLineChange::Removed, aHi - aLo);
                break;
            }
            // Both ends differ here, so the script is at least two long and each half of it is
            // shorter: the recursion ends.
            const TMiddle middle = MiddleSnake(aLo, aHi, bLo, bHi);
            if (middle.Found) {
                Compare(aLo, middle.Snake->X, bLo, middle.Snake->Y);
                Put(TLineChange::Kept, middle.Snake->U - middle.Snake->X);
                aLo = middle.Snake->U;
                bLo = middle.Snake->V;
                continue;
            }
            if (setAside && CompareSetAside(aLo, aHi, bLo, bHi))
                break;
            setAside = false;
            if (!middle.Snake) {
                Put(TLineChange::Removed, aHi - aLo);
                Put(TLineChange::Added, bHi - bLo);
                break;
            }
            // The search reached this point within the limit, so the part before it is done
            // within the limit too; the part after it is a smaller region.
            Compare(aLo, middle.Snake->X, bLo, middle.Snake->Y);
            aLo = middle.Snake->X;
            bLo = middle.Snake->Y;
        }
        Put(TLineChange::Kept, suffixes);
    }

    // The region compared without the lines that one side has and the other lacks within it:
    // those can be nothing but removed or added, and on a page where most lines change, most
    // are such lines. False, with nothing written, when there are none.
    bool CompareSetAside(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        // Which side holds each number: 1 `before`, 2 `after`.
        if (FSides.empty()) {
            TNumber numbers = 0;
            for (const TNumber n : FA)
                numbers = std::max(numbers, n + 1);
            for (const TNumber n : FB)
                numbers = std::max(numbers, n + 1);
            FSides.assign(numbers, 0);
        }
        for (std::size_t i = aLo; i < aHi; ++i)
            FSides[FA[i]] |= 1;
        for (std::size_t j = bLo; j < bHi; ++j)
            FSides[FB[j]] |= 2;
        std::vector<TNumber> a, b;
        auto held = [&](TNumber n) { return FSides[n] == 3; };
        for (std::size_t i = aLo; i < aHi; ++i)
            if (held(FA[i]))
                a.push_back(FA[i]);
        for (std::size_t j = bLo; j < bHi; ++j)
            if (held(FB[j]))
                b.push_back(FB[j]);
        const bool any = a.size() < aHi - aLo || b.size() < bHi - bLo;
        if (any) {
            const std::vector<TLineChange> changes =
                TLineDiff(std::move(a), std::move(b), FCostLimit, false).Changes();
            // The lines set aside go in where they stand; which of them come first between two
            // kept lines does not matter, since the removals are put before the additions in
            // the end.
            std::size_t i = aLo, j = bLo;
            for (const TLineChange change : changes) {
                if (change != TLineChange::Added)
                    for (; !held(FA[i]); ++i)
                        Put(TLineChange::Removed, 1);
                if (change != TLineChange::Removed)
                    for (; !held(FB[j]); ++j)
                        Put(TLineChange::Added, 1);
                Put(change, 1);
                i += change != TLineChange::Added;
                j += change != TLineChange::Removed;
            }
            Put(TLineChange::Removed, aHi - i);
            Put(TLineChange::Added, bHi - j);
        }
        for (std::size_t i = aLo; i < aHi; ++i)
            FSides[FA[i]] = 0;
        for (std::size_t j = bLo; j < bHi; ++j)
            FSides[FB[j]] = 0;
        return any;
    }

    // The snake in the middle of a shortest path from (aLo, bLo) to (aHi, bHi): the furthest
    // paths of d changes from the start and from the end, d growing, until they overlap.
    TMiddle MiddleSnake(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        const auto n = static_cast<std::ptrdiff_t>(aHi - aLo);
        const auto m = static_cast<std::ptrdiff_t>(bHi - bLo);
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::ptrdiff_t most = (n + m + 1) / 2 + 1;
        // The search ends by d = most anyway, so a larger limit is no limit.
        const auto limit =
            static_cast<std::ptrdiff_t>(std::min(FCostLimit, static_cast<std::size_t>(most)));
        // Indexed by diagonal k = x - y, offset by `reach`; each holds the furthest x reached.
        // The search never goes past d = limit, so neither do the diagonals it holds.
        const std::ptrdiff_t reach = std::min(most, limit + 1) + 1;
        std::vector<std::ptrdiff_t> forward(static_cast<std::size_t>(2 * reach + 1), 0);
        std::vector<std::ptrdiff_t> backward(static_cast<std::size_t>(2 * reach + 1), 0);
        auto at = [reach](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
            return v[static_cast<std::size_t>(k + reach)];
        };
        auto a = [&](std::ptrdiff_t i) { return FA[aLo + static_cast<std::size_t>(i)]; };
        auto b = [&](std::ptrdiff_t i) { return FB[bLo + static_cast<std::size_t>(i)]; };
        auto snake = [&](std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t u, std::ptrdiff_t v) {
            return TSnake{aLo + static_cast<std::size_t>(x), bLo + static_cast<std::size_t>(y),
                          aLo + static_cast<std::size_t>(u), bLo + static_cast<std::size_t>(v)};
        };
        for (std::ptrdiff_t d = 0; d < most; ++d) {
            if (d > limit) {
                // The furthest point of the paths of d - 1 changes from the start. A path only
                // goes right and down, so one that ends inside the region stayed inside it.
                std::optional<TSnake> furthest;
                std::ptrdiff_t best = 0;
                for (std::ptrdiff_t k = -(d - 1); k <= d - 1; k += 2) {
                    const std::ptrdiff_t x = at(forward, k), y = x - k;
                    if (x <= n && y >= 0 && y <= m && x + y > best && x + y < n + m) {
                        best = x + y;
                        furthest = snake(x, y, x, y);
                    }
                }
                return {false, furthest};
            }
            for (std::ptrdiff_t k = -d; k <= d; k += 2) {
                std::ptrdiff_t x = (k == -d || (k != d && at(forward, k - 1) < at(forward, k + 1)))
                                       ? at(forward, k + 1)
                                       : at(forward, k - 1) + 1;
                std::ptrdiff_t y = x - k;
                const std::ptrdiff_t x0 = x, y0 = y;
                while (x < n && y < m && a(x) == b(y)) {
                    ++x;
                    ++y;
                }
                at(forward, k) = x;
                // The path from the end on diagonal delta - k, one change shorter, meets it.
                if (odd && k - delta >= -(d - 1) && k - delta <= d - 1 &&
                    x + at(backward, delta - k) >= n)
                    return {true, snake(x0, y0, x, y)};
            }
            for (std::ptrdiff_t k = -d; k <= d; k += 2) {
                // From the end, x counted back from n and y from m.
                std::ptrdiff_t x =
                    (k == -d || (k != d && at(backward, k - 1) < at(backward, k + 1)))
                        ? at(backward, k + 1)
                        : at(backward, k - 1) + 1;
                std::ptrdiff_t y = x - k;
                const std::ptrdiff_t x0 = x, y0 = y;
                while (x < n && y < m && a(n - 1 - x) == b(m - 1 - y)) {
                    ++x;
                    ++y;
                }
                at(backward, k) = x;
                if (!odd && delta - k >= -d && delta - k <= d && x + at(forward, delta - k) >= n)
                    return {true, snake(n - x, m - y, n - x0, m - y0)};
            }
        }
        // Unreachable: the paths meet by d = (n + m + 1) / 2.
        return {true, snake(n, m, n, m)};
    }

    std::vector<TNumber> FA;
    std::vector<TNumber> FB;
    std::size_t FCostLimit;
    bool FSetAside;
    std::vector<std::uint8_t> FSides;
    std::vector<TLineChange> FOut;
};

// The lines numbered, then compared.
template <class TLines>
std::vector<TLineChange> Diff(const TLines& before, const TLines& after, std::size_t costLimit)
{
    std::vector<TNumber> a(before.size()), b(after.size());
    {
        TLineNumbers<TLines> numbers(before, after);
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = numbers.Number(static_cast<TNumber>(i));
        for (std::size_t j = 0; j < b.size(); ++j)
            b[j] = numbers.Number(static_cast<TNumber>(before.size() + j));
    }
    std::vector<TLineChange> changes =
        TLineDiff(std::move(a), std::move(b), costLimit, true).Changes();
    // Between two kept lines the changes may come in any order; the reader expects what goes
    // before what comes.
    for (std::size_t i = 0; i < changes.size();) {
        if (changes[i] == TLineChange::Kept) {
            ++i;
            continue;
        }
        std::size_t end = i, removed = 0;
        for (; end < changes.size() && changes[end] != TLineChange::Kept; ++end)
            removed += changes[end] == TLineChange::Removed;
        for (std::size_t j = i; j < end; ++j)
            changes[j] = j - i < removed ? TLineChange::Removed : TLineChange::Added;
        i = end;
    }
    return changes;
}

} // namespace

std::vector<TLineChange> DiffLines(std::span<const std::string_view> before,
                                   std::span<const std::string_view> after, std::size_t costLimit)
{
    return Diff(before, after, costLimit);
}

std::vector<TLineChange> DiffLines(const TTextLines& before, const TTextLines& after,
                                   std::size_t costLimit)
{
    return Diff(before, after, costLimit);
}
