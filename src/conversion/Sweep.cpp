#include "Sweep.h"

#include "DocumentBuffer.h"
#include "Exceptions.h"
#include "LineBreaks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes one mask stands for; a page line is a few dozen bytes, so a block holds about one line
// break and rarely more than one candidate of a search text.
constexpr std::size_t BlockSize = 64;

[[noreturn]] void ThrowTooLarge()
{
    throw EInvalidOperation(Messages::MemoTooLarge);
}

bool HoldsBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Whether a and b, laid over each other at an offset where they share at least one position,
// agree on every position they share: one inside the other, or an end of one that begins the
// other. Both texts are a few bytes, so trying every offset costs nothing.
bool Overlap(std::string_view a, std::string_view b)
{
    const auto aSize = static_cast<std::ptrdiff_t>(a.size());
    const auto bSize = static_cast<std::ptrdiff_t>(b.size());
    for (std::ptrdiff_t offset = 1 - bSize; offset < aSize; ++offset) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(offset, 0);
        const std::ptrdiff_t to = std::min(aSize, offset + bSize);
        const auto shared = static_cast<std::size_t>(to - from);
        if (a.substr(static_cast<std::size_t>(from), shared) ==
            b.substr(static_cast<std::size_t>(from - offset), shared))
            return true;
    }
    return false;
}

// The first and last byte of each row's search text, and how far the last stands behind the
// first: a position where both fit is a candidate, compared in full. In a page candidates are rare
// even where the first byte alone is common, such as '<' or the first byte of a hiragana.
struct TFilter {
    std::array<char, TSweep::MaxRows> First{};
    std::array<char, TSweep::MaxRows> Last{};
    std::array<std::size_t, TSweep::MaxRows> LastAt{};
    std::size_t Reach = 1; // the longest search text
};

// Bytes whose masks are made in one call: four blocks.
constexpr std::size_t StepSize = 4 * BlockSize;

// Bit i of masks[b] set where at[b * BlockSize + i] is CR, LF or a candidate of a row; every
// search text must fit behind the step. For each number of rows, so that the loop over the rows
// unrolls and their bytes stay in registers.
#if defined(__SSE2__)
template <std::size_t RowCount>
void StepMasksSse2(const unsigned char* at, const TFilter& filter, std::uint64_t* masks) noexcept
{
    auto load = [](const unsigned char* from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    const __m128i crs = _mm_set1_epi8(static_cast<char>(Cr));
    const __m128i lfs = _mm_set1_epi8(static_cast<char>(Lf));
    __m128i firsts[RowCount + 1];
    __m128i lasts[RowCount + 1];
    for (std::size_t r = 0; r < RowCount; ++r) {
        firsts[r] = _mm_set1_epi8(filter.First[r]);
        lasts[r] = _mm_set1_epi8(filter.Last[r]);
    }
    for (std::size_t i = 0; i < StepSize; i += 16) {
        const __m128i heads = load(at + i);
        __m128i events = _mm_or_si128(_mm_cmpeq_epi8(heads, crs), _mm_cmpeq_epi8(heads, lfs));
        for (std::size_t r = 0; r < RowCount; ++r)
            events = _mm_or_si128(
                events, _mm_and_si128(_mm_cmpeq_epi8(heads, firsts[r]),
                                      _mm_cmpeq_epi8(load(at + i + filter.LastAt[r]), lasts[r])));
        masks[i / BlockSize] |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(events))}
                                << i % BlockSize;
    }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define WORDMILL_SWEEP_AVX2 1
