#include "conversion/RowTrie.h"

#include "conversion/ByteMasks.h"
#include "conversion/LineBreaks.h"
#include "conversion/ReplaceEngine.h"

#include <algorithm>
#include <numeric>

TRowTrie::TRowTrie(std::span<const TReplacePair> rows)
    : FRootEdges(256, 0), FPairs(65536 / 64, 0), FSingles(256, false)
{
    // Sorted by their search texts, rows of one text in row order, the rows that share a prefix
    // stand together: each node of the trie is a range of them, and its children split the range
    // by the byte that follows the prefix.
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return rows[a].Search() < rows[b].Search();
    });
    struct TRange {
        std::uint32_t Node;
        std::size_t Begin;
        std::size_t End;
        std::size_t Depth;
    };
    FNodes.emplace_back();
    // A stack, not recursion: a search text may be as long as a pair file allows.
    std::vector<TRange> ranges{{0, 0, order.size(), 0}};
    while (!ranges.empty()) {
        const TRange range = ranges.back();
        ranges.pop_back();
        std::size_t i = range.Begin;
        // The texts that end here sort first.
        for (; i < range.End && rows[order[i]].Search().size() == range.Depth; ++i)
            FNodes[range.Node].Row = std::min(FNodes[range.Node].Row, order[i]);
        FNodes[range.Node].FirstEdge = static_cast<std::uint32_t>(FEdges.size());
        while (i < range.End) {
            const unsigned char byte =
                static_cast<unsigned char>(rows[order[i]].Search()[range.Depth]);
            std::size_t end = i + 1;
            while (end < range.End &&
                   static_cast<unsigned char>(rows[order[end]].Search()[range.Depth]) == byte)
                ++end;
            const auto child = static_cast<std::uint32_t>(FNodes.size());
            FNodes.emplace_back();
            FEdges.push_back({byte, child});
            ++FNodes[range.Node].EdgeCount;
            if (range.Node == 0)
                FRootEdges[byte] = child;
            ranges.push_back({child, i, end, range.Depth + 1});
            i = end;
        }
    }
    // A child is made after its parent, so going back over the nodes meets every child first.
    for (std::size_t n = FNodes.size(); n-- > 0;) {
        TNode& node = FNodes[n];
        node.Lowest = node.Row;
        for (std::uint32_t e = node.FirstEdge; e < node.FirstEdge + node.EdgeCount; ++e)
            node.Lowest = std::min(node.Lowest, FNodes[FEdges[e].Node].Lowest);
    }
    for (const TReplacePair& row : rows) {
        const auto first = static_cast<unsigned char>(row.Search()[0]);
        if (row.Search().size() == 1) {
            FSingles[first] = true;
            for (unsigned second = 0; second < 256; ++second) {
                const unsigned pair = first | second << 8;
                FPairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
            }
        } else {
            const unsigned pair = first | unsigned{static_cast<unsigned char>(row.Search()[1])}
                                              << 8;
            FPairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
        }
    }
}

std::size_t TRowTrie::FirstRowAt(const unsigned char* bytes, std::size_t size,
                                 std::size_t p) const noexcept
{
    std::uint32_t node = FRootEdges[bytes[p]];
    std::uint32_t first = NoNode;
    for (std::size_t at = p + 1; node != 0;) {
        const TNode& here = FNodes[node];
        first = std::min(first, here.Row);
        // Nothing further along can be of an earlier row.
        if (here.Lowest >= first || at == size)
            break;
        const unsigned char byte = bytes[at++];
        std::uint32_t next = 0;
        for (std::uint32_t e = here.FirstEdge; e < here.FirstEdge + here.EdgeCount; ++e) {
            if (FEdges[e].Byte >= byte) {
                if (FEdges[e].Byte == byte)
                    next = FEdges[e].Node;
                break;
            }
        }
        node = next;
    }
    return first == NoNode ? NoRow : first;
}

void TRowTrie::Masks(const unsigned char* at, std::uint64_t* masks,
                     std::size_t blocks) const noexcept
{
    for (std::size_t b = 0; b < blocks; ++b) {
        const unsigned char* block = at + b * MaskBlock;
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < MaskBlock; ++i) {
            const bool event = block[i] == Cr || block[i] == Lf || BeginsAt(block + i);
            mask |= std::uint64_t{event} << i;
        }
        masks[b] = mask;
    }
}

std::uint64_t TRowTrie::MaskNearEnd(const unsigned char* bytes, std::size_t size,
                                    std::size_t block) const noexcept
{
    std::uint64_t mask = 0;
    const std::size_t count = std::min(size - block, MaskBlock);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = block + i;
        const bool event = bytes[p] == Cr || bytes[p] == Lf ||
                           (p + 1 < size ? BeginsAt(bytes + p) : FSingles[bytes[p]]);
        mask |= std::uint64_t{event} << i;
    }
    return mask;
}
