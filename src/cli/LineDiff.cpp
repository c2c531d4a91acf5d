#include "cli/LineDiff.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace {

// Lines are compared by number: each distinct line has one, so that a comparison is one step.
class TLineDiff {
public:
    TLineDiff(std::span<const std::string_view> before, std::span<const std::string_view> after)
    {
        std::unordered_map<std::string_view, int> numbers;
        auto number = [&](std::string_view line) {
            return numbers.emplace(line, static_cast<int>(numbers.size())).first->second;
        };
        FA.reserve(before.size());
        for (const std::string_view line : before)
            FA.push_back(number(line));
        FB.reserve(after.size());
        for (const std::string_view line : after)
            FB.push_back(number(line));
        FOut.reserve(before.size() + after.size());
    }

    std::vector<TLineChange> Run()
    {
        Compare(0, FA.size(), 0, FB.size());
        // Between two kept lines the changes may come in any order; the reader expects what goes
        // before what comes.
        for (std::size_t i = 0; i < FOut.size();) {
            if (FOut[i] == TLineChange::Kept) {
                ++i;
                continue;
            }
            std::size_t end = i, removed = 0;
            for (; end < FOut.size() && FOut[end] != TLineChange::Kept; ++end)
                removed += FOut[end] == TLineChange::Removed;
            for (std::size_t j = i; j < end; ++j)
                FOut[j] = j - i < removed ? TLineChange::Removed : TLineChange::Added;
            i = end;
        }
        return std::move(FOut);
    }

private:
    struct TSnake {
        std::size_t X, Y, U, V; // from (X, Y) to (U, V) along a diagonal
    };

    void Put(TLineChange change, std::size_t count) { FOut.insert(FOut.end(), count, change); }

    void Compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        std::size_t prefix = 0;
        while (aLo < aHi && bLo < bHi && FA[aLo] == FB[bLo]) {
            ++aLo;
            ++bLo;
            ++prefix;
        }
        Put(TLineChange::Kept, prefix);
        std::size_t suffix = 0;
        while (aLo < aHi && bLo < bHi && FA[aHi - 1] == FB[bHi - 1]) {
            --aHi;
            --bHi;
            ++suffix;
        }
        if (aLo == aHi) {
            Put(TLineChange::Added, bHi - bLo);
        } else if (bLo == bHi) {
            Put(TLineChange::Removed, aHi - aLo);
        } else {
            // Both ends differ here, so the script is at least two long and each half of it is
            // shorter: the recursion ends.
            const TSnake snake = MiddleSnake(aLo, aHi, bLo, bHi);
            Compare(aLo, snake.X, bLo, snake.Y);
            Put(TLineChange::Kept, snake.U - snake.X);
            Compare(snake.U, aHi, snake.V, bHi);
        }
        Put(TLineChange::Kept, suffix);
    }

    // The snake in the middle of a shortest path from (aLo, bLo) to (aHi, bHi): the furthest
    // paths of d changes from the start and from the end, d growing, until they overlap.
    TSnake MiddleSnake(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi)
    {
        const auto n = static_cast<std::ptrdiff_t>(aHi - aLo);
        const auto m = static_cast<std::ptrdiff_t>(bHi - bLo);
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::ptrdiff_t most = (n + m + 1) / 2 + 1;
        // Indexed by diagonal k = x - y, offset by `most`; each holds the furthest x reached.
        std::vector<std::ptrdiff_t> forward(static_cast<std::size_t>(2 * most + 2), 0);
        std::vector<std::ptrdiff_t> backward(static_cast<std::size_t>(2 * most + 2), 0);
        auto at = [most](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
            return v[static_cast<std::size_t>(k + most)];
        };
        auto a = [&](std::ptrdiff_t i) { return FA[aLo + static_cast<std::size_t>(i)]; };
        auto b = [&](std::ptrdiff_t i) { return FB[bLo + static_cast<std::size_t>(i)]; };
        auto snake = [&](std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t u, std::ptrdiff_t v) {
            return TSnake{aLo + static_cast<std::size_t>(x), bLo + static_cast<std::size_t>(y),
                          aLo + static_cast<std::size_t>(u), bLo + static_cast<std::size_t>(v)};
        };
        for (std::ptrdiff_t d = 0; d < most; ++d) {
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
                    return snake(x0, y0, x, y);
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
                    return snake(n - x, m - y, n - x0, m - y0);
            }
        }
        // Unreachable: the paths meet by d = (n + m + 1) / 2.
        return snake(n, m, n, m);
    }

    std::vector<int> FA;
    std::vector<int> FB;
    std::vector<TLineChange> FOut;
};

} // namespace

std::vector<TLineChange> DiffLines(std::span<const std::string_view> before,
                                   std::span<const std::string_view> after)
{
    return TLineDiff(before, after).Run();
}