// The same, 32 bytes at a time, for processors that have AVX2: the masks are most of the walk.
template <std::size_t RowCount>
[[gnu::target("avx2")]] void StepMasksAvx2(const unsigned char* at, const TFilter& filter,
                                           std::uint64_t* masks) noexcept
{
    const __m256i crs = _mm256_set1_epi8(static_cast<char>(Cr));
    const __m256i lfs = _mm256_set1_epi8(static_cast<char>(Lf));
    __m256i firsts[RowCount + 1];
    __m256i lasts[RowCount + 1];
    for (std::size_t r = 0; r < RowCount; ++r) {
        firsts[r] = _mm256_set1_epi8(filter.First[r]);
        lasts[r] = _mm256_set1_epi8(filter.Last[r]);
    }
    for (std::size_t i = 0; i < StepSize; i += 32) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i));
        __m256i events =
            _mm256_or_si256(_mm256_cmpeq_epi8(heads, crs), _mm256_cmpeq_epi8(heads, lfs));
        for (std::size_t r = 0; r < RowCount; ++r) {
            const __m256i tails =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i + filter.LastAt[r]));
            events = _mm256_or_si256(events, _mm256_and_si256(_mm256_cmpeq_epi8(heads, firsts[r]),
                                                              _mm256_cmpeq_epi8(tails, lasts[r])));
        }
        masks[i / BlockSize] |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(events))}
                                << i % BlockSize;
    }
}

#define WORDMILL_SWEEP_AVX512 1
// The same, 64 bytes at a time, for processors that have AVX-512BW, whose compares give the
// mask of a block as they are.
template <std::size_t RowCount>
[[gnu::target("avx512bw")]] void StepMasksAvx512(const unsigned char* at, const TFilter& filter,
                                                 std::uint64_t* masks) noexcept
{
    const __m512i crs = _mm512_set1_epi8(static_cast<char>(Cr));
    const __m512i lfs = _mm512_set1_epi8(static_cast<char>(Lf));
    __m512i firsts[RowCount + 1];
    __m512i lasts[RowCount + 1];
    for (std::size_t r = 0; r < RowCount; ++r) {
        firsts[r] = _mm512_set1_epi8(filter.First[r]);
        lasts[r] = _mm512_set1_epi8(filter.Last[r]);
    }
    static_assert(BlockSize == 64);
    for (std::size_t b = 0; b < StepSize / BlockSize; ++b) {
        const unsigned char* block = at + b * BlockSize;
        const __m512i heads = _mm512_loadu_si512(block);
        __mmask64 events = _mm512_cmpeq_epi8_mask(heads, crs) | _mm512_cmpeq_epi8_mask(heads, lfs);
        for (std::size_t r = 0; r < RowCount; ++r) {
            const __m512i tails = _mm512_loadu_si512(block + filter.LastAt[r]);
            events |= _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(heads, firsts[r]), tails,
                                                  lasts[r]);
        }
        masks[b] = events;
    }
}
#endif

// The widest vectors a walk may use; see TSweep::LimitVectorBits.
std::atomic<unsigned> VectorBits{512};

// f(std::integral_constant<std::size_t, count>{}) for count up to TSweep::MaxRows.
template <typename TFunction, std::size_t... Counts>
bool WithRowCount(std::size_t count, TFunction&& f, std::index_sequence<Counts...>)
{
    bool result = false;
    (void)((count == Counts && (result = f(std::integral_constant<std::size_t, Counts>{}), true)) ||
           ...);
    return result;
}

template <typename TFunction> bool WithRowCount(std::size_t count, TFunction&& f)
{
    return WithRowCount(count, f, std::make_index_sequence<TSweep::MaxRows + 1>{});
}

// Where a walk writes its output: a cursor into a string that is sized ahead of the writing,
// without zero-filling, and cut to what was written at the end.
class TOutputCursor {
public:
    // A cursor at `at` in `out`, whose bytes before it stay, with room for `room` more.
    TOutputCursor(AnsiString& out, std::size_t at, std::size_t room, std::size_t capacity)
        : FOut(out), FCapacity(capacity)
    {
        if (FOut.size() < at + room)
            ResizeUnfilled(FOut, at + room);
        FBegin = FOut.data();
        FAt = FBegin + at;
        FEnd = FBegin + FOut.size();
    }

    std::size_t Written() const noexcept { return static_cast<std::size_t>(FAt - FBegin); }

