/*
 * Turns a TByteFilter into a function that fills one 64-bit event mask per 64-byte block. The
 * versions are a byte-by-byte template, SSE2 and AVX2 bodies built by including
 * ByteMasksVector.inc once per macro set, and an AVX-512BW template. Each is a template over the
 * row count and Breaks. FilterMasksFor maps the filter's runtime row count to one of these
 * instantiations, and WidestMasks picks the widest the processor supports within the VectorBits
 * limit. FilterMaskNearEnd covers a text's last block, where whole-block vectors would read past
 * its end.
 */
#include "conversion/ByteMasks.h"

#include <atomic>
#include <cstdint>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define WORDMILL_MASKS_AVX 1
#endif

void TByteFilter::Add(std::string_view text) noexcept
{
    // For "<br>" this gives First '<', Last '>', LastAt 3, SecondAt 1 and Second 'b'. For "ab" it
    // gives SecondAt 0 and Second 'a', so the second-byte test only repeats the first. The text
    // must not be empty, and Rows must still be below MaxFilterRows.
    First[Rows] = static_cast<unsigned char>(text.front());
    Last[Rows] = static_cast<unsigned char>(text.back());
    LastAt[Rows] = text.size() - 1;
    SecondAt[Rows] = text.size() > 2 ? 1 : 0;
    Second[Rows] = static_cast<unsigned char>(text[SecondAt[Rows]]);
    if (text.size() > Reach)
        Reach = text.size();
    ++Rows;
}

std::uint64_t FilterMaskNearEnd(const unsigned char* bytes, std::size_t size, std::size_t block,
                                const TByteFilter& filter) noexcept
{
    std::uint64_t mask = 0;
    // The number of bytes left before size, capped at one block. With size 100 and block 64 it is
    // 36, and bits 36 to 63 stay clear.
    const std::size_t count = size - block < MaskBlock ? size - block : MaskBlock;
    for (std::size_t i = 0; i < count; ++i) {
        if (filter.EventAt(bytes, size, block + i))
            mask |= std::uint64_t{1} << i;
    }
    return mask;
}

namespace {

// The rows' count and whether breaks count are known to the compiler, so that the loop over the
// rows unrolls and their bytes stay in registers.
template <std::size_t RowCount, bool Breaks>
void PortableMasks(const unsigned char* at, const TByteFilter& filter, std::uint64_t* masks,
                   std::size_t blocks) noexcept
{
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < MaskBlock; ++i) {
            // p[LastAt[r]] may reach up to Reach - 1 bytes past the block, which TFilterMasks
            // requires the caller to have.
            const unsigned char* p = at + b * MaskBlock + i;
            bool event = Breaks && (*p == 0x0D || *p == 0x0A);
            for (std::size_t r = 0; r < RowCount; ++r)
                event = event || (*p == filter.First[r] && p[filter.LastAt[r]] == filter.Last[r] &&
                                  p[filter.SecondAt[r]] == filter.Second[r]);
            if (event)
                mask |= std::uint64_t{1} << i;
        }
        masks[b] = mask;
    }
}

#if defined(__SSE2__)
#define WORDMILL_MASKS_NAME Sse2Masks
#define WORDMILL_MASKS_TARGET
#define WORDMILL_MASKS_VECTOR __m128i
#define WORDMILL_MASKS_LOAD(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define WORDMILL_MASKS_SET1(c) _mm_set1_epi8(c)
#define WORDMILL_MASKS_EQ(a, b) _mm_cmpeq_epi8(a, b)
#define WORDMILL_MASKS_OR(a, b) _mm_or_si128(a, b)
#define WORDMILL_MASKS_AND(a, b) _mm_and_si128(a, b)
#define WORDMILL_MASKS_ZERO() _mm_setzero_si128()
#define WORDMILL_MASKS_BITS(v) _mm_movemask_epi8(v)
#include "conversion/ByteMasksVector.inc"
#endif

#if defined(WORDMILL_MASKS_AVX)
#undef WORDMILL_MASKS_NAME
#undef WORDMILL_MASKS_TARGET
#undef WORDMILL_MASKS_VECTOR
#undef WORDMILL_MASKS_LOAD
#undef WORDMILL_MASKS_SET1
#undef WORDMILL_MASKS_EQ
#undef WORDMILL_MASKS_OR
#undef WORDMILL_MASKS_AND
#undef WORDMILL_MASKS_ZERO
#undef WORDMILL_MASKS_BITS
#define WORDMILL_MASKS_NAME Avx2Masks
// The target attribute compiles this body for AVX2 without enabling it for the whole file.
// WidestMasks hands it out only after __builtin_cpu_supports confirms it.
#define WORDMILL_MASKS_TARGET [[gnu::target("avx2")]]
#define WORDMILL_MASKS_VECTOR __m256i
#define WORDMILL_MASKS_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define WORDMILL_MASKS_SET1(c) _mm256_set1_epi8(c)
#define WORDMILL_MASKS_EQ(a, b) _mm256_cmpeq_epi8(a, b)
#define WORDMILL_MASKS_OR(a, b) _mm256_or_si256(a, b)
#define WORDMILL_MASKS_AND(a, b) _mm256_and_si256(a, b)
#define WORDMILL_MASKS_ZERO() _mm256_setzero_si256()
#define WORDMILL_MASKS_BITS(v) _mm256_movemask_epi8(v)
#include "conversion/ByteMasksVector.inc"

