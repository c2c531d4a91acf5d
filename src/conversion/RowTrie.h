#pragma once

#include <cstddef>
#include <cstdint>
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

private:
    static constexpr std::uint32_t NoNode = ~std::uint32_t{0};
    struct TNode {
        std::uint32_t FirstEdge = 0; // its edges, sorted by byte: FEdges[FirstEdge, + EdgeCount)
        std::uint32_t EdgeCount = 0;
        std::uint32_t Row = NoNode;    // the first row whose search text ends here
        std::uint32_t Lowest = NoNode; // the first row whose search text ends here or below
    };
    struct TEdge {
        unsigned char Byte;
        std::uint32_t Node;
    };

    bool BeginsAt(const unsigned char* at) const noexcept
    {
        const unsigned pair = at[0] | unsigned{at[1]} << 8;
        return (FPairs[pair >> 6] >> (pair & 63) & 1) != 0;
    }

    std::vector<TNode> FNodes; // the root first
    std::vector<TEdge> FEdges;
    std::vector<std::uint32_t> FRootEdges; // the root's child for each byte, 0 for none
    std::vector<std::uint64_t> FPairs;     // bit (first | second << 8): a search text begins so
    std::vector<bool> FSingles;            // a search text is this one byte
    // The pairs of first bytes again, as the vectors look them up, a nibble at a time: the pairs
    // fall into eight buckets by their first byte, and a position may begin one where both its
    // bytes' nibbles are those of some pair of one bucket. A few positions more pass than the
    // pairs would let through; the trie turns those away.
    struct alignas(32) TNibbles {
        std::uint8_t FirstLow[32]{};
        std::uint8_t FirstHigh[32]{};
        std::uint8_t SecondLow[32]{};
        std::uint8_t SecondHigh[32]{};
    };
    TNibbles FNibbles;
    bool FVectors = false; // the masks are made with AVX2
};
