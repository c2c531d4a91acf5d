#include "conversion/RowTrie.h"

#include "conversion/ByteMasks.h"
#include "conversion/LineBreaks.h"
#include "conversion/ReplaceEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numeric>

TRowTrie::TRowTrie(std::span<const TReplacePair> rows)
    : FRootEdges(256, 0), FPairs(65536 / 64, 0), FSingles(256, false)
{
#if defined(__x86_64__) && defined(__GNUC__)
    FVectors = __builtin_cpu_supports("avx2");
    FWideVectors = __builtin_cpu_supports("avx512bw");
#endif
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
        FNodes[range.Node].FirstEdge = static_cast<std::uint32_t>(FEdgeBytes.size());
        while (i < range.End) {
            const unsigned char byte =
                static_cast<unsigned char>(rows[order[i]].Search()[range.Depth]);
            std::size_t end = i + 1;
            while (end < range.End &&
                   static_cast<unsigned char>(rows[order[end]].Search()[range.Depth]) == byte)
                ++end;
            // The texts of [i, end) go on alike as long as the first and the last do, sorted as
            // they are, and none of them ends before: the first would be the shortest.
            const std::string_view text = rows[order[i]].Search();
            const std::string_view last = rows[order[end - 1]].Search();
            std::size_t depth = range.Depth + 1;
            while (depth < text.size() && last[depth] == text[depth])
                ++depth;
            const auto child = static_cast<std::uint32_t>(FNodes.size());
            FNodes.emplace_back();
            FNodes[child].Label = static_cast<std::uint32_t>(FLabels.size());
            FNodes[child].LabelSize = static_cast<std::uint32_t>(depth - range.Depth - 1);
            FLabels.insert(FLabels.end(),
                           text.begin() + static_cast<std::ptrdiff_t>(range.Depth) + 1,
                           text.begin() + static_cast<std::ptrdiff_t>(depth));
            FEdgeBytes.push_back(byte);
            ++FNodes[range.Node].EdgeCount;
            if (range.Node == 0)
                FRootEdges[byte] = child;
            ranges.push_back({child, i, end, depth});
            i = end;
        }
    }
    FEdgeBytes.resize(FEdgeBytes.size() + VectorPad, 0);
    FLabels.resize(FLabels.size() + VectorPad, 0);
    // A child is made after its parent, so going back over the nodes meets every child first.
    for (std::size_t n = FNodes.size(); n-- > 0;) {
        TNode& node = FNodes[n];
        node.Lowest = node.Row;
        for (std::uint32_t e = node.FirstEdge; e < node.FirstEdge + node.EdgeCount; ++e)
            node.Lowest = std::min(node.Lowest, FNodes[e + 1].Lowest);
    }
    auto bucket = [&](unsigned first, unsigned second, bool anySecond) {
        const auto bit = static_cast<std::uint8_t>(1u << (first & 7));
        // The tables stand four times, once for each lane of the widest vectors.
        for (const unsigned lane : {0u, 16u, 32u, 48u}) {
            FNibbles.FirstLow[lane + (first & 15)] |= bit;
            FNibbles.FirstHigh[lane + (first >> 4)] |= bit;
            for (unsigned nibble = 0; nibble < 16; ++nibble) {
                if (anySecond || nibble == (second & 15))
                    FNibbles.SecondLow[lane + nibble] |= bit;
                if (anySecond || nibble == (second >> 4))
                    FNibbles.SecondHigh[lane + nibble] |= bit;
            }
        }
    };
    // The distinct beginnings, as texts of one byte or two, in the order of their pairs.
    std::vector<std::string_view> beginnings;
    for (const std::uint32_t r : order)
        beginnings.push_back(std::string_view(rows[r].Search()).substr(0, 2));
    beginnings.erase(std::unique(beginnings.begin(), beginnings.end()), beginnings.end());
    if (beginnings.size() <= MaxFilterRows) {
        FPairFilter.emplace();
        FPairFilter->Breaks = true;
        for (const std::string_view beginning : beginnings)
            FPairFilter->Add(beginning);
    }
    for (const TReplacePair& row : rows) {
        const auto first = static_cast<unsigned char>(row.Search()[0]);
        bucket(first, row.Search().size() > 1 ? static_cast<unsigned char>(row.Search()[1]) : 0,
               row.Search().size() == 1);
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

inline std::uint32_t TRowTrie::Child(const TNode& here, unsigned char byte) const noexcept
{
#if defined(__SSE2__)
    // A node's edges sixteen at a time: which of them is taken is as good as random on a page,
    // where a loop over them would guess wrong about when it stops.
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (std::uint32_t e = 0; e < here.EdgeCount; e += 16) {
        const __m128i edges = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(FEdgeBytes.data() + here.FirstEdge + e));
        auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(edges, wanted)));
        if (here.EdgeCount - e < 16)
            same &= (std::uint32_t{1} << (here.EdgeCount - e)) - 1;
        if (same != 0)
            return here.FirstEdge + e + static_cast<std::uint32_t>(std::countr_zero(same)) + 1;
    }
    return 0;
#else
    for (std::uint32_t e = here.FirstEdge; e < here.FirstEdge + here.EdgeCount; ++e) {
        if (FEdgeBytes[e] >= byte)
            return FEdgeBytes[e] == byte ? e + 1 : 0;
    }
    return 0;
#endif
}