    void Write(const char* from, std::size_t count)
    {
        if (static_cast<std::size_t>(FEnd - FAt) < count)
            Grow(count);
        std::memcpy(FAt, from, count);
        FAt += count;
    }

#if defined(__SSE2__)
    // Write for the page's own bytes, which are mostly a line of a few dozen: where at least 128
    // bytes can be read at `from` and written at the cursor, 128 go in eight fixed moves and the
    // cursor takes only `count` of them, the rest being overwritten later or cut off at the end.
    void WritePage(const char* from, std::size_t count, const char* pageEnd)
    {
        const auto room = static_cast<std::size_t>(std::min(FEnd - FAt, pageEnd - from));
        if (count > 128 || room < 128) {
            Write(from, count);
            return;
        }
        for (std::size_t i = 0; i < 128; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(FAt + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        FAt += count;
    }
#else
    void WritePage(const char* from, std::size_t count, const char*)
    {
        Write(from, count);
    }
#endif

    void Put(char byte)
    {
        if (FAt == FEnd)
            Grow(1);
        *FAt++ = byte;
    }

    void Finish()
    {
        FOut.resize(Written());
    }

private:
    void Grow(std::size_t more)
    {
        const std::size_t done = Written();
        ResizeUnfilled(FOut, std::max(done + more, std::min(FOut.size() / 2 * 3, FCapacity + 2)));
        FBegin = FOut.data();
        FAt = FBegin + done;
        FEnd = FBegin + FOut.size();
    }

    AnsiString& FOut;
    const std::size_t FCapacity;
    char* FBegin;
    char* FAt;
    char* FEnd;
};

TFilter FilterOf(const std::vector<TReplacePair>& pairs)
{
    TFilter filter;
    for (std::size_t r = 0; r < pairs.size(); ++r) {
        const AnsiString& search = pairs[r].Search();
        filter.First[r] = search.front();
        filter.Last[r] = search.back();
        filter.LastAt[r] = search.size() - 1;
        filter.Reach = std::max(filter.Reach, search.size());
    }
    return filter;
}

} // namespace

// When one walk gives the row-by-row bytes. Write T for the page with its line breaks made
// CR LF, S_i and R_i for the texts of row i; row k-1 is applied first and row 0 last. A copy of
// R_j is one that a replacement of row j has put into the text.
//
// (a) No S_i and no R_i holds CR or LF. An occurrence of S_i then lies inside a stretch free of
//     CR and LF, and NormaliseLineBreaks only puts a CR or LF next to a CR or LF, so those
//     stretches are the same in the page and in T, and so are the occurrences. Whether a break
//     byte becomes CR LF is decided on the page's own bytes, as NormaliseLineBreaks decides it,
//     so replacing inside the stretches while the breaks are written gives the row-by-row bytes.
// (b) Every R_i is non-empty and does not overlap S_i (see Overlap): no occurrence of S_i can
//     share a position with a copy of R_i, whatever bytes stand around it.
// On a page the walk takes at each position it reaches the row whose search text stands there
// and goes on behind it; call W_i the occurrences it takes for row i. The page is converted row
// by row instead unless both of these hold (RowsMeet):
// (c) No occurrence in T of S_b overlaps an occurrence in W_a, for rows a != b. (Rows whose
//     search texts cannot overlap need no look.)
// (d) For i < j, no occurrence of S_i shares a position with a copy of R_j in W_j's place
//     while the bytes around it are T's own. Where the nearest other occurrence in any W stands
//     closer than |S_i| - 1 bytes, it is not looked at and the page goes row by row.
// With (c), at most one row matches at a position, and no occurrence of S_i starts inside an
// occurrence of another row that the walk takes, so W_i is G_i: the leftmost occurrence of S_i
// in T, then the leftmost one behind it, and so on.
// Row by row, take row i, with rows i+1 to k-1 having replaced exactly their G (induction).
// While row i runs, an occurrence of S_i cannot share a position with a copy of R_i (b) nor
// with a copy of R_j, j > i: the bytes around such a copy, as far as S_i reaches, are T's, in
// no G (d, with G = W), so what (d) looked at is what row i meets. So, as copies are non-empty,
// every occurrence of S_i lies within a stretch of T that no replacement has touched and is an
// occurrence in T; by (c) it overlaps no occurrence of another row that has been replaced.
// Replacing creates no occurrence and removes the ones that overlapped the one replaced; the
// restart rule takes the leftmost that is left each time, which gives G_i, and it ends (Apply
// takes this way, as R_i cannot hold S_i). Copies of R_i may well make a search text of a row
// applied before i: that row ran before they existed, in both ways.
// Each row's replacements are those of G_i in both ways, so the counts agree; and as a row
// changes the length by the same amount at each replacement, its largest text is the one at
// its start or at its end. The row-by-row way, starting within capacity, raises exactly when
// T or one of the texts after a row is longer than capacity, and these lengths follow from the
// counts.
std::optional<TSweep> TSweep::For(const std::vector<TReplacePair>& pairs,
                                  const TLeadByteSet& leadBytes)
{
    if (pairs.size() > MaxRows)
        return std::nullopt;
    for (const TReplacePair& pair : pairs) {
        if (HoldsBreak(pair.Search()) || HoldsBreak(pair.Replacement()) ||
            pair.Replacement().empty() || Overlap(pair.Replacement(), pair.Search()))
            return std::nullopt;
    }
    return TSweep(pairs, leadBytes);
}

TSweep::TSweep(std::vector<TReplacePair> pairs, const TLeadByteSet& leadBytes)
    : FPairs(std::move(pairs)), FLeads(leadBytes), FOverlaps(FPairs.size()), FMakes(FPairs.size())
{
    // Break bytes are looked at before lead bytes, so they never begin a character.
    FLeads[Cr] = false;
    FLeads[Lf] = false;
    for (std::size_t a = 0; a < FPairs.size(); ++a) {
        for (std::size_t b = 0; b < FPairs.size(); ++b) {
            if (a != b && Overlap(FPairs[a].Search(), FPairs[b].Search()))
                FOverlaps[a] |= std::uint32_t{1} << b;
            if (b < a && Overlap(FPairs[a].Replacement(), FPairs[b].Search()))
                FMakes[a] |= std::uint32_t{1} << b;
        }
        FChecksPages = FChecksPages || FOverlaps[a] != 0 || FMakes[a] != 0;
    }
}

bool TSweep::RowsMeet(std::string_view raw, const std::vector<TTaken>& taken) const
{
    for (std::size_t k = 0; k < taken.size(); ++k) {
        for (std::uint32_t rows = FOverlaps[taken[k].Row]; rows != 0; rows &= rows - 1) {
            if (SearchOverlaps(raw, taken[k], static_cast<std::size_t>(std::countr_zero(rows))))
                return true;
        }
        for (std::uint32_t rows = FMakes[taken[k].Row]; rows != 0; rows &= rows - 1) {
            if (CopyMakes(raw, taken, k, static_cast<std::size_t>(std::countr_zero(rows))))
                return true;
        }
    }
    return false;
}

bool TSweep::SearchOverlaps(std::string_view raw, const TTaken& taken, std::size_t row) const
{
    const std::string_view other = FPairs[row].Search();
    if (other.size() > raw.size())
        return false;
    const std::size_t end = taken.At + FPairs[taken.Row].Search().size();
    const std::size_t last = std::min(end - 1, raw.size() - other.size());
    for (std::size_t q = taken.At + 1 >= other.size() ? taken.At + 1 - other.size() : 0; q <= last;
         ++q) {
        if (raw.substr(q, other.size()) == other)
            return true;
    }
    return false;
}

bool TSweep::CopyMakes(std::string_view raw, const std::vector<TTaken>& taken, std::size_t k,
                       std::size_t row) const
{
    const std::size_t at = taken[k].At;
    const TReplacePair& pair = FPairs[taken[k].Row];
    const std::size_t end = at + pair.Search().size();
    const std::string_view replacement = pair.Replacement();
    const std::string_view search = FPairs[row].Search();
    const std::size_t reach = search.size() - 1;
    if (k > 0 && at - (taken[k - 1].At + FPairs[taken[k - 1].Row].Search().size()) < reach)
        return true;
    if (k + 1 < taken.size() && taken[k + 1].At - end < reach)
        return true;
    // The copy with the page bytes beside it, as far as the search text reaches and no further
    // than a break.
    auto isBreak = [&](std::size_t x) { return raw[x] == '\r' || raw[x] == '\n'; };
    std::size_t left = at >= reach ? at - reach : 0;
    for (std::size_t x = at; x > left; --x) {
        if (isBreak(x - 1)) {
            left = x;
            break;
        }
    }
    std::size_t right = std::min(raw.size(), end + reach);
    for (std::size_t x = end; x < right; ++x) {
        if (isBreak(x)) {
            right = x;
            break;
        }
    }
    const std::size_t before = at - left;
    const std::size_t window = before + replacement.size() + (right - end);
    auto byteAt = [&](std::size_t w) {
        if (w < before)
            return raw[left + w];
        if (w < before + replacement.size())
            return replacement[w - before];
        return raw[end + w - before - replacement.size()];
    };
    // Only starts whose occurrence would share a position with the copy.
    for (std::size_t s = before >= reach ? before - reach : 0;
         s < before + replacement.size() && s + search.size() <= window; ++s) {
        std::size_t t = 0;
        while (t < search.size() && byteAt(s + t) == search[t])
            ++t;
        if (t == search.size())
            return true;
    }
    return false;
}

void TSweep::ConvertRowByRow(std::string_view raw, AnsiString& out, std::size_t capacity,
                             std::size_t* counts) const
{
    out.assign(raw);
    out = NormaliseLineBreaks(std::move(out), FLeads);
    if (out.size() > capacity)
        ThrowTooLarge();
    std::array<std::size_t, MaxRows> found{};
    for (std::size_t j = FPairs.size(); j-- > 0;)
        out = FPairs[j].Apply(std::move(out), capacity, found[j]);
    out.append("\r\n", 2);
    if (counts) {
        for (std::size_t j = 0; j < FPairs.size(); ++j)
            counts[j] += found[j];
    }
}

// What one walk over a page found, for Convert to finish the page with.
struct TSweep::TWalked {
    std::array<std::size_t, MaxRows> Found{};
    std::size_t Lone = 0;    // breaks that become CR LF
    std::size_t Written = 0; // every page byte before it is in the output, or replaced there
    std::vector<TTaken> Taken;
};

// One walk over a page for RowCount rows: the number is known to the compiler, so that the
// filter of a block is unrolled and keeps its bytes in registers.
template <std::size_t RowCount> class TSweep::TWalk {
public:
    TWalk(const TSweep& sweep, std::string_view raw, const TFilter& filter, TOutputCursor& out,
          std::size_t capacity, TWalked& walked)
        : FSweep(sweep), FBytes(raw.data()),
          FIn(reinterpret_cast<const unsigned char*>(raw.data())), FSize(raw.size()),
          FFilter(filter), FOut(out), FCapacity(capacity), FWalked(walked)
    {
    }

    // False once what is written passes the capacity.
    bool Run()
    {
        using TStepMasks = void (*)(const unsigned char*, const TFilter&, std::uint64_t*);
        TStepMasks stepMasks = nullptr;
        const unsigned bits = VectorBits.load(std::memory_order_relaxed);
#if defined(__SSE2__)
        if (bits >= 128)
            stepMasks = &StepMasksSse2<RowCount>;
#endif
#if defined(WORDMILL_SWEEP_AVX2)
        if (bits >= 256 && __builtin_cpu_supports("avx2"))
            stepMasks = &StepMasksAvx2<RowCount>;
#endif
#if defined(WORDMILL_SWEEP_AVX512)
        if (bits >= 512 && __builtin_cpu_supports("avx512bw"))
            stepMasks = &StepMasksAvx512<RowCount>;
#endif
        for (std::size_t step = 0; step < FSize; step += StepSize) {
            std::uint64_t masks[StepSize / BlockSize] = {};
            if (stepMasks && step + StepSize + FFilter.Reach - 1 <= FSize) {
                stepMasks(FIn + step, FFilter, masks);
            } else {
                for (std::size_t b = 0; b < StepSize / BlockSize && step + b * BlockSize < FSize;
                     ++b)
                    masks[b] = Events(step + b * BlockSize);
            }
            for (std::size_t b = 0; b < StepSize / BlockSize; ++b) {
                for (std::uint64_t mask = masks[b]; mask != 0; mask &= mask - 1)
                    Event(step + b * BlockSize + static_cast<std::size_t>(std::countr_zero(mask)));
                // What is written is the start of the text the last row leaves, unless rows
                // meet on the page, so once it passes the capacity the error is certain;
                // stopping here keeps a growing page from taking memory without bound.
                if (FOut.Written() > FCapacity)
                    return false;
            }
        }
        return true;
    }

private:
    bool IsCandidate(std::size_t p, std::size_t r) const noexcept
    {
        return FBytes[p] == FFilter.First[r] && p + FFilter.LastAt[r] < FSize &&
               FBytes[p + FFilter.LastAt[r]] == FFilter.Last[r];
    }

    // The masks of a block the step's masks cannot make: near the page's end.
    std::uint64_t Events(std::size_t block) const noexcept
    {
        std::uint64_t mask = 0;
        const std::size_t count = std::min(BlockSize, FSize - block);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t p = block + i;
            bool event = FIn[p] == Cr || FIn[p] == Lf;
            for (std::size_t r = 0; r < RowCount && !event; ++r)
                event = IsCandidate(p, r);
            if (event)
                mask |= std::uint64_t{1} << i;
        }
        return mask;
    }

