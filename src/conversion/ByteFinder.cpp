#include "ByteFinder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string.h> // memmem
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t TByteFinder::FindPortable(const char* bytes, std::size_t from,
                                      std::size_t size) const noexcept
{
    const std::size_t m = FSearch.size();
    if (m == 0 || m > size || from > size - m)
        return NotFound;
    const void* hit = memmem(bytes + from, size - from, FSearch.data(), m);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes) : NotFound;
}

#if defined(__SSE2__)
namespace {

// Find for a search text of two bytes or more: positions whose first and last bytes both fit
// are compared in full; in a page these are rare even when the first byte alone is common,
// such as '<'. `from` leaves room for the search text.
std::size_t FindFiltered(const char* bytes, std::size_t from, std::size_t size,
                         std::string_view search) noexcept
{
    const std::size_t m = search.size();
    const char* middle = search.data() + 1;
    const std::size_t middleSize = m - 2;
    // A call to memcmp costs more than the few bytes of a typical search text.
    auto middleMatches = [&](const char* candidate) {
        if (middleSize > 16)
            return std::memcmp(candidate, middle, middleSize) == 0;
        for (std::size_t i = 0; i < middleSize; ++i) {
            if (candidate[i] != middle[i])
                return false;
        }
        return true;
    };
    const std::size_t starts = size - m + 1;
    const __m128i firsts = _mm_set1_epi8(search[0]);
    const __m128i lasts = _mm_set1_epi8(search[m - 1]);
    // Bit i set where start p + i has the first and the last byte.
    auto fits = [&](std::size_t p) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p + m - 1));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(heads, firsts), _mm_cmpeq_epi8(tails, lasts)))));
    };
    std::size_t pos = from;
    // Four blocks a step: candidates are rare, and one test for all four keeps the loop short.
    while (starts - pos >= 64) {
        std::uint64_t mask =
            fits(pos) | fits(pos + 16) << 16 | fits(pos + 32) << 32 | fits(pos + 48) << 48;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(mask));
            if (middleMatches(bytes + at + 1))
                return at;
        }
        pos += 64;
    }
    while (starts - pos >= 16) {
        for (std::uint64_t mask = fits(pos); mask != 0; mask &= mask - 1) {
            const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(mask));
            if (middleMatches(bytes + at + 1))
                return at;
        }
        pos += 16;
    }
    for (; pos < starts; ++pos) {
        if (bytes[pos] == search[0] && bytes[pos + m - 1] == search[m - 1] &&
            middleMatches(bytes + pos + 1))
            return pos;
    }
    return TByteFinder::NotFound;
}

} // namespace
#endif

std::size_t TByteFinder::Find(const char* bytes, std::size_t from, std::size_t size) const noexcept
{
    const std::size_t m = FSearch.size();
    if (m == 0 || m > size || from > size - m)
        return NotFound;
    if (m == 1) {
        const void* hit = std::memchr(bytes + from, FSearch[0], size - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes) : NotFound;
    }
#if defined(__SSE2__)
    return FindFiltered(bytes, from, size, FSearch);
#else
    return FindPortable(bytes, from, size);
#endif
}
