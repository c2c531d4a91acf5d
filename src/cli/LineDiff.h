#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <vector>

// A shortest edit script between two sequences of lines: Myers' O((N + M) D) difference
// algorithm, in its linear-space form (the middle snake found from both ends, each half done
// the same way), so that two pages of thousands of lines that differ on every one of them take
// memory of their size, not of its square.
//
// D is the number of changed lines, so on a page where a run changes most lines the plain
// algorithm takes time of the square of the page. As diff tools do, the search for a region's
// middle gives up past a cost limit: the lines of the region that the other side does not hold
// anywhere in it are set aside (they can only be removed or added) and the rest compared
// again; where no line can be set aside, the region is cut where the search from its start got
// furthest, and each side done on its own. Either way every change shown is true and in order;
// only the shortness of the script is given up, and only for a region past the limit. Within
// the limit the script is the plain algorithm's, change for change.

enum class TLineChange : std::uint8_t { Kept, Removed, Added };

// How far one region's search for its middle goes, in changes from each end, before it gives
// up. The time of a diff is at most about the lines times this; 1024 keeps every page whose
// changes come in runs of up to about two thousand lines exact, and a page of 100 000 changed
// lines to a fraction of a second.
inline constexpr std::size_t DiffCostLimit = 1024;

// The lines of a text as a diff holds them: each as where it begins in the text and how long it
// is, half the size of a view of it, so that a page of short lines is not held over again many
// times. The text is at most 4 GiB (a page is at most 2).
class TTextLines {
public:
    // Raises std::bad_alloc for a text of more than 4 GiB.
    explicit TTextLines(std::string_view text) : FText(text)
    {
        if (text.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
    }
    void Add(std::size_t begin, std::size_t length)
    {
        FLines.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(length)});
    }
    void Reserve(std::size_t count) { FLines.reserve(count); }
    std::size_t size() const { return FLines.size(); }
    std::string_view operator[](std::size_t i) const
    {
        return FText.substr(FLines[i].Begin, FLines[i].Length);
    }

private:
    struct TLine {
        std::uint32_t Begin, Length;
    };
    std::string_view FText;
    std::vector<TLine> FLines;
};

// The changes that make `after` from `before`, in order: a Kept line is the next of both, a
// Removed one the next of `before`, an Added one the next of `after`. Between two kept lines
// the removals come before the additions. Where no region passes `costLimit` there are as few
// Removed and Added lines as there can be, and where several scripts are that short, the one
// Myers' algorithm finds. Raises nothing but std::bad_alloc.
std::vector<TLineChange> DiffLines(std::span<const std::string_view> before,
                                   std::span<const std::string_view> after,
                                   std::size_t costLimit = DiffCostLimit);
std::vector<TLineChange> DiffLines(const TTextLines& before, const TTextLines& after,
                                   std::size_t costLimit = DiffCostLimit);