    // A break byte or a candidate of a row at p.
    void Event(std::size_t p)
    {
        if (p < FWalked.Written) // inside a match
            return;
        if (FIn[p] == Cr || FIn[p] == Lf)
            Break(p);
        else
            Candidate(p);
    }

    void Break(std::size_t p)
    {
        if (p < FSettled) // the LF of a CR LF
            return;
        // Whether the break is the second byte of a character is read from the lead bytes right
        // before it: the byte before that run ends a character, so an odd run leaves the break
        // as the partner of its last byte. A run never reaches back past the previous break.
        std::size_t runStart = p;
        while (runStart > 0 && FSweep.FLeads[FIn[runStart - 1]])
            --runStart;
        FSettled = p + 1;
        if ((p - runStart) % 2 == 1)
            return;
        if (FIn[p] == Cr && p + 1 < FSize && FIn[p + 1] == Lf) {
            FSettled = p + 2;
            return;
        }
        ++FWalked.Lone;
        // The break byte itself goes out with the bytes beside it; only its partner is written
        // alone.
        const std::size_t written = FWalked.Written;
        if (FIn[p] == Lf) {
            FOut.WritePage(FBytes + written, p - written, FBytes + FSize);
            FOut.Put(static_cast<char>(Cr));
            FWalked.Written = p;
        } else {
            FOut.WritePage(FBytes + written, p + 1 - written, FBytes + FSize);
            FOut.Put(static_cast<char>(Lf));
            FWalked.Written = p + 1;
        }
    }