inline bool TRowTrie::LabelStands(const TNode& here, const unsigned char* at,
                                  std::size_t left) const noexcept
{
    const std::size_t size = here.LabelSize;
    if (left < size)
        return false;
    const unsigned char* label = FLabels.data() + here.Label;
#if defined(__SSE2__)
    // Most labels are short, and most positions have 16 bytes behind them.
    if (size <= 16 && left >= 16) {
        const __m128i page = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(label));
        const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(page, text)));
        const std::uint32_t needed = (std::uint32_t{1} << size) - 1;
        return (same & needed) == needed;
    }
#endif
    return std::memcmp(at, label, size) == 0;
}

std::size_t TRowTrie::FirstRowAt(const unsigned char* bytes, std::size_t size,
                                 std::size_t p) const noexcept
{
    std::uint32_t node = FRootEdges[bytes[p]];
    std::uint32_t first = NoNode;
    for (std::size_t at = p + 1; node != 0;) {
        const TNode& here = FNodes[node];
        // Nothing further along can be of an earlier row.
        if (here.Lowest >= first)
            break;
        if (here.LabelSize != 0) {
            if (!LabelStands(here, bytes + at, size - at))
                break;
            at += here.LabelSize;
        }
        first = std::min(first, here.Row);
        if (here.Lowest >= first || at == size)
            break;
        node = Child(here, bytes[at++]);
    }
    return first == NoNode ? NoRow : first;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The bucket bits of the pairs whose first (or second) byte's nibbles are those of `bytes`.
[[gnu::target("avx2")]] inline __m256i Classes(__m256i bytes, __m256i lows, __m256i highs) noexcept
{
    const __m256i low = _mm256_set1_epi8(15);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(lows, _mm256_and_si256(bytes, low)),
        _mm256_shuffle_epi8(highs, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low)));
}

// The masks with AVX2: 32 positions at a time looked up in the nibble tables, the breaks
// compared; the trie tells the rest.
[[gnu::target("avx2")]] void Avx2Masks(const unsigned char* at, const std::uint8_t* nibbles,
                                       std::uint64_t* masks, std::size_t blocks) noexcept
{
    // The first half of each table, its first two lanes.
    const auto* tables = reinterpret_cast<const __m256i*>(nibbles);
    const __m256i firstLow = _mm256_load_si256(tables);
    const __m256i firstHigh = _mm256_load_si256(tables + 2);
    const __m256i secondLow = _mm256_load_si256(tables + 4);
    const __m256i secondHigh = _mm256_load_si256(tables + 6);
    const __m256i crs = _mm256_set1_epi8(Cr);
    const __m256i lfs = _mm256_set1_epi8(Lf);
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < MaskBlock; i += 32) {
            const unsigned char* p = at + b * MaskBlock + i;
            const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i nexts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i pairs = _mm256_and_si256(Classes(heads, firstLow, firstHigh),
                                                   Classes(nexts, secondLow, secondHigh));
            const __m256i breaks =
                _mm256_or_si256(_mm256_cmpeq_epi8(heads, crs), _mm256_cmpeq_epi8(heads, lfs));
            const auto none = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_andnot_si256(breaks, _mm256_cmpeq_epi8(pairs, zero))));
            mask |= std::uint64_t{~none} << i;
        }
        masks[b] = mask;
    }
}

[[gnu::target("avx512bw")]] inline __m512i Classes(__m512i bytes, __m512i lows,
                                                   __m512i highs) noexcept
{
    const __m512i low = _mm512_set1_epi8(15);
    return _mm512_and_si512(
        _mm512_shuffle_epi8(lows, _mm512_and_si512(bytes, low)),
        _mm512_shuffle_epi8(highs, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), low)));
}

// The same with AVX-512BW, 64 positions at a time: its compares give a block's mask as it is.
[[gnu::target("avx512bw")]] void Avx512Masks(const unsigned char* at, const std::uint8_t* nibbles,
                                             std::uint64_t* masks, std::size_t blocks) noexcept
{
    static_assert(MaskBlock == 64);
    const auto* tables = reinterpret_cast<const __m512i*>(nibbles);
    const __m512i firstLow = _mm512_load_si512(tables);
    const __m512i firstHigh = _mm512_load_si512(tables + 1);
    const __m512i secondLow = _mm512_load_si512(tables + 2);
    const __m512i secondHigh = _mm512_load_si512(tables + 3);
    const __m512i crs = _mm512_set1_epi8(Cr);
    const __m512i lfs = _mm512_set1_epi8(Lf);
    for (std::size_t b = 0; b < blocks; ++b) {
        const unsigned char* p = at + b * MaskBlock;
        const __m512i heads = _mm512_loadu_si512(p);
        const __m512i nexts = _mm512_loadu_si512(p + 1);
        masks[b] = _mm512_test_epi8_mask(Classes(heads, firstLow, firstHigh),
                                         Classes(nexts, secondLow, secondHigh)) |
                   _mm512_cmpeq_epi8_mask(heads, crs) | _mm512_cmpeq_epi8_mask(heads, lfs);
    }
}

} // namespace
#endif

void TRowTrie::Masks(const unsigned char* at, std::uint64_t* masks,
                     std::size_t blocks) const noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (FWideVectors && VectorBitsLimit() >= 512) {
        Avx512Masks(at, reinterpret_cast<const std::uint8_t*>(&FNibbles), masks, blocks);
        return;
    }
    if (FVectors && VectorBitsLimit() >= 256) {
        Avx2Masks(at, reinterpret_cast<const std::uint8_t*>(&FNibbles), masks, blocks);
        return;
    }
#endif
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