// AVX-512BW's compares give the mask of a block as they are.
template <std::size_t RowCount, bool Breaks>
[[gnu::target("avx512bw")]] void Avx512Masks(const unsigned char* at, const TByteFilter& filter,
                                             std::uint64_t* masks, std::size_t blocks) noexcept
{
    static_assert(MaskBlock == 64);
    const __m512i crs = _mm512_set1_epi8(0x0D);
    const __m512i lfs = _mm512_set1_epi8(0x0A);
    // One extra slot keeps the arrays from having zero length in the zero-row instantiation.
    __m512i firsts[RowCount + 1];
    __m512i lasts[RowCount + 1];
    __m512i seconds[RowCount + 1];
    for (std::size_t r = 0; r < RowCount; ++r) {
        firsts[r] = _mm512_set1_epi8(static_cast<char>(filter.First[r]));
        lasts[r] = _mm512_set1_epi8(static_cast<char>(filter.Last[r]));
        seconds[r] = _mm512_set1_epi8(static_cast<char>(filter.Second[r]));
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        const unsigned char* block = at + b * MaskBlock;
        const __m512i heads = _mm512_loadu_si512(block);
        __mmask64 events = 0;
        if constexpr (Breaks)
            events = _mm512_cmpeq_epi8_mask(heads, crs) | _mm512_cmpeq_epi8_mask(heads, lfs);
        for (std::size_t r = 0; r < RowCount; ++r) {
            const __m512i tails = _mm512_loadu_si512(block + filter.LastAt[r]);
            const __m512i nexts = _mm512_loadu_si512(block + filter.SecondAt[r]);
            // Each masked compare only keeps lanes set in the mask it is given. The chain
            // therefore yields head == First, tail == Last and next == Second together, for every
            // byte of the block.
            events |= _mm512_mask_cmpeq_epi8_mask(
                _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(heads, firsts[r]), tails,
                                            lasts[r]),
                nexts, seconds[r]);
        }
        masks[b] = events;
    }
}
#endif

// Relaxed ordering is enough because it only holds a limit read when masks are chosen. 512 puts no
// limit on the processor's vectors.
std::atomic<unsigned> VectorBits{512};

template <std::size_t RowCount, bool Breaks> TFilterMasks WidestMasks() noexcept
{
    const unsigned bits = VectorBits.load(std::memory_order_relaxed);
    TFilterMasks masks = &PortableMasks<RowCount, Breaks>;
#if defined(__SSE2__)
    // Each later test overrides the earlier one, so the widest supported path within the limit
    // wins. A limit of 0 leaves the byte-by-byte masks.
    if (bits >= 128)
        masks = &Sse2Masks<RowCount, Breaks>;
#endif
#if defined(WORDMILL_MASKS_AVX)
    if (bits >= 256 && __builtin_cpu_supports("avx2"))
        masks = &Avx2Masks<RowCount, Breaks>;
    if (bits >= 512 && __builtin_cpu_supports("avx512bw"))
        masks = &Avx512Masks<RowCount, Breaks>;
#endif
    (void)bits;
    return masks;
}

template <bool Breaks, std::size_t... Counts>
TFilterMasks MasksForRows(std::size_t rows, std::index_sequence<Counts...>) noexcept
{
    TFilterMasks masks = nullptr;
    (void)((rows == Counts && (masks = WidestMasks<Counts, Breaks>(), true)) || ...);
    return masks;
}

} // namespace

TFilterMasks FilterMasksFor(const TByteFilter& filter) noexcept
{
    // This gives 0 through MaxFilterRows, so every allowed row count has an instantiation. Zero
    // rows with Breaks marks line breaks only.
    constexpr auto counts = std::make_index_sequence<MaxFilterRows + 1>{};
    return filter.Breaks ? MasksForRows<true>(filter.Rows, counts)
                         : MasksForRows<false>(filter.Rows, counts);
}

void LimitVectorBits(unsigned bits) noexcept
{
    VectorBits.store(bits, std::memory_order_relaxed);
}

unsigned VectorBitsLimit() noexcept
{
    return VectorBits.load(std::memory_order_relaxed);
}