    void Candidate(std::size_t p)
    {
        for (std::size_t r = 0; r < RowCount; ++r) {
            if (!IsCandidate(p, r))
                continue;
            const TReplacePair& pair = FSweep.FPairs[r];
            const AnsiString& search = pair.Search();
            const std::size_t m = search.size();
            // A call to memcmp costs more than the few bytes of a typical search text.
            std::size_t same = 1;
            while (same < m && FBytes[p + same] == search[same])
                ++same;
            if (same < m)
                continue;
            FOut.WritePage(FBytes + FWalked.Written, p - FWalked.Written, FBytes + FSize);
            FOut.Write(pair.Replacement().data(), pair.Replacement().size());
            FWalked.Written = p + m;
            ++FWalked.Found[r];
            if (FSweep.FChecksPages)
                FWalked.Taken.push_back({p, r});
            return;
        }
    }

    const TSweep& FSweep;
    const char* const FBytes;
    const unsigned char* const FIn;
    const std::size_t FSize;
    const TFilter& FFilter;
    TOutputCursor& FOut;
    const std::size_t FCapacity;
    TWalked& FWalked;
    std::size_t FSettled = 0; // every break before it has been dealt with
};

void TSweep::LimitVectorBits(unsigned bits) noexcept
{
    VectorBits.store(bits, std::memory_order_relaxed);
}

