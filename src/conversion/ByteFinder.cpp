#include "conversion/ByteFinder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TByteFinder::TByteFinder(AnsiString search) : FSearch(std::move(search))
{
    if (FSearch.size() >= 2) {
        FFilter.Add(FSearch);
        FMasks = FilterMasksFor(FFilter);
    }
}

std::size_t TByteFinder::Find(const char* bytes, std::size_t from, std::size_t size) const noexcept
{
    const std::size_t m = FSearch.size();
    if (m == 0 || m > size || from > size - m)
        return NotFound;
    if (m == 1) {
        const void* hit = std::memchr(bytes + from, FSearch[0], size - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes) : NotFound;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    const char* middle = FSearch.data() + 1;
    const std::size_t middleSize = m - 2;
    // A call to memcmp costs more than the few bytes of a typical search text.
    auto middleMatches = [&](std::size_t candidate) {
        const char* at = bytes + candidate + 1;
        if (middleSize > 16)
            return std::memcmp(at, middle, middleSize) == 0;
        for (std::size_t i = 0; i < middleSize; ++i) {
            if (at[i] != middle[i])
                return false;
        }
        return true;
    };
    // Each caller's mask covers positions whose whole text lies within size.
    auto firstIn = [&](std::size_t pos, std::uint64_t mask) {
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(mask));
            if (middleMatches(at))
                return at;
        }
        return NotFound;
    };
    // Four blocks a step where the bytes allow it: candidates are rare, and one call for all four
    // keeps the loop short. Masks of whole blocks read m - 1 bytes past them.
    constexpr std::size_t step = 4 * MaskBlock;
    std::size_t pos = from;
    while (size - pos >= step + m - 1) {
        std::uint64_t masks[4];
        FMasks(in + pos, FFilter, masks, 4);
        for (std::size_t b = 0; b < 4; ++b) {
            if (masks[b] != 0) {
                const std::size_t hit = firstIn(pos + b * MaskBlock, masks[b]);
                if (hit != NotFound)
                    return hit;
            }
        }
        pos += step;
    }
    while (size - pos >= MaskBlock + m - 1) {
        std::uint64_t mask;
        FMasks(in + pos, FFilter, &mask, 1);
        const std::size_t hit = firstIn(pos, mask);
        if (hit != NotFound)
            return hit;
        pos += MaskBlock;
    }
    // Short texts, the stretches of a line among them, are mostly what is left here: 16 bytes at a
    // time, then the last ones one by one.
    const unsigned char first = FFilter.First[0];
    const unsigned char last = FFilter.Last[0];
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
    const __m128i lasts = _mm_set1_epi8(static_cast<char>(last));
    for (; size - pos >= 16 + m - 1; pos += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos + m - 1));
        const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, firsts), _mm_cmpeq_epi8(tails, lasts)))));
        const std::size_t hit = firstIn(pos, mask);
        if (hit != NotFound)
            return hit;
    }
#endif
    for (; pos + m <= size; ++pos) {
        if (in[pos] == first && in[pos + m - 1] == last && middleMatches(pos))
            return pos;
    }
    return NotFound;
}
