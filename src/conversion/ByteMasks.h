#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte masks of 64-byte blocks, made with the processor's vectors: where a search text may
// begin, and where the line breaks are. The finder and the walk look at a page through these, and
// the line-break normalisation in blocks of the same size; none of them reads a byte outside what
// its caller allows.

inline constexpr std::size_t MaskBlock = 64;

// The candidates of up to MaxFilterRows search texts: a position where a text's first byte stands,
// its last byte stands where it would end, and its second byte behind the first. In a page these
// are rare even where the first byte alone is common, such as '<' or the first byte of a
// hiragana, so each is then compared in full; the second byte tells apart the tags that begin
// and end as a search text such as <br> does (<b>, <td>, </i>), which a dense page has as often.
// With Breaks, every CR and LF is an event as well.
inline constexpr std::size_t MaxFilterRows = 8;

struct TByteFilter {
    std::size_t Rows = 0;
    std::array<unsigned char, MaxFilterRows> First{};
    std::array<unsigned char, MaxFilterRows> Last{};
    std::array<std::size_t, MaxFilterRows> LastAt{};
    // The second byte, at 1; for a text of one or two bytes, whose first and last bytes are all
    // of it, the first again, at 0.
    std::array<unsigned char, MaxFilterRows> Second{};
    std::array<std::size_t, MaxFilterRows> SecondAt{};
    std::size_t Reach = 1; // the longest text: masks of a block read this far beyond it, less one
    bool Breaks = false;

    // Adds a text (not empty) as the next row; at most MaxFilterRows.
    void Add(std::string_view text) noexcept;

    // Whether position p of bytes[0, size) is an event. Looks at no byte outside [p, size).
    bool EventAt(const unsigned char* bytes, std::size_t size, std::size_t p) const noexcept
    {
        if (Breaks && (bytes[p] == 0x0D || bytes[p] == 0x0A))
            return true;
        for (std::size_t r = 0; r < Rows; ++r) {
            if (bytes[p] == First[r] && LastAt[r] < size - p && bytes[p + LastAt[r]] == Last[r] &&
                bytes[p + SecondAt[r]] == Second[r])
                return true;
        }
        return false;
    }
};

// Fills masks[0, blocks) for the blocks from `at`: bit i of masks[b] set where at[b * MaskBlock +
// i] is an event. Reads at[0, blocks * MaskBlock + filter.Reach - 1), which the caller must have.
using TFilterMasks = void (*)(const unsigned char* at, const TByteFilter& filter,
                              std::uint64_t* masks, std::size_t blocks) noexcept;

// The widest masks the processor has for this filter's number of rows and Breaks, within the
// limit LimitVectorBits set when the filter's masks are asked for.
TFilterMasks FilterMasksFor(const TByteFilter& filter) noexcept;

// The mask of one block of bytes[0, size) from `block`, byte by byte: for the end of a text,
// where the vectors would read past it. Looks at no byte outside [block, size).
std::uint64_t FilterMaskNearEnd(const unsigned char* bytes, std::size_t size, std::size_t block,
                                const TByteFilter& filter) noexcept;

// The widest vectors the masks may use, in bits: 0 for none (the byte-by-byte masks), 128 (SSE2),
// 256 (AVX2) or 512 (AVX-512BW), within what the processor has; 512 unless limited. For tests,
// which hold each narrower path against the rules on a machine that has the wider; takes effect
// for masks asked for afterwards.
void LimitVectorBits(unsigned bits) noexcept;
// The limit LimitVectorBits set, for other masks made with the processor's vectors.
unsigned VectorBitsLimit() noexcept;