void TSweep::CheckLengths(std::size_t normalised, const std::array<std::size_t, MaxRows>& found,
                          std::size_t capacity) const
{
    std::size_t length = normalised;
    if (length > capacity)
        ThrowTooLarge();
    for (std::size_t j = FPairs.size(); j-- > 0;) {
        // The row's occurrences are all in the text it starts from, so this never goes below 0.
        length = length - found[j] * FPairs[j].Search().size() +
                 found[j] * FPairs[j].Replacement().size();
        if (length > capacity)
            ThrowTooLarge();
    }
}

bool TSweep::Convert(std::string_view raw, AnsiString& out, std::size_t capacity,
                     std::size_t* counts) const
{
    const std::size_t size = raw.size();
    if (size > capacity)
        ThrowTooLarge();
    // A page grows by its lone breaks and its replacements: a sixteenth covers a page of LF
    // breaks, whose lines are longer than 16 bytes.
    const std::size_t growth = size / 16 + 2;
    ReserveRoom(out, size, growth);
    TOutputCursor cursor(out, 0, size + growth, capacity);
    const TFilter filter = FilterOf(FPairs);
    TWalked walked;
    const bool within = WithRowCount(FPairs.size(), [&](auto rows) {
        return TWalk<decltype(rows)::value>(*this, raw, filter, cursor, capacity, walked).Run();
    });
    if (!within) {
        if (!FChecksPages)
            ThrowTooLarge();
        ConvertRowByRow(raw, out, capacity, counts);
        return false;
    }
    cursor.Write(raw.data() + walked.Written, size - walked.Written);
    if (FChecksPages && RowsMeet(raw, walked.Taken)) {
        ConvertRowByRow(raw, out, capacity, counts);
        return false;
    }
    CheckLengths(size + walked.Lone, walked.Found, capacity);
    cursor.Write("\r\n", 2);
    cursor.Finish();
    if (counts) {
        for (std::size_t j = 0; j < FPairs.size(); ++j)
            counts[j] += walked.Found[j];
    }
    return true;
}

