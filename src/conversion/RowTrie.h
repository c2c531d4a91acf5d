#pragma once

#include "conversion/ByteMasks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class TReplacePair;

// The search texts of many rows at once, for a walk with more rows than it can tell apart by
// their first and last bytes (TByteFilter): where a search text may begin, and which row's
// search text stands at a position.
//
// Where one may begin is told by the first two bytes: a table of every pair of bytes that some
// search text begins with (a search text of one byte: every pair that begins with it). Pages hold
// few of those pairs even where many rows begin with the same byte. Which row stands there is
// told by a trie of the search texts: reading the page from the position, as far as some search
// text goes along, gives every row whose search text stands there, in as many steps as the
// longest search text has bytes, whatever the number of rows.
//
// Errors: the constructor raises std::bad_alloc; the rest raises nothing.
class TRowTrie {
public:
    static constexpr std::size_t NoRow = ~std::size_t{0};
    // Masks of a block read this far beyond it, less one.
    static constexpr std::size_t Reach = 2;

    // The search texts of the rows (none empty), in row order.
    explicit TRowTrie(std::span<const TReplacePair> rows);

    // The first row in row order whose search text stands at p of bytes[0, size), or NoRow. Looks
    // at no byte outside [p, size).
    std::size_t FirstRowAt(const unsigned char* bytes, std::size_t size,
                           std::size_t p) const noexcept;

    // Bit i of masks[b] set where at[b * MaskBlock + i] is a CR or LF, or the first two bytes of
    // some search text stand there. Reads at[0, blocks * MaskBlock + 1), which the caller must
    // have.
    void Masks(const unsigned char* at, std::uint64_t* masks, std::size_t blocks) const noexcept;
    // The same for one block of bytes[0, size) from `block`, near the end of the bytes. Looks at
    // no byte outside [block, size).
    std::uint64_t MaskNearEnd(const unsigned char* bytes, std::size_t size,
                              std::size_t block) const noexcept;

    // Where the search texts begin with no more than MaxFilterRows pairs of first bytes (a
    // thousand link renames that all begin with "ol"), a filter of those pairs (a text of one
    // byte: that byte) and the line breaks, whose masks are those of Masks but for fewer
    // candidates, and cost a walk what a few rows' masks cost; nullptr otherwise.
    const TByteFilter* PairFilter() const noexcept { return FPairFilter ? &*FPairFilter : nullptr; }

private:
    static constexpr std::size_t VectorPad = 16;
    static constexpr std::uint32_t NoNode = ~std::uint32_t{0};
    // A node stands for the prefix its row texts share. A chain of prefixes that each go on in
    // one way only, with no search text ending in it, is one node, whose Label holds the bytes
    // the chain adds after the edge into it: a walk compares those at once instead of a node a
    // byte, as link renames share long prefixes ("old/page") and endings (".htm").
    struct TNode {
        // Its edges, sorted by byte: FEdgeBytes[FirstEdge, + EdgeCount).
        std::uint32_t FirstEdge = 0;
        std::uint32_t EdgeCount = 0;
        std::uint32_t Row = NoNode;    // the first row whose search text ends here
        std::uint32_t Lowest = NoNode; // the first row whose search text ends here or below
        std::uint32_t Label = 0;       // the bytes before it: FLabels[Label, + LabelSize)
        std::uint32_t LabelSize = 0;
    };

    // The node the edge of `here` for `byte` leads to, 0 for none.
    [[gnu::always_inline]] std::uint32_t Child(const TNode& here,
                                               unsigned char byte) const noexcept;
    // Whether the label of `here` stands at `at`, which has `left` bytes to its end.
    [[gnu::always_inline]] bool LabelStands(const TNode& here, const unsigned char* at,
                                            std::size_t left) const noexcept;

    bool BeginsAt(const unsigned char* at) const noexcept
    {
        const unsigned pair = at[0] | unsigned{at[1]} << 8;
        return (FPairs[pair >> 6] >> (pair & 63) & 1) != 0;
    }

    std::vector<TNode> FNodes; // the root first
    // The edges' bytes, followed by VectorPad bytes of nothing so that a node's edges are
    // compared 16 at a time. Each node but the root is made with the edge that leads to it, so
    // edge e leads to node e + 1: the node's children stand together, and no table says where.
    std::vector<unsigned char> FEdgeBytes;
    // The nodes' labels one after the other, followed by VectorPad bytes of nothing.
    std::vector<unsigned char> FLabels;
    std::vector<std::uint32_t> FRootEdges; // the root's child for each byte, 0 for none
    std::vector<std::uint64_t> FPairs;     // bit (first | second << 8): a search text begins so
    std::vector<bool> FSingles;            // a search text is this one byte
    // The pairs of first bytes again, as the vectors look them up, a nibble at a time: the pairs
    // fall into eight buckets by their first byte, and a position may begin one where both its
    // bytes' nibbles are those of some pair of one bucket. A few positions more pass than the
    // pairs would let through; the trie turns those away.
    struct alignas(64) TNibbles {
        std::uint8_t FirstLow[64]{};
        std::uint8_t FirstHigh[64]{};
        std::uint8_t SecondLow[64]{};
        std::uint8_t SecondHigh[64]{};
    };
    TNibbles FNibbles;
    std::optional<TByteFilter> FPairFilter;
    bool FVectors = false;     // the masks may be made with AVX2
    bool FWideVectors = false; // or with AVX-512BW
};