std::size_t TSweep::PieceEnd(std::string_view bytes) const noexcept
{
    // Behind any LF: no search text holds one, and an LF is never a lead byte, so the walk
    // decides everything in a piece, breaks included, from the piece's own bytes.
    const std::size_t at = bytes.rfind('\n');
    return at == std::string_view::npos ? 0 : at + 1;
}

TSweep::TPieces::TPieces(const TSweep& sweep, AnsiString& out, std::size_t pageSize,
                         std::size_t capacity)
    : FSweep(sweep), FOut(out), FCapacity(capacity)
{
    if (pageSize > capacity)
        ThrowTooLarge();
    ReserveRoom(FOut, pageSize, pageSize / 16 + 2);
}

bool TSweep::TPieces::Add(std::string_view piece)
{
    TOutputCursor cursor(FOut, FWritten, piece.size() + piece.size() / 16 + 2, FCapacity);
    const TFilter filter = FilterOf(FSweep.FPairs);
    TWalked walked;
    const bool within = WithRowCount(FSweep.FPairs.size(), [&](auto rows) {
        return TWalk<decltype(rows)::value>(FSweep, piece, filter, cursor, FCapacity, walked).Run();
    });
    if (!within) {
        if (!FSweep.FChecksPages)
            ThrowTooLarge();
        return false;
    }
    cursor.Write(piece.data() + walked.Written, piece.size() - walked.Written);
    if (FSweep.FChecksPages && FSweep.RowsMeet(piece, walked.Taken))
        return false;
    for (std::size_t j = 0; j < FSweep.FPairs.size(); ++j)
        FFound[j] += walked.Found[j];
    FNormalised += piece.size() + walked.Lone;
    FWritten = cursor.Written();
    return true;
}

void TSweep::TPieces::End(std::size_t* counts)
{
    FSweep.CheckLengths(FNormalised, FFound, FCapacity);
    TOutputCursor cursor(FOut, FWritten, 2, FCapacity);
    cursor.Write("\r\n", 2);
    cursor.Finish();
    if (counts) {
        for (std::size_t j = 0; j < FSweep.FPairs.size(); ++j)
            counts[j] += FFound[j];
    }
}
